// printf into a std::string, for the short lines of figures and files.
#pragma once

#include <cstdio>
#include <string>

namespace swlut {

template <typename... Args>
std::string printed(const char* format, Args... args) {
  const int n = std::snprintf(nullptr, 0, format, args...);
  std::string text(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  std::snprintf(text.data(), text.size() + 1, format, args...);
  return text;
}

}  // namespace swlut
