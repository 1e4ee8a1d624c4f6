/*
 * Finds clashes among a run's output paths, then writes the outputs so that data is written before
 * any file is renamed into place. An output passes through add, which either stages it as a
 * temporary at once or holds its producer until commit. commit runs the held producers first, then
 * renames the staged files in the order they were added, and keeps the made directories only after
 * the last rename. A directory that outputs go into has to be made before they are added, since
 * staging needs it.
 */
#include "io/output_batch.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "io/sw_lut_file.h"

namespace swlut {

namespace {

bool isStandardOutput(const char* path) { return std::strcmp(path, "-") == 0; }

// What an output will write to: an existing file (links followed) by its device and
// inode; a name with no file yet (or a dangling link, which the replace turns into a
// file) by its directory, resolved, and its last component.
struct Target {
  // Selects what identifies the target: device and inode when true, place when false.
  bool exists = false;
  bool characterDevice = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::string place;
};

Target targetOf(const char* path) {
  Target t;
  struct stat st {};
  if (stat(path, &st) == 0) {
    t.exists = true;
    t.characterDevice = S_ISCHR(st.st_mode);
    t.device = st.st_dev;
    t.inode = st.st_ino;
    return t;
  }
  const std::string text(path);
  const std::size_t slash = text.rfind('/');
  // "out.png" gives ".", "/out.png" gives "/", and "a/out.png" gives "a". Only this part goes to
  // realpath, which would fail on a last component that does not exist yet.
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : text.substr(0, slash);
  const std::string base = slash == std::string::npos ? text : text.substr(slash + 1);
  char resolved[PATH_MAX];
  // A directory that cannot be resolved stays as spelled, so two spellings of it compare as
  // different.
  t.place = (realpath(dir.c_str(), resolved) != nullptr ? std::string(resolved) : dir) + "/" + base;
  return t;
}

bool sameTarget(const Target& a, const Target& b) {
  if (a.exists != b.exists) return false;
  // A character device is unequal even to itself, which is what lets two outputs name the same
  // one.
  if (a.exists) return a.device == b.device && a.inode == b.inode && !a.characterDevice;
  return a.place == b.place;
}

}  // namespace

bool readsAsSwLut(const char* path) {
  struct stat st {};
  SwLutContents contents;
  std::string error;
  // The regular-file test comes before the read, so a FIFO or device is not read here.
  return stat(path, &st) == 0 && S_ISREG(st.st_mode) && readSwLutFile(path, contents, error);
}

std::string outputConflict(const std::vector<NamedOutput>& outputs,
                           const std::vector<const char*>& inputs) {
  std::vector<Target> targets;
  for (const NamedOutput& o : outputs) {
    // The empty entry for standard output keeps targets[i] in step with outputs[i]; the loops
    // below skip it.
    targets.push_back(isStandardOutput(o.path) ? Target{} : targetOf(o.path));
  }
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const NamedOutput& o = outputs[i];
    if (isStandardOutput(o.path)) continue;
    const std::string named = o.option + " '" + o.path + "'";
    for (const char* input : inputs) {
      if (input != nullptr && !isStandardOutput(input) && sameFile(input, o.path)) {
        return named + " is one of the inputs; not overwritten";
      }
    }
    // Looking only at earlier outputs tests each pair once, and the message names the later one
    // first.
    for (std::size_t j = 0; j < i; ++j) {
      if (!isStandardOutput(outputs[j].path) && sameTarget(targets[i], targets[j])) {
        return named + " is the same file as " + outputs[j].option + " '" + outputs[j].path +
               "'; nothing written";
      }
    }
    if (readsAsSwLut(o.path)) {
      return named + " is a SW LUT file; not overwritten (name a new file for it)";
    }
  }
  return "";
}

int OutputBatch::add(const char* path, std::string data) {
  // Shared ownership lets copies of the lambda refer to one buffer instead of duplicating the
  // data.
  auto held = std::make_shared<std::string>(std::move(data));
  return add(path, [held](const ByteSink& sink) { return sink(held->data(), held->size()); });
}

int OutputBatch::add(const char* path, ByteProducer produce) {
  struct stat st {};
  // A path that stat cannot find goes on to staging, whose errno then tells what is wrong with it.
  if (isStandardOutput(path) || (stat(path, &st) == 0 && !S_ISREG(st.st_mode))) {
    held_.push_back({path, std::move(produce)});
    return 0;
  }
  auto staged = std::make_unique<StagedFile>();
  if (const int error = stageFileFrom(path, produce, *staged); error != 0) return error;
  staged_.push_back(std::move(staged));
  stagedPaths_.emplace_back(path);
  return 0;
}

int OutputBatch::makeDirectory(const char* path) {
  struct stat st {};
  // A directory that was there already is not recorded, so the batch never removes it.
  if (stat(path, &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  auto made = std::make_unique<StagedDirectory>();
  if (const int error = made->make(path); error != 0) return error;
  directories_.push_back(std::move(made));
  return 0;
}

int OutputBatch::commit(std::string& failed, std::vector<std::string>& replaced) {
  for (const Held& h : held_) {
    int error = 0;
    if (isStandardOutput(h.path.c_str())) {
      // Its errors are found, and reported, when standard output is closed.
      h.produce([](const char* data, std::size_t length) {
        std::fwrite(data, 1, length, stdout);
        return 0;
      });
      continue;
    }
    // Without O_CREAT, a path that has vanished since add gives an error here instead of a new
    // regular file.
    const int fd = open(h.path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
      error = errno;
    } else {
      error = h.produce(
          [fd](const char* data, std::size_t length) { return writeAll(fd, data, length); });
      // An error from close counts only if the writing succeeded, so the first errno is the one
      // reported.
      if (close(fd) != 0 && error == 0) error = errno;
    }
    if (error != 0) {
      failed = h.path;
      return error;
    }
  }
  const CleanupSignalsHeld renaming;
  for (std::size_t i = 0; i < staged_.size(); ++i) {
    if (const int error = staged_[i]->commit(); error != 0) {
      failed = stagedPaths_[i];
      return error;
    }
    // Recorded only after its rename succeeds, so on a later failure the list holds exactly the
    // files already changed.
    replaced.push_back(stagedPaths_[i]);
  }
  for (auto& d : directories_) d->keep();
  return 0;
}

std::string OutputBatch::commitOrSay(std::string& failed, const char* none) {
  std::vector<std::string> replaced;
  const int error = commit(failed, replaced);
  if (error == 0) return "";
  std::string what = std::string("cannot write: ") + std::strerror(error);
  if (replaced.empty()) return what + none;
  what += "; already replaced:";
  for (const std::string& r : replaced) what += " " + r;
  return what;
}

}  // namespace swlut
