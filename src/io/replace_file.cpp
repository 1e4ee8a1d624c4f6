#include "io/replace_file.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace swlut {

int writeAll(int fd, const char* data, std::size_t length) {
  for (std::size_t done = 0; done < length;) {
    const ssize_t n = write(fd, data + done, length - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

int replaceFile(const char* path, const char* data, std::size_t length) {
  constexpr char kTempSuffix[] = ".tmpXXXXXX";
  char tempName[PATH_MAX + sizeof kTempSuffix];
  const int formed = std::snprintf(tempName, sizeof tempName, "%s%s", path, kTempSuffix);
  if (formed < 0 || static_cast<std::size_t>(formed) >= sizeof tempName) return ENAMETOOLONG;

  const int fd = mkstemp(tempName);
  if (fd < 0) return errno;
  // mkstemp creates the file 0600; the umask can only be read by setting it.
  const mode_t mask = umask(0);
  umask(mask);
  int error = fchmod(fd, 0666 & ~mask) != 0 ? errno : 0;
  if (error == 0) error = writeAll(fd, data, length);
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && std::rename(tempName, path) != 0) error = errno;
  if (error != 0) unlink(tempName);
  return error;
}

}  // namespace swlut
