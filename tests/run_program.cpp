/*
 * Runs a program as a child process and hands back its exit status, ending signal and output. The
 * child's streams go to files in a scratch directory, not pipes, so the parent can simply wait and
 * read them afterwards without a full pipe blocking the child. That directory is separate from the
 * one the program runs in, so a listing of the latter does not show the capture files.
 */
#include "run_program.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace swlut::testing {

ScratchDir::ScratchDir() : ScratchDir(std::filesystem::temp_directory_path()) {}

ScratchDir::ScratchDir(const std::filesystem::path& parent) {
  std::string pattern = (parent / "swlut-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so `path_` can only be taken from the pattern afterwards.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // Give back any permissions a test took away, so the tree can be removed.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path deviceNode(const std::filesystem::path& dir, const std::string& kind) {
  const std::filesystem::path node = dir / ("dev-" + kind);
  // A kind other than "full" gets the null device's minor number.
  const unsigned minor = kind == "full" ? 7 : 3;
  if (mknod(node.c_str(), S_IFCHR | 0666, makedev(1, minor)) != 0) return {};
  // On a nodev mount mknod can succeed and only the open fails, so the node is tried here and
  // removed if unusable.
  const int fd = open(node.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    std::filesystem::remove(node);
    return {};
  }
  close(fd);
  return node;
}

// A file that cannot be opened gives "", the same as an empty one.
std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Lists every entry directly in `dir`, subdirectories included. Sorted because directory iteration
// has no set order.
std::vector<std::string> filesIn(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

ProgramResult runProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::filesystem::path& dir, const RunOptions& options) {
  ScratchDir capture;
  const std::string outPath =
      options.output.empty() ? (capture.path() / "out").string() : options.output;
  const std::string errPath = (capture.path() / "err").string();
  // Standard input is an empty file of the run's own unless one is named.
  const std::string inPath =
      options.input.empty() ? (capture.path() / "in").string() : options.input;
  if (options.input.empty()) std::ofstream(inPath).flush();
  std::vector<std::string> argvText{program};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers refer into `argvText`, which must not grow or change from here until execv.
  for (auto& a : argvText) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) {
    throw std::runtime_error("fork failed");
  }
  if (pid == 0) {
    // Opened before chdir, so relative stream paths start from the parent's directory, while a
    // relative `program` is looked up from `dir`. A failed setup shows up as status 127.
    const int in = open(inPath.c_str(), O_RDONLY);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // With mergeErrors both streams share one open file and its offset, so their writes land in
    // the order made and `err` stays empty.
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 ||
        dup2(options.mergeErrors ? out : err, 2) < 0 || chdir(dir.c_str()) != 0) {
      _exit(127);
    }
    if (options.fileSizeLimit >= 0) {
      // The limit survives execv and covers the captured output files too.
      const rlimit limit = {static_cast<rlim_t>(options.fileSizeLimit),
                            static_cast<rlim_t>(options.fileSizeLimit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
    }
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0) {
    if (errno != EINTR) {
      throw std::runtime_error("waitpid failed");
    }
  }
  ProgramResult result;
  // Only the low eight bits of an exit status arrive: a program returning -1 gives 255, so -1 here
  // means it did not exit normally.
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  result.signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
  result.out = options.output.empty() ? readFile(outPath) : "";
  result.err = readFile(errPath);
  return result;
}

}  // namespace swlut::testing
