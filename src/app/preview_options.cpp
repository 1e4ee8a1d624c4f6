/*
 * Turns the command line of swlut-preview into a PreviewOptions, or throws a UsageError that holds
 * the message. parseLongOptions first splits the words by the kOptions table; readOption then
 * checks each value by itself and stores it, handing the model's options to readModelOption. Rules
 * between options wait until all are read: --fit-set and --fit have their own and return early,
 * and an ordinary run goes through checkCombination. File names are kept as pointers into argv,
 * which must outlive the result. No input is opened here, so what depends on its kind is checked
 * later in the run.
 */
#include "app/preview_options.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/long_options.h"
#include "swlut.h"
#include "threads/band_runner.h"

namespace swlut {

namespace {

constexpr const char* kProgram = "swlut-preview";
constexpr int kMaxZoom = 64;

// The conversions in the text take the arguments after it in order: the program's name three
// times, then the zoom limit, the default PNG level and the thread limit. A conversion added to
// the text needs its argument at the matching place.
void printHelp() {
  std::printf(
      "Usage: %s [OPTION]... INPUT OUTPUT\n"
      "       %s [OPTION]... --pattern NAME OUTPUT\n"
      "       %s --fit-set LOW..HIGH [OPTION]... DIR\n"
      "Scale a picture through SW LUT tables by the model of the 4-tap polyphase scaler.\n"
      "INPUT is a PNG, PGM or PPM file, or a YUV4MPEG2 stream, told apart by its first\n"
      "bytes (- for standard input, which may hold either); OUTPUT's extension (.png,\n"
      ".pgm, .ppm, .y4m) sets its format, - writes Y4M, and an existing device or FIFO\n"
      "takes the input's kind.\n"
      "\n"
      "The table (one of):\n"
      "  --table FILE           a SW LUT file for both axes (repeat it with --compare)\n"
      "  --htable FILE --vtable FILE   one for each axis\n"
      "  --cut-off N[,N...]     made in memory as swlut makes it (10..105), with\n"
      "  --gain G[,G...]        (1.0..1.4, default 1.0; clamped there, as swlut does) and\n"
      "                         --phases 64|128 (default 128)\n"
      "The size (default: the input's):\n"
      "  --size WxH             the output size\n"
      "  --scale R              both sides times R, rounded (halves up), at least 1\n"
      "The model (defaults first):\n"
      "  --mapping centre|corner|end       where output samples sit on the input\n"
      "  --rounding nearest|floor|pair-floor\n"
      "  --precision sample|full           the samples between the two passes (8bit:\n"
      "                                    sample)\n"
      "  --order hv|vh                     which pass runs first\n"
      "  --edges replicate|zero\n"
      "  --depth 8|10|12|16                the model's sample depth, for a picture or a\n"
      "                                    stream (default: 8, or the stream's own)\n"
      "Video (a Y4M input and output):\n"
      "  --chroma-siting centre|left|top-left   where the chroma sits (default: the tag's)\n"
      "  --frames A..B, A..     frames A to B, from 0 (A..: to the end; so is a B past it);\n"
      "                         a range that starts past the clip's end is an error\n"
      "  --chroma-table FILE, --chroma-htable FILE --chroma-vtable FILE, or\n"
      "  --chroma-cut-off N, --chroma-gain G, --chroma-phases 64|128\n"
      "                         the chroma's own table (what they leave out is the luma's)\n"
      "  --vectors DIR          the tables and every plane of the picture (or of the first\n"
      "                         frame) before, between and after the passes, as $readmemh\n"
      "                         files for a hardware testbench\n"
      "  --frame N --plane y|cb|cr   one plane of frame N, scaled, as a gray PNG or PGM\n"
      "                         at the model's depth (the chroma at its own scaled size)\n"
      "The output:\n"
      "  --crop X,Y,W,H         a part of the result, before the zoom\n"
      "  --zoom N               every pixel N x N (1..%d)\n"
      "  --compare              every table's result side by side, in the order given\n"
      "  --png-compression N    the zlib level of a PNG, 0 (none) to 9 (smallest); default\n"
      "                         %d, fast\n"
      "  --threads N            threads for the scaling (1..%d; default: the CPUs this\n"
      "                         process may use, within its cgroup's quota)\n"
      "  --pattern NAME         a built-in picture instead of INPUT: zoneplate, sweep, edge,\n"
      "                         impulses, ramp; --pattern-size WxH (default 512x512)\n"
      "Measuring (one table, or --htable and --vtable):\n"
      "  --measure              the figures of the run as text, after its line\n"
      "  --measure-csv          the same as rows axis,name,value (and nothing else)\n"
      "  --measure-svg FILE     the recovered kernel plotted against the table's\n"
      "  --kernel-csv FILE      the exact recovery: axis,q,phase,tap0,tap1,tap2,tap3\n"
      "                         (FILE - is standard output)\n"
      "  --fit INxIN:OUTxOUT    the table to use for a ratio, per axis, as swlut command\n"
      "                         lines; --sharpness S (0..1) sets the gain when upscaling\n"
      "  --fit-set LOW..HIGH DIR   a driver's tables for every step of the scale factors\n"
      "                         LOW..HIGH (output over input), in DIR with set.h, set.csv\n"
      "                         and set.svg: --set-size N (1..64, default 8) tables for\n"
      "                         the ratios a table reaches, --set-name PREFIX (default\n"
      "                         swlut_set) for set.h's names, --sharpness, --phases\n"
      "  --help, --version\n"
      "\n"
      "Exit status: 0 when every output was written, 1 for a bad input, a failed write or\n"
      "memory run out (nothing is then written), 2 for a usage error.\n",
      kProgram, kProgram, kProgram, kMaxZoom, kDefaultPngCompression, kMaxThreads);
}

// These ids tie a row of kOptions to its case in readOption. A new id needs a case of its own:
// without one it falls to the default there, then to the default of readModelOption, and its value
// is read as an edge mode.
enum Option {
  kTable = 1,
  kHTable,
  kVTable,
  kCutOff,
  kGain,
  kPhases,
  kSize,
  kScale,
  kMapping,
  kRounding,
  kPrecision,
  kOrder,
  kEdges,
  kZoom,
  kCrop,
  kCompare,
  kPattern,
  kPatternSize,
  kHelp,
  kVersion,
  kMeasure,
  kMeasureCsv,
  kMeasureSvg,
  kKernelCsv,
  kFit,
  kFitSet,
  kSetSize,
  kSetName,
  kSharpness,
  kPngCompression,
  kThreads,
  kDepth,
  kChromaSiting,
  kFrames,
  kFrame,
  kPlane,
  kChromaTable,
  kChromaHTable,
  kChromaVTable,
  kChromaCutOff,
  kChromaGain,
  kChromaPhases,
  kVectors
};
// The second text completes the message "option needs ...", and nullptr there marks a flag. No row
// has a letter, so a word such as "-o" is refused. Users may shorten a name as far as it stays
// unique, so a new row can make a short form ambiguous: "--set" already is, between set-size and
// set-name, while "--th" still means --threads.
constexpr LongOption kOptions[] = {{"table", "a file name", kTable},
                                   {"htable", "a file name", kHTable},
                                   {"vtable", "a file name", kVTable},
                                   {"cut-off", "a cut-off", kCutOff},
                                   {"gain", "a gain", kGain},
                                   {"phases", "64 or 128", kPhases},
                                   {"size", "a size WxH", kSize},
                                   {"scale", "a ratio", kScale},
                                   {"mapping", "a mapping", kMapping},
                                   {"rounding", "a rounding", kRounding},
                                   {"precision", "a precision", kPrecision},
                                   {"order", "hv or vh", kOrder},
                                   {"edges", "an edge mode", kEdges},
                                   {"zoom", "a factor", kZoom},
                                   {"crop", "X,Y,W,H", kCrop},
                                   {"compare", nullptr, kCompare},
                                   {"pattern", "a pattern name", kPattern},
                                   {"pattern-size", "a size WxH", kPatternSize},
                                   {"help", nullptr, kHelp},
                                   {"version", nullptr, kVersion},
                                   {"measure", nullptr, kMeasure},
                                   {"measure-csv", nullptr, kMeasureCsv},
                                   {"measure-svg", "a file name", kMeasureSvg},
                                   {"kernel-csv", "a file name", kKernelCsv},
                                   {"fit", "IN:OUT sizes", kFit},
                                   {"fit-set", "LOW..HIGH", kFitSet},
                                   {"set-size", "a table count", kSetSize},
                                   {"set-name", "a C identifier", kSetName},
                                   {"sharpness", "a number from 0 to 1", kSharpness},
                                   {"png-compression", "a level 0..9", kPngCompression},
                                   {"depth", "8, 10, 12 or 16", kDepth},
                                   {"chroma-siting", "a siting", kChromaSiting},
                                   {"frames", "A..B", kFrames},
                                   {"frame", "a frame number", kFrame},
                                   {"plane", "y, cb or cr", kPlane},
                                   {"chroma-table", "a file name", kChromaTable},
                                   {"chroma-htable", "a file name", kChromaHTable},
                                   {"chroma-vtable", "a file name", kChromaVTable},
                                   {"chroma-cut-off", "a cut-off", kChromaCutOff},
                                   {"chroma-gain", "a gain", kChromaGain},
                                   {"chroma-phases", "64 or 128", kChromaPhases},
                                   {"vectors", "a directory", kVectors},
                                   {"threads", "a thread count", kThreads}};

// ---- reading the options ---------------------------------------------------------

bool wholeNumber(const std::string& text, int64_t& value, std::size_t digits = 9) {
  // The limit on digits stands in for an overflow check: 9 digits reach 999999999, which fits in
  // an int, so callers can narrow the value without loss, and 18 digits fit in int64_t. Leading
  // zeros count towards it. With no sign accepted, the value cannot be negative. On failure it may
  // hold the digits read so far, so callers must not use it then.
  if (text.empty() || text.size() > digits) return false;
  value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

// Gives one part more than there are separators, empty ones included: "10,,20" makes three parts
// and an empty text makes one. The empty parts are kept so that the number readers refuse them
// instead of skipping a slip.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts(1);
  for (const char c : text) {
    if (c == separator) {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

// WxH; checked against the limits unless `limited` is false (the output size, which
// the run checks and reports against the output file).
Size sizeArgument(const char* option, const std::string& text, bool limited = true) {
  const std::vector<std::string> parts = split(text, 'x');
  int64_t w = 0;
  int64_t h = 0;
  // The count of parts is tested first, so parts[1] is not read when there is no "x".
  // "1920x1080x3" makes three parts and is refused as well.
  if (parts.size() != 2 || !wholeNumber(parts[0], w) || !wholeNumber(parts[1], h)) {
    throw UsageError{std::string(option) + " takes WxH (e.g. 1920x1080), not '" + text + "'"};
  }
  // This lower bound holds for the output size too; `limited` governs just the upper limits. The
  // casts at the end lose nothing, as each side has at most 9 digits.
  if (w < 1 || h < 1) {
    throw UsageError{std::string(option) + " " + text + ": each side must be at least 1"};
  }
  if (limited && !pictureSizeAllowed(w, h)) {
    throw UsageError{std::string(option) + " " + text + ": a side must be 1.." +
                     std::to_string(kMaxPictureSide) + " and the area at most " +
                     std::to_string(kMaxPicturePixels) + " pixels"};
  }
  return {static_cast<int>(w), static_cast<int>(h)};
}

// A decimal: digits with an optional point ("2", "0.5", ".5", "2."), nothing else (no
// sign, exponent, hex or white space, which strtod would take).
bool decimal(const std::string& text) {
  bool digits = false;
  bool point = false;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      digits = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  // At least one digit is required, which refuses an empty text and a lone ".". A second point, as
  // in "1.2.3", has already failed in the loop.
  return digits;
}

double numberArgument(const char* option, const std::string& text) {
  char* end = nullptr;
  const double v = decimal(text) ? std::strtod(text.c_str(), &end) : 0;
  // decimal is tested again before *end because strtod was not called for a text that fails it,
  // and end is then still null. The test of *end catches a text that strtod read in part, which
  // can happen under a locale with another decimal point. The last test refuses a run of digits
  // too long for a double, which strtod turns into infinity.
  if (!decimal(text) || *end != '\0' || !std::isfinite(v)) {
    throw UsageError{std::string(option) + " takes a number, not '" + text + "'"};
  }
  return v;
}

// Matches the names exactly, case included, and returns the value paired with the one found. The
// list for the message is gathered on the way, in the order of the table: "--order up" gives
// "--order takes one of hv, vh, not 'up'". An alias in the table is listed too.
template <typename T, std::size_t N>
T choice(const char* option, const std::string& text, const std::pair<const char*, T> (&names)[N]) {
  std::string list;
  for (const auto& [name, value] : names) {
    if (text == name) return value;
    list += (list.empty() ? "" : ", ") + std::string(name);
  }
  throw UsageError{std::string(option) + " takes one of " + list + ", not '" + text + "'"};
}

// Appends, so lists add up over repeated options: "--cut-off 50,60 --cut-off 70" gives 50, 60, 70
// in that order. One bad part ends the whole run with an error.
void readCutOffs(const std::string& text, PreviewOptions& o) {
  for (const std::string& part : split(text, ',')) {
    int64_t v = 0;
    if (!wholeNumber(part, v) || v < kMinCutOff || v > kMaxCutOff) {
      throw UsageError{"--cut-off takes cut-offs from 10 to 105, not '" + part + "'"};
    }
    o.cutOffs.push_back(static_cast<int32_t>(v));
  }
}

// A gain outside 1.0..1.4 is clamped as swlut clamps it, with its messages (here on
// standard error, which never carries data), and the run goes on.
double clampedGain(const char* option, const std::string& text) {
  // The text must be a number before any clamping: 1.5 becomes 1.4 and 0.5 becomes 1.0, each with
  // its message, but "-1" and "abc" are usage errors, since numberArgument takes no sign.
  const double g = numberArgument(option, text);
  if (g > kMaxGain) {
    std::fputs("maximum gain = 1.4, set gain = 1.4\n", stderr);
    return kMaxGain;
  }
  if (g < kMinGain) {
    std::fputs("minmum gain = 1.0, set gain = 1.0\n", stderr);
    return kMinGain;
  }
  return g;
}

void readGains(const std::string& text, PreviewOptions& o) {
  for (const std::string& part : split(text, ',')) o.gains.push_back(clampedGain("--gain", part));
}

Crop cropArgument(const std::string& text) {
  const std::vector<std::string> parts = split(text, ',');
  int64_t v[4] = {};
  bool ok = parts.size() == 4;
  // ok guards the indexing: with any count but four the loop does not start, and it stops at the
  // first part that is not a number. X and Y may be 0. Whether the rectangle fits in the result is
  // not tested here, where the result's size is not yet known.
  for (std::size_t i = 0; ok && i < 4; ++i) ok = wholeNumber(parts[i], v[i]);
  if (!ok || v[2] == 0 || v[3] == 0) {
    throw UsageError{"--crop takes X,Y,W,H with W and H at least 1, not '" + text + "'"};
  }
  return {static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]),
          static_cast<int>(v[3])};
}

// Expects one of the five model ids. The last case is the default, so any other id would be read
// as --edges.
void readModelOption(int id, const std::string& v, ScalerModel& m) {
  switch (id) {
    case kMapping:
      m.mapping = choice(
          "--mapping", v,
          {std::pair{"centre", SourceMapping::kCentre}, std::pair{"corner", SourceMapping::kCorner},
           std::pair{"end", SourceMapping::kEnd}});
      break;
    case kRounding:
      m.rounding =
          choice("--rounding", v,
                 {std::pair{"nearest", Rounding::kNearest}, std::pair{"floor", Rounding::kFloor},
                  std::pair{"pair-floor", Rounding::kPairFloor}});
      break;
    case kPrecision:
      // "sample" and "8bit" name the same value, so a choice between them changes nothing in the
      // model.
      m.precision =
          choice("--precision", v,
                 {std::pair{"sample", Precision::kEightBit},
                  std::pair{"8bit", Precision::kEightBit}, std::pair{"full", Precision::kFull}});
      break;
    case kOrder:
      m.order = choice("--order", v,
                       {std::pair{"hv", PassOrder::kHorizontalFirst},
                        std::pair{"vh", PassOrder::kVerticalFirst}});
      break;
    default:
      m.edges = choice(
          "--edges", v,
          {std::pair{"replicate", EdgeMode::kReplicate}, std::pair{"zero", EdgeMode::kZero}});
  }
}

void readOption(const ParsedOption& option, PreviewOptions& o) {
  // v is a copy for parsing and comparing, empty for a flag. Fields that keep a pointer must take
  // option.value, which points into argv, since v is gone when this function returns.
  const std::string v = option.value != nullptr ? option.value : "";
  switch (option.id) {
    case kTable:
      o.tableFiles.push_back(option.value);
      break;
    case kHTable:
      o.hTable = option.value;
      break;
    case kVTable:
      o.vTable = option.value;
      break;
    case kCutOff:
      readCutOffs(v, o);
      break;
    case kGain:
      readGains(v, o);
      break;
    case kPhases:
      o.phases = choice("--phases", v,
                        {std::pair{"64", PhaseCount::k64}, std::pair{"128", PhaseCount::k128}});
      o.phasesGiven = true;
      break;
    case kSize:
      o.size = sizeArgument("--size", v, false);
      break;
    case kScale:
      o.scale = numberArgument("--scale", v);
      o.scaleText = v;
      // numberArgument lets no minus sign through, so what fails here is zero: "0", "0.0", or a
      // decimal so small that strtod gives 0.
      if (!(*o.scale > 0)) throw UsageError{"--scale takes a ratio above 0, not '" + v + "'"};
      break;
    case kZoom: {
      int64_t z = 0;
      if (!wholeNumber(v, z) || z < 1 || z > kMaxZoom) {
        throw UsageError{"--zoom takes a factor from 1 to " + std::to_string(kMaxZoom) + ", not '" +
                         v + "'"};
      }
      o.zoom = static_cast<int>(z);
      break;
    }
    case kCrop:
      o.crop = cropArgument(v);
      break;
    case kCompare:
      o.compare = true;
      break;
    case kPattern:
      o.pattern = patternNamed(v);
      if (!o.pattern) {
        throw UsageError{"--pattern takes zoneplate, sweep, edge, impulses or ramp, not '" + v +
                         "'"};
      }
      break;
    case kPatternSize:
      o.patternSize = sizeArgument("--pattern-size", v);
      break;
    case kMeasure:
      o.measure.text = true;
      break;
    case kMeasureCsv:
      o.measure.csv = true;
      break;
    case kMeasureSvg:
      o.measure.svg = option.value;
      break;
    case kKernelCsv:
      o.measure.kernelCsv = option.value;
      break;
    case kFit:
      o.fit = option.value;
      break;
    case kFitSet:
      o.fitSet = option.value;
      break;
    case kSetSize: {
      int64_t n = 0;
      if (!wholeNumber(v, n) || n < 1 || n > 64) {
        throw UsageError{"--set-size takes a table count from 1 to 64, not '" + v + "'"};
      }
      o.setSize = static_cast<int>(n);
      break;
    }
    case kSetName:
      o.setName = option.value;
      break;
    case kPngCompression: {
      int64_t level = 0;
      // Level 0 is valid, and no lower test is needed because wholeNumber refuses a sign.
      if (!wholeNumber(v, level) || level > 9) {
        throw UsageError{"--png-compression takes a level from 0 to 9, not '" + v + "'"};
      }
      o.pngCompression = static_cast<int>(level);
      break;
    }
    case kThreads: {
      int64_t n = 0;
      if (!wholeNumber(v, n) || n < 1 || n > kMaxThreads) {
        throw UsageError{"--threads takes a count from 1 to " + std::to_string(kMaxThreads) +
                         ", not '" + v + "'"};
      }
      o.threads = static_cast<int>(n);
      break;
    }
    case kDepth:
      o.depth = choice(
          "--depth", v,
          {std::pair{"8", 8}, std::pair{"10", 10}, std::pair{"12", 12}, std::pair{"16", 16}});
      break;
    case kChromaSiting:
      o.placement = choice(
          "--chroma-siting", v,
          {std::pair{"centre", ChromaPlacement::kCentre}, std::pair{"left", ChromaPlacement::kLeft},
           std::pair{"top-left", ChromaPlacement::kTopLeft}});
      break;
    case kFrames: {
      // Frame numbers of up to 18 digits (any clip's count fits in 64 bits); A.. runs
      // to the end.
      const std::size_t dots = v.find("..");
      // "5..9" gives a = 5 and b = 9. In "5.." the dots are at 1 and the length is 3, so the range
      // is open and b is not read. "..9" fails on its empty first number, and "5...9" fails
      // because ".9" is left for the second.
      int64_t a = 0;
      int64_t b = 0;
      const bool open = dots != std::string::npos && dots + 2 == v.size();
      if (dots == std::string::npos || !wholeNumber(v.substr(0, dots), a, 18) ||
          (!open && !wholeNumber(v.substr(dots + 2), b, 18))) {
        throw UsageError{"--frames takes A..B or A.., frame numbers from 0, not '" + v + "'"};
      }
      // Equal ends pass, so "5..5" asks for frame 5 alone.
      if (!open && a > b) throw UsageError{"--frames " + v + " ends before it starts"};
      // An empty second value stands for the end of the stream, which cannot be known before the
      // stream is read.
      o.frames = std::pair{a, open ? std::nullopt : std::optional<int64_t>{b}};
      break;
    }
    case kFrame: {
      int64_t n = 0;
      if (!wholeNumber(v, n, 18))
        throw UsageError{"--frame takes a frame number from 0, not '" + v + "'"};
      o.frame = n;
      break;
    }
    case kVectors:
      o.vectors = option.value;
      break;
    case kChromaTable:
      o.chroma.table = option.value;
      break;
    case kChromaHTable:
      o.chroma.hTable = option.value;
      break;
    case kChromaVTable:
      o.chroma.vTable = option.value;
      break;
    case kChromaCutOff: {
      int64_t c = 0;
      // One number, not a list: the chroma has a single made table, so "50,60" is refused here
      // although --cut-off takes it.
      if (!wholeNumber(v, c) || c < kMinCutOff || c > kMaxCutOff) {
        throw UsageError{"--chroma-cut-off takes a cut-off from 10 to 105, not '" + v + "'"};
      }
      o.chroma.cutOff = static_cast<int32_t>(c);
      break;
    }
    case kChromaGain:
      o.chroma.gain = clampedGain("--chroma-gain", v);
      break;
    case kChromaPhases:
      o.chroma.phases =
          choice("--chroma-phases", v,
                 {std::pair{"64", PhaseCount::k64}, std::pair{"128", PhaseCount::k128}});
      break;
    case kPlane:
      // The numbers are plane indexes in the order y, cb, cr. The run treats an index above 0 as
      // chroma and takes 0 when --plane is left out, so y must stay 0.
      o.plane = choice("--plane", v, {std::pair{"y", 0}, std::pair{"cb", 1}, std::pair{"cr", 2}});
      break;
    case kSharpness:
      o.sharpness = numberArgument("--sharpness", v);
      if (!(o.sharpness >= 0 && o.sharpness <= 1)) {
        throw UsageError{"--sharpness takes a number from 0 to 1, not '" + v + "'"};
      }
      break;
    default:
      // Reached by the ids without a case above: mapping, rounding, precision, order and edges.
      // Help and version do not get here, as parseOptions returns at them.
      readModelOption(option.id, v, o.model);
  }
}

// Checks the rules between options of an ordinary run, so every option must have been read and the
// operands counted. It throws at the first rule broken, and the order of the tests decides which
// message a user with several mistakes sees.
void checkCombination(const PreviewOptions& o) {
  const bool made = !o.cutOffs.empty();
  const bool perAxis = o.hTable != nullptr || o.vTable != nullptr;
  // perAxis is true when either file is given; past this test it means that both are, which the
  // later tests and the run rely on.
  if (perAxis && (o.hTable == nullptr || o.vTable == nullptr)) {
    throw UsageError{"--htable and --vtable go together"};
  }
  if (perAxis && (made || !o.tableFiles.empty() || o.compare)) {
    throw UsageError{"--htable and --vtable do not go with --table, --cut-off or --compare"};
  }
  // At least one source of a table must be there. Together with the test before it, this leaves
  // either the two files for the axes, or a list of files and cut-offs that is not empty.
  if (!perAxis && !made && o.tableFiles.empty()) {
    throw UsageError{"no table: name one with --table FILE, or make one with --cut-off N"};
  }
  if (!o.gains.empty() && !made) throw UsageError{"--gain needs --cut-off"};
  const std::size_t tables = tableCount(o);
  // Files and made tables count together, so one --table with one --cut-off is already two and
  // needs --compare. --compare with a single table is allowed.
  if (!o.compare && !perAxis && tables > 1) {
    throw UsageError{"several tables need --compare"};
  }
  if (o.size && o.scale) throw UsageError{"--size and --scale do not go together"};
  if (measuring(o) && o.compare)
    throw UsageError{"the measurements take one table (or --htable and --vtable), not --compare"};
  if (o.vectors != nullptr && o.compare) {
    throw UsageError{"--vectors takes one table (or --htable and --vtable), not --compare"};
  }
  // --plane without --frame is an error, but --frame alone is not: the run then takes plane y.
  if (o.plane && !o.frame) throw UsageError{"--plane goes with --frame N"};
  if (o.frame && o.frames) throw UsageError{"--frame and --frames do not go together"};
  const auto& c = o.chroma;
  const bool chromaFile = c.table != nullptr;
  const bool chromaPerAxis = c.hTable != nullptr || c.vTable != nullptr;
  const bool chromaMade = c.cutOff || c.gain || c.phases;
  // The three flags add up to the number of ways used. None is fine; --chroma-table with
  // --chroma-gain makes 2 and is refused. The second half refuses one axis file without the other.
  if (chromaFile + chromaPerAxis + chromaMade > 1 ||
      (chromaPerAxis && (c.hTable == nullptr || c.vTable == nullptr))) {
    throw UsageError{
        "the chroma's table is one of --chroma-table, --chroma-htable with --chroma-vtable, "
        "or --chroma-cut-off, --chroma-gain and --chroma-phases"};
  }
  // What the chroma options leave out comes from the luma's made table.
  if (chromaMade && !c.cutOff && o.cutOffs.empty()) {
    throw UsageError{
        "--chroma-gain and --chroma-phases alone take the luma's cut-off, and "
        "the luma's table is a file: give --chroma-cut-off"};
  }
}

}  // namespace

std::size_t tableCount(const PreviewOptions& o) {
  // Each cut-off is paired with each gain, and with no gain given it still makes one table. Two
  // files, three cut-offs and two gains make 2 + 3 x 2 = 8. The files of --htable and --vtable are
  // not counted.
  return o.tableFiles.size() + o.cutOffs.size() * std::max<std::size_t>(1, o.gains.size());
}

// True when any of the four measurement outputs is asked for, whether as text, CSV, a plot or a
// kernel file.
bool measuring(const PreviewOptions& o) {
  return o.measure.text || o.measure.csv || o.measure.svg != nullptr ||
         o.measure.kernelCsv != nullptr;
}

// status is set to 0 after --help or --version and otherwise left as it came. The caller passes a
// negative value and goes on with the run if it is still negative, so the options returned with 0
// are incomplete and not meant for use.
PreviewOptions parseOptions(int argc, char* argv[], int& status) {
  ParsedCommandLine parsed;
  std::string error;
  if (!parseLongOptions(argc, argv, kOptions, parsed, error)) throw UsageError{error};
  PreviewOptions o;
  std::vector<int> given;
  for (const ParsedOption& option : parsed.options) {
    // Options are handled in the order given, so "--help --zoom 0" prints the help while "--zoom 0
    // --help" reports the zoom. A word that parseLongOptions refuses is reported first, wherever
    // it stands.
    if (option.id == kHelp || option.id == kVersion) {
      // The cast makes both branches of the conditional void, as printHelp returns nothing.
      option.id == kHelp ? printHelp() : (void)std::printf("%s %s\n", kProgram, SWLUT_VERSION);
      status = 0;
      return o;
    }
    // An option that takes one value takes it once: a second is a slip, not a choice.
    // --table is repeated for --compare, and --cut-off and --gain gather their lists.
    const bool once = option.value != nullptr && option.id != kTable && option.id != kCutOff &&
                      option.id != kGain;
    // The ids are compared, not the values, so even the same value given twice is refused. Flags
    // carry no value and may be repeated.
    if (once && std::find(given.begin(), given.end(), option.id) != given.end()) {
      for (const LongOption& known : kOptions) {
        if (known.id == option.id) {
          throw UsageError{std::string("--") + known.name + " is given twice; it takes one value"};
        }
      }
    }
    given.push_back(option.id);
    readOption(option, o);
  }
  const bool setOption = std::find(given.begin(), given.end(), kSetSize) != given.end() ||
                         std::find(given.begin(), given.end(), kSetName) != given.end();
  if (o.fitSet != nullptr) {
    // A set is made from its range alone: the sharpness of its upscales, the files'
    // format and the threads go with it, nothing else.
    for (const int id : given) {
      // The test goes by the ids given, not by the fields of o, because a field cannot tell a
      // value that was typed from its default: "--zoom 1" is refused too.
      if (id == kFitSet || id == kSetSize || id == kSetName || id == kSharpness ||
          id == Option::kPhases || id == kThreads) {
        continue;
      }
      for (const LongOption& known : kOptions) {
        if (known.id == id) {
          throw UsageError{std::string("--fit-set does not go with --") + known.name};
        }
      }
    }
    if (parsed.operands.empty()) throw UsageError{"give the DIR for --fit-set's files"};
    if (parsed.operands.size() > 1) throw UsageError{"--fit-set takes one DIR"};
    o.setDirectory = parsed.operands[0];
    return o;
  }
  // Tested after the --fit-set branch has returned, so either option here has no set to apply to.
  if (setOption) throw UsageError{"--set-size and --set-name go with --fit-set"};
  if (o.fit != nullptr) {
    if (!parsed.operands.empty()) throw UsageError{"--fit takes no files"};
    // phasesGiven is needed because o.phases has a value even when the option is absent.
    // --sharpness and --measure are let through, since runPreview passes both to runFit, the
    // second as its request for the neighbouring cut-offs.
    if (!o.cutOffs.empty() || !o.gains.empty() || o.phasesGiven || !o.tableFiles.empty() ||
        o.hTable != nullptr || o.vTable != nullptr) {
      throw UsageError{
          "--fit chooses the table: it does not go with --cut-off, --gain, --phases, --table, "
          "--htable or --vtable"};
    }
    return o;
  }
  // A pattern takes the place of INPUT, which leaves the output as the one operand.
  const std::size_t files = o.pattern ? 1 : 2;
  if (parsed.operands.size() != files) {
    throw UsageError{o.pattern ? "give the OUTPUT file alone after --pattern"
                               : "give an INPUT and an OUTPUT file"};
  }
  if (!o.pattern) o.input = parsed.operands[0];
  // With the count checked, the last operand is the output in both forms: the first of one or the
  // second of two.
  o.output = parsed.operands.back();
  checkCombination(o);
  return o;
}

}  // namespace swlut
