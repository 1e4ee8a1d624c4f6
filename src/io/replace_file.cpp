#include "io/replace_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace swlut {

namespace {

const FileCalls kSystemCalls = {::write, ::close};
const FileCalls* calls = &kSystemCalls;

// The temporaries of the replaces in progress, for the signal handler: none may be
// left behind by a run that is interrupted. A run stages all its outputs at once (a
// picture and its measurement files; a testbench's vectors, up to 17 files), so there
// is a slot for each.
constexpr int kTempSlots = 96;  // a table set: up to 67 tables and three files
char tempNames[kTempSlots][PATH_MAX];
volatile sig_atomic_t tempExists[kTempSlots] = {};
// Directories a run made for its outputs (--vectors DIR): removed, once their
// temporaries are gone, when the run is interrupted.
constexpr int kDirSlots = 4;
char dirNames[kDirSlots][PATH_MAX];
volatile sig_atomic_t dirExists[kDirSlots] = {};

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kCleanupSignalCount = sizeof kCleanupSignals / sizeof kCleanupSignals[0];

extern "C" void removeTempsAndDie(int signal) {
  for (int i = 0; i < kTempSlots; ++i) {
    if (tempExists[i]) unlink(tempNames[i]);
  }
  for (int i = 0; i < kDirSlots; ++i) {
    if (dirExists[i]) rmdir(dirNames[i]);
  }
  // Die of the same signal, as if it had never been caught: it is blocked while
  // this handler runs and is delivered with the default action on return.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigaction(signal, &fallback, nullptr);
  raise(signal);
}

// The handlers are in place while any temporary may exist; signals the process
// ignores (nohup) stay ignored. Counted, as temporaries overlap.
int handlerUsers = 0;
struct sigaction previousActions[kCleanupSignalCount];

void holdCleanupHandlers() {
  if (handlerUsers++ > 0) return;
  struct sigaction handler {};
  handler.sa_handler = removeTempsAndDie;
  sigemptyset(&handler.sa_mask);
  for (int i = 0; i < kCleanupSignalCount; ++i) {
    sigaction(kCleanupSignals[i], nullptr, &previousActions[i]);
    if (previousActions[i].sa_handler != SIG_IGN) sigaction(kCleanupSignals[i], &handler, nullptr);
  }
}

void releaseCleanupHandlers() {
  if (--handlerUsers > 0) return;
  for (int i = 0; i < kCleanupSignalCount; ++i) {
    sigaction(kCleanupSignals[i], &previousActions[i], nullptr);
  }
}

// Creates a temporary in the target's directory in a free slot; a signal cannot fall
// between its creation and the handler's knowing its name. Returns the descriptor,
// or -1 with errno set.
int createTemp(const char* path, int& slot) {
  slot = 0;
  while (slot < kTempSlots && tempExists[slot]) ++slot;
  if (slot == kTempSlots) {
    errno = EMFILE;
    return -1;
  }
  constexpr char kTempBase[] = ".swlut-XXXXXX";
  const char* slash = std::strrchr(path, '/');
  const int dirLength = slash == nullptr ? 0 : static_cast<int>(slash - path + 1);
  char* name = tempNames[slot];
  const int formed = std::snprintf(name, PATH_MAX, "%.*s%s", dirLength, path, kTempBase);
  if (formed < 0 || formed >= PATH_MAX) {
    errno = ENAMETOOLONG;
    return -1;
  }
  const CleanupSignalsHeld blocked;
  const int fd = mkstemp(name);
  const int error = errno;
  if (fd >= 0) tempExists[slot] = 1;
  errno = error;
  return fd;
}

void dropTemp(int slot, bool remove) {
  if (remove) unlink(tempNames[slot]);
  tempExists[slot] = 0;
}

}  // namespace

CleanupSignalsHeld::CleanupSignalsHeld() {
  sigset_t block;
  sigemptyset(&block);
  for (const int s : kCleanupSignals) sigaddset(&block, s);
  sigprocmask(SIG_BLOCK, &block, &old_);
}

CleanupSignalsHeld::~CleanupSignalsHeld() { sigprocmask(SIG_SETMASK, &old_, nullptr); }

int writeAll(int fd, const char* data, std::size_t length) {
  for (std::size_t done = 0; done < length;) {
    const ssize_t n = calls->write(fd, data + done, length - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

int stageFile(const char* path, const char* data, std::size_t length, StagedFile& staged) {
  return stageFileFrom(
      path, [&](const ByteSink& sink) { return sink(data, length); }, staged);
}

namespace {

// Pieces smaller than this go out with the rest at the rename.
constexpr std::size_t kWritebackPiece = std::size_t{256} << 10;

}  // namespace

int stageFileFrom(const char* path, const ByteProducer& produce, StagedFile& staged) {
  holdCleanupHandlers();
  int slot = -1;
  const int fd = createTemp(path, slot);
  if (fd < 0) {
    const int error = errno;
    releaseCleanupHandlers();
    return error;
  }
  // mkstemp creates the file 0600; the umask can only be read by setting it.
  const mode_t mask = umask(0);
  umask(mask);
  int error = fchmod(fd, 0666 & ~mask) != 0 ? errno : 0;
  // A file renamed over another is written out by some file systems (ext4) within the
  // rename itself, so that a crash cannot leave the name empty: where a file is to be
  // replaced, its writeback is started as the pieces come instead, and the rename finds
  // them on their way. Only a start: nothing waits for the disk.
  struct stat old {};
  const bool replacing = stat(path, &old) == 0 && S_ISREG(old.st_mode);
  try {
    if (error == 0) {
      error = produce([fd, replacing, at = off_t{0}](const char* data, std::size_t length) mutable {
        const int failed = writeAll(fd, data, length);
        if (failed == 0 && replacing && length >= kWritebackPiece) {
          sync_file_range(fd, at, static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
        }
        at += static_cast<off_t>(length);
        return failed;
      });
    }
  } catch (...) {  // the producer ran out of memory: no temporary is left behind
    calls->close(fd);
    dropTemp(slot, true);
    releaseCleanupHandlers();
    throw;
  }
  // A failed close can mean the data never reached the file (NFS, quotas).
  if (calls->close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    dropTemp(slot, true);
    releaseCleanupHandlers();
    return error;
  }
  staged.slot_ = slot;
  staged.path_ = path;
  return 0;
}

StagedFile::~StagedFile() { discard(); }

int StagedFile::commit() {
  if (slot_ < 0) return EINVAL;
  const int error = std::rename(tempNames[slot_], path_.c_str()) != 0 ? errno : 0;
  dropTemp(slot_, error != 0);
  slot_ = -1;
  releaseCleanupHandlers();
  return error;
}

void StagedFile::discard() {
  if (slot_ < 0) return;
  dropTemp(slot_, true);
  slot_ = -1;
  releaseCleanupHandlers();
}

StagedDirectory::~StagedDirectory() {
  if (slot_ < 0) return;
  if (!kept_) rmdir(dirNames[slot_]);  // fails, harmlessly, if anything is in it
  dirExists[slot_] = 0;
  slot_ = -1;
  releaseCleanupHandlers();
}

int StagedDirectory::make(const char* path) {
  if (slot_ >= 0) return EINVAL;
  int slot = 0;
  while (slot < kDirSlots && dirExists[slot]) ++slot;
  if (slot == kDirSlots) return EMFILE;
  if (std::snprintf(dirNames[slot], PATH_MAX, "%s", path) >= PATH_MAX) return ENAMETOOLONG;
  holdCleanupHandlers();
  const CleanupSignalsHeld blocked;
  if (::mkdir(path, 0777) != 0) {
    const int error = errno;
    releaseCleanupHandlers();
    return error;
  }
  dirExists[slot] = 1;
  slot_ = slot;
  kept_ = false;
  return 0;
}

int replaceFile(const char* path, const char* data, std::size_t length) {
  StagedFile staged;
  if (const int error = stageFile(path, data, length, staged); error != 0) return error;
  return staged.commit();
}

int writeOutputFile(const char* path, const char* data, std::size_t length) {
  struct stat st {};
  if (stat(path, &st) != 0 || S_ISREG(st.st_mode)) return replaceFile(path, data, length);
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  int error = writeAll(fd, data, length);
  if (calls->close(fd) != 0 && error == 0) error = errno;
  return error;
}

bool sameFile(const char* a, const char* b) {
  struct stat sa {};
  struct stat sb {};
  return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void ignoreFileSizeSignal() { signal(SIGXFSZ, SIG_IGN); }

void setFileCallsForTesting(const FileCalls* replacement) {
  calls = replacement != nullptr ? replacement : &kSystemCalls;
}

}  // namespace swlut
