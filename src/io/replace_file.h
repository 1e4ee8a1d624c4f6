// Writing a file so that readers see the old contents or the new, never a part.
#pragma once

#include <cstddef>

namespace swlut {

// Writes all `length` bytes of `data` to `fd`. Returns 0, or the errno of the failure.
int writeAll(int fd, const char* data, std::size_t length);

// Replaces the file at `path` with `data`: the bytes go to a new temporary file in the
// same directory, created exclusively with the permissions a plain create would give
// (0666 less the umask), which is renamed over `path` only once it is written and
// closed. On any failure the temporary is removed and `path` is left as it was.
// Returns 0, or the errno of the failed step.
int replaceFile(const char* path, const char* data, std::size_t length);

}  // namespace swlut
