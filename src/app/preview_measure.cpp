#include "app/preview_measure.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "io/image_file.h"

namespace swlut {

namespace {

constexpr const char* kProgram = "swlut-preview";

bool sizeOf(const std::string& text, int64_t& w, int64_t& h) {
  const std::size_t x = text.find('x');
  if (x == std::string::npos || x == 0 || x + 1 == text.size() || text.size() > 20) return false;
  char* end = nullptr;
  w = std::strtoll(text.c_str(), &end, 10);
  if (end != text.c_str() + x) return false;
  h = std::strtoll(text.c_str() + x + 1, &end, 10);
  return *end == '\0' && text[0] != '-' && text[x + 1] != '-' && text[0] != '+' &&
         text[x + 1] != '+';
}

}  // namespace

int runFit(const std::string& sizes, double sharpness, bool compare) {
  const std::size_t colon = sizes.find(':');
  int64_t inW = 0, inH = 0, outW = 0, outH = 0;
  if (colon == std::string::npos || !sizeOf(sizes.substr(0, colon), inW, inH) ||
      !sizeOf(sizes.substr(colon + 1), outW, outH)) {
    std::fprintf(stderr, "%s: --fit takes INxIN:OUTxOUT (e.g. 3840x2160:1280x720), not '%s'\n",
                 kProgram, sizes.c_str());
    return 2;
  }
  for (const int64_t side : {inW, inH, outW, outH}) {
    if (side < 1 || side > kMaxPictureSide) {
      std::fprintf(stderr, "%s: --fit %s: every side must be 1..%d, the picture limit\n", kProgram,
                   sizes.c_str(), kMaxPictureSide);
      return 2;
    }
  }
  std::fputs(fitAxisLines("h", inW, outW, sharpness, compare).c_str(), stdout);
  std::fputs(fitAxisLines("v", inH, outH, sharpness, compare).c_str(), stdout);
  return 0;
}

}  // namespace swlut
