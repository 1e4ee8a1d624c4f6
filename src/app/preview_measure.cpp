/*
 * Answers --fit and --fit-set, which choose tables for scale ratios instead of scaling a picture.
 * runFit parses two sizes and prints the lines for each axis, reporting bad input itself with
 * status 2. runFitSet checks its range and name before any table is made, then builds the set and
 * writes it. It throws its errors, which runPreview turns into a message and exit status 2 or 1.
 */
#include "app/preview_measure.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/preview_plan.h"
#include "io/image_file.h"
#include "measure/set_files.h"

namespace swlut {

namespace {

constexpr const char* kProgram = "swlut-preview";

// Each strtoll must stop exactly where its number should end: at the "x", then at the end of the
// text. The limit of 20 characters leaves at most 18 digits for a side, which int64_t holds. Zero
// passes here and is refused by runFit.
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

int runFitSet(const PreviewOptions& o) {
  const std::string range = o.fitSet;
  const std::size_t dots = range.find("..");
  StepRange steps;
  std::string error =
      dots == std::string::npos
          ? "--fit-set takes LOW..HIGH, two scale factors (e.g. 0.25..4), not '" + range + "'"
          : stepRangeOf(range.substr(0, dots), range.substr(dots + 2), steps);
  // The message for a missing ".." already begins with --fit-set; those from stepRangeOf get the
  // option and the range put in front.
  if (!error.empty() && error.rfind("--fit-set", 0) != 0)
    error = "--fit-set " + range + ": " + error;
  if (error.empty() && !cIdentifier(o.setName)) {
    error = std::string("--set-name '") + o.setName + "' is not a C identifier";
  }
  if (!error.empty()) throw UsageError{error};
  activity = "choosing the set";
  SetRequest request;
  // A range without ".." has thrown by now, so dots is a real position.
  request.low = range.substr(0, dots);
  request.high = range.substr(dots + 2);
  request.setSize = o.setSize;
  request.sharpness = o.sharpness;
  request.phases = o.phases;
  request.name = o.setName;
  request.version = SWLUT_VERSION;
  const SetFiles files = makeSetFiles(request, steps);
  activity = "writing the set";
  const SetWrite written = writeSetFiles(files, o.setDirectory);
  if (written.status == 2) throw UsageError{written.what};
  if (written.status != 0) throw InputError{written.path, written.what};
  const std::vector<std::string>& unused = written.unused;
  std::fputs(setSummary(files, unused).c_str(), stdout);
  return 0;
}

}  // namespace swlut
