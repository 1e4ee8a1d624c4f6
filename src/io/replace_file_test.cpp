/*
 * Tests replaceFile, stageFile and stageFileFrom on real files, with write and close swapped
 * through setFileCallsForTesting where a failure has to come on demand. The fixture puts an old
 * table in a scratch directory; a test of a failure then checks that this file is unchanged and
 * alone there. The signal test runs its replace in a child process, because the signal has to end
 * it.
 */
#include "io/replace_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "run_program.h"

namespace swlut {
namespace {

using testing::filesIn;
using testing::readFile;
using testing::ScratchDir;

// Seams: writes that come back short or fail, a close that fails.
ssize_t writeAtMost7(int fd, const void* data, std::size_t length) {
  // The 3203 bytes of data_ take 458 writes this way, the last one of 4 bytes.
  return ::write(fd, data, length < 7 ? length : 7);
}
// Global because FileCalls holds plain function pointers, which carry no state; SetUp resets it.
int writesSoFar = 0;
ssize_t shortThenFileTooLarge(int fd, const void* data, std::size_t length) {
  // Of 3203 bytes the first call writes 1067; the second, asked for the other 2136, fails.
  if (writesSoFar++ == 0) return ::write(fd, data, length / 3);
  errno = EFBIG;
  return -1;
}
// Really closes the descriptor, so that none leaks, and then reports a failure.
int closeThenFail(int fd) {
  ::close(fd);
  errno = EIO;
  return -1;
}
int signalToRaise = 0;
ssize_t raiseThenWrite(int fd, const void* data, std::size_t length) {
  // The temporary already exists at this point. The handler removes it and the process dies before
  // raise returns, so the write below is not reached.
  raise(signalToRaise);
  return ::write(fd, data, length);
}

class ReplaceFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    target_ = (dir_.path() / "table.txt").string();
    FILE* old = std::fopen(target_.c_str(), "w");
    ASSERT_NE(old, nullptr);
    std::fputs("old table", old);
    std::fclose(old);
    writesSoFar = 0;
  }
  // Tests pass the address of a FileCalls on their own stack, so the real calls are restored here,
  // also when an assertion ends a test early.
  void TearDown() override { setFileCallsForTesting(nullptr); }

  // The replace failed and left the directory as it was.
  void expectOldTableKept() {
    // The listing includes temporaries, so one left behind fails this check.
    EXPECT_EQ(filesIn(dir_.path()), std::vector<std::string>{"table.txt"});
    EXPECT_EQ(readFile(target_), "old table");
  }

  ScratchDir dir_;
  std::string target_;
  // The differing tail shows whether the last bytes arrived in their place.
  const std::string data_ = std::string(3200, 'x') + "end";
};

TEST_F(ReplaceFileTest, ShortWritesAreContinued) {
  const FileCalls calls = {writeAtMost7, ::close};
  setFileCallsForTesting(&calls);
  ASSERT_EQ(replaceFile(target_.c_str(), data_.data(), data_.size()), 0);
  EXPECT_EQ(readFile(target_), data_);
  EXPECT_EQ(filesIn(dir_.path()), std::vector<std::string>{"table.txt"});
}

TEST_F(ReplaceFileTest, AFailureAfterAShortWriteKeepsTheOldFile) {
  const FileCalls calls = {shortThenFileTooLarge, ::close};
  setFileCallsForTesting(&calls);
  EXPECT_EQ(replaceFile(target_.c_str(), data_.data(), data_.size()), EFBIG);
  expectOldTableKept();
}

TEST_F(ReplaceFileTest, AFailedCloseFailsTheReplace) {
  const FileCalls calls = {::write, closeThenFail};
  setFileCallsForTesting(&calls);
  // Every byte was written here, so the result of close alone has to stop the rename.
  EXPECT_EQ(replaceFile(target_.c_str(), data_.data(), data_.size()), EIO);
  expectOldTableKept();
}

TEST_F(ReplaceFileTest, ASignalDuringTheWriteRemovesTheTemporaryAndKills) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    // A fresh child for each signal; the parent learns from the wait status how it died.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      signalToRaise = signal;
      // Two outputs of one run already staged, the signal while the third is written:
      // every temporary goes, not only the last.
      StagedFile picture;
      StagedFile measurements;
      const std::string a = (dir_.path() / "a.png").string();
      const std::string b = (dir_.path() / "b.csv").string();
      if (stageFile(a.c_str(), "png", 3, picture) != 0 ||
          stageFile(b.c_str(), "csv", 3, measurements) != 0) {
        // Tells the parent that the setup failed: an exit status instead of a death by signal.
        _exit(3);
      }
      const FileCalls calls = {raiseThenWrite, ::close};
      // Installed only after both stagings, whose own writes would otherwise raise the signal too
      // early.
      setFileCallsForTesting(&calls);
      replaceFile(target_.c_str(), data_.data(), data_.size());
      _exit(0);  // not reached: the signal ends the process
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << status;
    EXPECT_EQ(WTERMSIG(status), signal);
    expectOldTableKept();
  }
}

TEST_F(ReplaceFileTest, AStagedFileIsRenamedOnlyWhenCommitted) {
  const std::string other = (dir_.path() / "other.txt").string();
  {
    StagedFile kept;
    StagedFile dropped;
    ASSERT_EQ(stageFile(target_.c_str(), "new", 3, kept), 0);
    ASSERT_EQ(stageFile(other.c_str(), "other", 5, dropped), 0);
    EXPECT_EQ(filesIn(dir_.path()).size(), 3u);  // the table and two temporaries
    EXPECT_EQ(readFile(target_), "old table");
    EXPECT_EQ(kept.commit(), 0);
  }  // `dropped` goes out of scope uncommitted
  // The destructor of `dropped` removed its temporary, and other.txt never came to exist.
  EXPECT_EQ(filesIn(dir_.path()), std::vector<std::string>{"table.txt"});
  EXPECT_EQ(readFile(target_), "new");
}

TEST_F(ReplaceFileTest, AProducerThatFailsOrThrowsLeavesNothing) {
  // One object serves all three calls: stageFileFrom fills it only on success, so the two failures
  // leave it empty for the last.
  StagedFile staged;
  const ByteProducer failing = [](const ByteSink& sink) {
    const int error = sink("half", 4);
    // The write succeeds and the producer then fails by itself, which must stop the staging just
    // as a failed write does.
    return error != 0 ? error : EIO;
  };
  EXPECT_EQ(stageFileFrom(target_.c_str(), failing, staged), EIO);
  expectOldTableKept();
  const ByteProducer throwing = [](const ByteSink& sink) -> int {
    sink("half", 4);
    throw std::bad_alloc();
  };
  EXPECT_THROW(stageFileFrom(target_.c_str(), throwing, staged), std::bad_alloc);
  expectOldTableKept();
  // Pieces written in turn make the file.
  const ByteProducer pieces = [](const ByteSink& sink) {
    for (const char* piece : {"new ", "table"}) {
      if (const int error = sink(piece, std::strlen(piece)); error != 0) return error;
    }
    return 0;
  };
  ASSERT_EQ(stageFileFrom(target_.c_str(), pieces, staged), 0);
  ASSERT_EQ(staged.commit(), 0);
  EXPECT_EQ(readFile(target_), "new table");
}

TEST_F(ReplaceFileTest, EveryLegalNameCanBeReplaced) {
  // 255 bytes is the usual limit for a file name. A temporary named by adding to the target's name
  // would exceed it; the fixed short name does not depend on the target's length.
  const std::string longest = (dir_.path() / std::string(255, 'n')).string();
  ASSERT_EQ(replaceFile(longest.c_str(), data_.data(), data_.size()), 0);
  EXPECT_EQ(readFile(longest), data_);
}

}  // namespace
}  // namespace swlut
