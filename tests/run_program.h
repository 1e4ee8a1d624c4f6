// Running the built programs from tests: a scratch directory and a child process
// whose status and output streams are captured.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace swlut::testing {

// A fresh directory, by default under the system's temporary directory, removed with
// its contents.
class ScratchDir {
 public:
  ScratchDir();
  // In `parent`, which must exist.
  explicit ScratchDir(const std::filesystem::path& parent);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct ProgramResult {
  int status = -1;  // exit status, or -1 when the program did not exit normally
  int signal = 0;   // the signal that ended it, if one did
  std::string out;
  std::string err;
};

struct RunOptions {
  std::string input;         // standard input: empty when not named
  std::string output;        // standard output: captured when empty
  long fileSizeLimit = -1;   // RLIMIT_FSIZE in bytes, -1 for none
  bool mergeErrors = false;  // standard error into the same file as standard output
};

// A character device of the test's own in `dir`: "null" takes every byte, "full" fails
// every write with ENOSPC, as the kernel's 1:3 and 1:7 do. A test never names the
// system's devices as outputs. Empty when the node cannot be made or opened (not root,
// a nodev mount): the caller skips.
std::filesystem::path deviceNode(const std::filesystem::path& dir, const std::string& kind);

// Runs `program` with `args` in directory `dir`, standard input empty.
ProgramResult runProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::filesystem::path& dir, const RunOptions& options = {});

std::string readFile(const std::filesystem::path& file);

// The names of the regular files in `dir`, sorted.
std::vector<std::string> filesIn(const std::filesystem::path& dir);

}  // namespace swlut::testing
