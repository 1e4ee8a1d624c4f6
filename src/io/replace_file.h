// Writing a file so that readers see the old contents or the new, never a part.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>

namespace swlut {

// Writes all `length` bytes of `data` to `fd`, continuing after a short write.
// Returns 0, or the errno of the failure.
int writeAll(int fd, const char* data, std::size_t length);

// Where a producer puts its bytes, piece by piece: returns 0, or the errno of the
// failed write. A producer returns 0, the first error of its sink, or an errno of its
// own.
using ByteSink = std::function<int(const char* data, std::size_t length)>;
using ByteProducer = std::function<int(const ByteSink& sink)>;

// Replaces the file at `path` with `data`: the bytes go to a new temporary file in the
// same directory (".swlut-XXXXXX", short enough for any legal name of the target),
// created exclusively with the permissions a plain create would give (0666 less the
// umask), which is renamed over `path` only once it is written and closed. On any
// failure the temporary is removed and `path` is left as it was. SIGINT, SIGTERM and
// SIGHUP while the temporary exists remove it, then end the process by the same
// signal. A symbolic link at `path` is replaced by the file, not followed; owner,
// mode and other hard links of the old file are not kept. There is no fsync: see the
// README. Returns 0, or the errno of the failed step. Not reentrant.
int replaceFile(const char* path, const char* data, std::size_t length);

// A temporary written in full beside its target, waiting to be renamed over it: the
// first half of replaceFile, so that a run with several outputs can write them all
// before replacing any. Removed (and `path` left as it was) unless committed.
class StagedFile {
 public:
  StagedFile() = default;
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  // Renames the temporary over the target. Returns 0, or the errno of the rename
  // (the temporary is then removed).
  int commit();
  void discard();

 private:
  friend int stageFileFrom(const char*, const ByteProducer&, StagedFile&);
  int slot_ = -1;
  std::string path_;
};

// A directory made for a run's outputs, removed again (once it is empty) unless it is
// kept: a run that fails leaves no new directory behind. SIGINT, SIGTERM and SIGHUP
// while it exists remove it too, after the temporaries staged in it.
class StagedDirectory {
 public:
  StagedDirectory() = default;
  ~StagedDirectory();
  StagedDirectory(const StagedDirectory&) = delete;
  StagedDirectory& operator=(const StagedDirectory&) = delete;
  // mkdir(path, 0777): 0, or its errno. Up to 4 may exist at once.
  int make(const char* path);
  void keep() { kept_ = true; }

 private:
  int slot_ = -1;
  bool kept_ = false;
};

// SIGINT, SIGTERM and SIGHUP held back (blocked, not lost) for the object's life: a
// run's renames are made all together or, if one fails, stop there.
class CleanupSignalsHeld {
 public:
  CleanupSignalsHeld();
  ~CleanupSignalsHeld();
  CleanupSignalsHeld(const CleanupSignalsHeld&) = delete;
  CleanupSignalsHeld& operator=(const CleanupSignalsHeld&) = delete;

 private:
  sigset_t old_;
};

// The same as stageFile, the bytes written as `produce` makes them, so that a large
// output is never held whole in memory. If `produce` throws, the temporary is removed
// and the exception goes on.
int stageFileFrom(const char* path, const ByteProducer& produce, StagedFile& staged);

// Writes `data` to a temporary beside `path`, as replaceFile does, and leaves it for
// `staged` to commit. Up to 8 may be staged at once. SIGINT, SIGTERM and SIGHUP while
// any is staged remove them all, then end the process. Returns 0, or the errno.
int stageFile(const char* path, const char* data, std::size_t length, StagedFile& staged);

// Writes `data` to `path` as an output the user named: a regular file (or a link to
// one, or no file yet) is replaced by replaceFile; anything else that exists, once
// links are followed (a device, a FIFO), is opened and written as it is.
int writeOutputFile(const char* path, const char* data, std::size_t length);

// Whether both paths name one existing file, links followed (the same device and
// inode): an output must never be written over one of a run's inputs.
bool sameFile(const char* a, const char* b);

// A write beyond the file-size limit then fails with EFBIG instead of killing the
// process with SIGXFSZ, so the failure is reported and the temporary removed.
void ignoreFileSizeSignal();

// The system calls writeAll and replaceFile make that tests need to fail on demand.
struct FileCalls {
  ssize_t (*write)(int fd, const void* data, std::size_t length);
  int (*close)(int fd);
};
// Replaces them (nullptr restores the real ones). For tests only.
void setFileCallsForTesting(const FileCalls* calls);

}  // namespace swlut
