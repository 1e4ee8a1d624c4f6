// The outputs of one run: checked against each other and the run's inputs before
// anything is computed, then written all or nothing.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "io/replace_file.h"

namespace swlut {

// An output the user named, and the option that named it (for messages). A path of
// "-" is standard output.
struct NamedOutput {
  std::string option;
  const char* path = nullptr;
};

// The first reason the outputs cannot be written as named, or "": two outputs that
// are one file (the same name, through "." or "..", a symbolic or a hard link; a
// character device such as /dev/null may repeat), an output that is one of the
// inputs, or an existing regular file that reads as a SW LUT file (a table is never
// replaced by another program's output). Standard output ("-") is not a file here:
// the program decides which of its outputs may claim it.
std::string outputConflict(const std::vector<NamedOutput>& outputs,
                           const std::vector<const char*>& inputs);

// Whether `path` is an existing regular file (links followed) that reads as a valid
// SW LUT file: a table, which no output of the inspector or the previewer replaces.
bool readsAsSwLut(const char* path);

// Writes a run's outputs so that a failure leaves no new file and every existing file
// as it was: regular files (or names with no file yet) are staged as temporaries as
// they are added; standard output, devices and FIFOs get their data only at commit,
// once every temporary is complete; the renames come last.
class OutputBatch {
 public:
  // Returns 0, or the errno of the failed staging (nothing of the batch is written).
  int add(const char* path, std::string data);
  // The same for bytes made as they are written: a file's temporary gets them now,
  // standard output or a device at commit.
  int add(const char* path, ByteProducer produce);
  // Makes the directory `path` for outputs to come, if it is missing: 0, or the errno.
  // A directory it made is removed again, once empty, unless the batch commits.
  int makeDirectory(const char* path);
  // Writes the held outputs, then renames the staged ones, with SIGINT, SIGTERM and
  // SIGHUP held back until the last rename is made. Returns 0, or the errno of
  // the failure with `failed` naming its output and `replaced` the files already
  // replaced by then.
  int commit(std::string& failed, std::vector<std::string>& replaced);
  // The same with the message for the user: "" when it succeeds, else "cannot write:
  // REASON" followed by `none` when no file was replaced yet, or by "; already
  // replaced:" and those files.
  std::string commitOrSay(std::string& failed, const char* none = "; no file replaced");

 private:
  struct Held {
    std::string path;
    ByteProducer produce;
  };
  // Declared first, so destroyed last: the temporaries in a made directory go first.
  std::vector<std::unique_ptr<StagedDirectory>> directories_;
  std::vector<Held> held_;
  std::vector<std::unique_ptr<StagedFile>> staged_;
  std::vector<std::string> stagedPaths_;
};

}  // namespace swlut
