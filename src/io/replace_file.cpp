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

// The temporary file of the replace in progress, for the signal handler: it must
// not be left behind by a run that is interrupted.
char tempName[PATH_MAX];
volatile sig_atomic_t tempExists = 0;

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kCleanupSignalCount = sizeof kCleanupSignals / sizeof kCleanupSignals[0];

extern "C" void removeTempAndDie(int signal) {
  if (tempExists) unlink(tempName);
  // Die of the same signal, as if it had never been caught: it is blocked while
  // this handler runs and is delivered with the default action on return.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigaction(signal, &fallback, nullptr);
  raise(signal);
}

// The handlers are in place while a temporary may exist; signals the process
// ignores (nohup) stay ignored.
class CleanupOnSignal {
 public:
  CleanupOnSignal() {
    struct sigaction handler {};
    handler.sa_handler = removeTempAndDie;
    sigemptyset(&handler.sa_mask);
    for (int i = 0; i < kCleanupSignalCount; ++i) {
      sigaction(kCleanupSignals[i], nullptr, &previous_[i]);
      if (previous_[i].sa_handler != SIG_IGN) sigaction(kCleanupSignals[i], &handler, nullptr);
    }
  }
  ~CleanupOnSignal() {
    for (int i = 0; i < kCleanupSignalCount; ++i) {
      sigaction(kCleanupSignals[i], &previous_[i], nullptr);
    }
  }
  CleanupOnSignal(const CleanupOnSignal&) = delete;
  CleanupOnSignal& operator=(const CleanupOnSignal&) = delete;

 private:
  struct sigaction previous_[kCleanupSignalCount] {};
};

// Creates the temporary in the target's directory; a signal cannot fall between its
// creation and the handler's knowing its name.
int createTemp(const char* path) {
  constexpr char kTempBase[] = ".swlut-XXXXXX";
  const char* slash = std::strrchr(path, '/');
  const int dirLength = slash == nullptr ? 0 : static_cast<int>(slash - path + 1);
  const int formed = std::snprintf(tempName, sizeof tempName, "%.*s%s", dirLength, path, kTempBase);
  if (formed < 0 || static_cast<std::size_t>(formed) >= sizeof tempName) {
    errno = ENAMETOOLONG;
    return -1;
  }
  sigset_t block;
  sigset_t old;
  sigemptyset(&block);
  for (const int s : kCleanupSignals) sigaddset(&block, s);
  sigprocmask(SIG_BLOCK, &block, &old);
  const int fd = mkstemp(tempName);
  const int error = errno;
  if (fd >= 0) tempExists = 1;
  sigprocmask(SIG_SETMASK, &old, nullptr);
  errno = error;
  return fd;
}

}  // namespace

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

int replaceFile(const char* path, const char* data, std::size_t length) {
  const CleanupOnSignal cleanup;
  const int fd = createTemp(path);
  if (fd < 0) return errno;
  // mkstemp creates the file 0600; the umask can only be read by setting it.
  const mode_t mask = umask(0);
  umask(mask);
  int error = fchmod(fd, 0666 & ~mask) != 0 ? errno : 0;
  if (error == 0) error = writeAll(fd, data, length);
  // A failed close can mean the data never reached the file (NFS, quotas).
  if (calls->close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && std::rename(tempName, path) != 0) error = errno;
  if (error != 0) unlink(tempName);
  tempExists = 0;
  return error;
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
