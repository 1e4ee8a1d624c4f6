#include "app/preview_measure.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/preview_plan.h"
#include "io/image_file.h"
#include "io/output_batch.h"
#include "measure/set_files.h"

namespace swlut {

namespace {

constexpr const char* kProgram = "swlut-preview";

bool sizeOf(const std::string& text, int64_t& w, int64_t& h) {
  const std::size_t x = text.find('x');
  if (x == std::string::npos || x == 0 || x + 1 == text.size() || text.size() > 20) return false;
  char* end = nullptr;
  w = std::strtoll(text.c_str(), &end, 10);
  if (end != text.c_str() + x) return false;
  h = std::strtoll(text.c_str() + x + 1, &end, 10);
  return *end == '\0' && text[0] != '-' && text[x + 1] != '-' && text[0] != '+' &&
         text[x + 1] != '+';
}

}  // namespace

int runFit(const std::string& sizes, double sharpness, bool compare) {
  const std::size_t colon = sizes.find(':');
  int64_t inW = 0, inH = 0, outW = 0, outH = 0;
  if (colon == std::string::npos || !sizeOf(sizes.substr(0, colon), inW, inH) ||
      !sizeOf(sizes.substr(colon + 1), outW, outH)) {
    std::fprintf(stderr, "%s: --fit takes INxIN:OUTxOUT (e.g. 3840x2160:1280x720), not '%s'\n",
                 kProgram, sizes.c_str());
    return 2;
  }
  for (const int64_t side : {inW, inH, outW, outH}) {
    if (side < 1 || side > kMaxPictureSide) {
      std::fprintf(stderr, "%s: --fit %s: every side must be 1..%d, the picture limit\n", kProgram,
                   sizes.c_str(), kMaxPictureSide);
      return 2;
    }
  }
  std::fputs(fitAxisLines("h", inW, outW, sharpness, compare).c_str(), stdout);
  std::fputs(fitAxisLines("v", inH, outH, sharpness, compare).c_str(), stdout);
  return 0;
}

namespace {

// What a path holds now, if it is a regular file.
bool readRegularFile(const std::string& path, std::string& bytes) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::ifstream in(path, std::ios::binary);
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return static_cast<bool>(in) || in.eof();
}

// The SW LUT files (by swlut's names) in `dir` that the set does not write, sorted.
std::vector<std::string> unusedTables(const std::string& dir, const SetFiles& files) {
  std::vector<std::string> unused;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return unused;
  while (const dirent* e = readdir(d)) {
    int32_t cutOff = 0;
    double gain = 0;
    const std::string name = e->d_name;
    if (!parseSwLutName(name, cutOff, gain)) continue;
    const bool used = std::any_of(files.tables.begin(), files.tables.end(),
                                  [&](const SetTableFile& t) { return t.fileName == name; });
    if (!used) unused.push_back(name);
  }
  closedir(d);
  std::sort(unused.begin(), unused.end());
  return unused;
}

}  // namespace

int runFitSet(const PreviewOptions& o) {
  const std::string range = o.fitSet;
  const std::size_t dots = range.find("..");
  StepRange steps;
  std::string error =
      dots == std::string::npos
          ? "--fit-set takes LOW..HIGH, two scale factors (e.g. 0.25..4), not '" + range + "'"
          : stepRangeOf(range.substr(0, dots), range.substr(dots + 2), steps);
  if (error.empty() && !cIdentifier(o.setName)) {
    error = std::string("--set-name '") + o.setName + "' is not a C identifier";
  }
  const std::string dir = o.setDirectory;
  struct stat st {};
  if (error.empty() && stat(dir.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
    error = "DIR '" + dir + "' is a file, not a directory";
  }
  if (!error.empty()) throw UsageError{error};
  activity = "choosing the set";
  SetRequest request;
  request.low = range.substr(0, dots);
  request.high = range.substr(dots + 2);
  request.setSize = o.setSize;
  request.sharpness = o.sharpness;
  request.phases = o.phases;
  request.name = o.setName;
  request.version = SWLUT_VERSION;
  const SetFiles files = makeSetFiles(request, steps);
  // A table already in DIR stays if it holds the set's bytes; other bytes are not replaced.
  std::vector<const SetTableFile*> toWrite;
  for (const SetTableFile& t : files.tables) {
    const std::string path = dir + "/" + t.fileName;
    std::string now;
    struct stat there {};
    if (lstat(path.c_str(), &there) != 0) {
      toWrite.push_back(&t);
    } else if (!readRegularFile(path, now) || now != t.bytes) {
      throw UsageError{"'" + path + "' is not the set's table " + t.fileName +
                       "; not replaced, nothing written"};
    }
  }
  activity = "writing the set";
  OutputBatch batch;
  std::string failed = dir;
  auto say = [&](const std::string& path, int e) {
    return InputError{path, std::string("cannot write: ") + std::strerror(e) + "; nothing written"};
  };
  if (const int e = batch.makeDirectory(dir.c_str()); e != 0) throw say(dir, e);
  for (const SetTableFile* t : toWrite) {
    const std::string path = dir + "/" + t->fileName;
    if (const int e = batch.add(path.c_str(), t->bytes); e != 0) throw say(path, e);
  }
  for (const auto& [name, text] :
       {std::pair{"set.h", &files.header}, std::pair{"set.csv", &files.csv},
        std::pair{"set.svg", &files.svg}}) {
    const std::string path = dir + "/" + name;
    if (const int e = batch.add(path.c_str(), *text); e != 0) throw say(path, e);
  }
  const std::vector<std::string> unused = unusedTables(dir, files);
  if (const std::string what = batch.commitOrSay(failed); !what.empty()) {
    throw InputError{failed, what};
  }
  std::fputs(setSummary(files, unused).c_str(), stdout);
  return 0;
}

}  // namespace swlut
