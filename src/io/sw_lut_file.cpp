#include "io/sw_lut_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "io/replace_file.h"

namespace swlut {

int writeSwLutTo(int fd, const LutEntries& entries, PhaseCount phases) {
  SwLutText text;
  return writeAll(fd, text.data(), formatSwLut(entries, phases, text));
}

int writeSwLut(const LutEntries& entries, int32_t cutOff, double gain, PhaseCount phases,
               SwLutFileName& name) {
  formatSwLutName(cutOff, gain, name);
  SwLutText text;
  return replaceFile(name.data(), text.data(), formatSwLut(entries, phases, text));
}

bool readSwLutFile(const char* path, SwLutContents& contents, std::string& error) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = std::string("cannot open: ") + std::strerror(errno);
    return false;
  }
  const bool read = readSwLutFrom(fd, contents, error);
  close(fd);
  return read;
}

bool readSwLutFrom(int fd, SwLutContents& contents, std::string& error) {
  // A file many times the size of any table is not one; say so rather than report
  // whatever its first few kilobytes hold.
  constexpr off_t kNotATable = 16 * static_cast<off_t>(kMaxSwLutTextBytes);
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > kNotATable) {
    error = std::to_string(st.st_size) + " bytes, far more than a SW LUT file holds (" +
            std::to_string(kMaxSwLutTextBytes) + "); not read";
    return false;
  }
  // One byte more than the longest file, so that trailing text is still seen.
  std::array<char, kMaxSwLutTextBytes + 1> buffer;
  std::size_t length = 0;
  while (length < buffer.size()) {
    const ssize_t n = read(fd, buffer.data() + length, buffer.size() - length);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      error = std::string("cannot read: ") + std::strerror(errno);
      return false;
    }
    length += static_cast<std::size_t>(n);
  }
  SwLutDefect defect;
  if (!parseSwLut(std::string_view(buffer.data(), length), contents, defect)) {
    error = describeDefect(defect);
    return false;
  }
  return true;
}

}  // namespace swlut
