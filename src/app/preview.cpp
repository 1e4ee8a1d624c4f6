#include "app/preview.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "app/long_options.h"
#include "app/preview_measure.h"
#include "app/preview_vectors.h"
#include "app/preview_video.h"
#include "io/image_file.h"
#include "io/output_batch.h"
#include "io/replace_file.h"
#include "io/sw_lut_file.h"
#include "scale/patterns.h"
#include "scale/picture.h"
#include "swlut.h"
#include "threads/band_runner.h"

namespace swlut {

namespace {

constexpr const char* kProgram = "swlut-preview";
constexpr int kMaxZoom = 64;
constexpr int kSeparator = 2;  // columns between the pictures of --compare

void printHelp() {
  std::printf(
      "Usage: %s [OPTION]... INPUT OUTPUT\n"
      "       %s [OPTION]... --pattern NAME OUTPUT\n"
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
      "  --help, --version\n"
      "\n"
      "Exit status: 0 when every output was written, 1 for a bad input, a failed write or\n"
      "memory run out (nothing is then written), 2 for a usage error.\n",
      kProgram, kProgram, kMaxZoom, kDefaultPngCompression, kMaxThreads);
}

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

struct Size {
  int width = 0;
  int height = 0;
};

struct Crop {
  int x = 0, y = 0, width = 0, height = 0;
};

struct PreviewOptions {
  std::vector<const char*> tableFiles;
  const char* hTable = nullptr;
  const char* vTable = nullptr;
  std::vector<int32_t> cutOffs;
  std::vector<double> gains;
  PhaseCount phases = PhaseCount::k128;
  bool phasesGiven = false;
  std::optional<Size> size;
  std::optional<double> scale;
  std::string scaleText;
  ScalerModel model;
  int zoom = 1;
  std::optional<Crop> crop;
  bool compare = false;
  std::optional<Pattern> pattern;
  Size patternSize{512, 512};
  const char* input = nullptr;
  const char* output = nullptr;
  MeasureRequest measure;
  const char* fit = nullptr;
  double sharpness = 0;
  int pngCompression = kDefaultPngCompression;
  int threads = 0;  // 0: the default count
  std::optional<int> depth;
  std::optional<ChromaPlacement> placement;
  std::optional<std::pair<int64_t, std::optional<int64_t>>> frames;
  std::optional<int64_t> frame;
  std::optional<int> plane;
  const char* vectors = nullptr;
  struct {
    const char* table = nullptr;
    const char* hTable = nullptr;
    const char* vTable = nullptr;
    std::optional<int32_t> cutOff;
    std::optional<double> gain;
    std::optional<PhaseCount> phases;
    bool any() const {
      return table != nullptr || hTable != nullptr || vTable != nullptr || cutOff || gain || phases;
    }
  } chroma;
};

struct UsageError {
  std::string message;
};

// ---- reading the options ---------------------------------------------------------

bool wholeNumber(const std::string& text, int64_t& value, std::size_t digits = 9) {
  if (text.empty() || text.size() > digits) return false;
  value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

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
  if (parts.size() != 2 || !wholeNumber(parts[0], w) || !wholeNumber(parts[1], h)) {
    throw UsageError{std::string(option) + " takes WxH (e.g. 1920x1080), not '" + text + "'"};
  }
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
  return digits;
}

double numberArgument(const char* option, const std::string& text) {
  char* end = nullptr;
  const double v = decimal(text) ? std::strtod(text.c_str(), &end) : 0;
  if (!decimal(text) || *end != '\0' || !std::isfinite(v)) {
    throw UsageError{std::string(option) + " takes a number, not '" + text + "'"};
  }
  return v;
}

template <typename T, std::size_t N>
T choice(const char* option, const std::string& text, const std::pair<const char*, T> (&names)[N]) {
  std::string list;
  for (const auto& [name, value] : names) {
    if (text == name) return value;
    list += (list.empty() ? "" : ", ") + std::string(name);
  }
  throw UsageError{std::string(option) + " takes one of " + list + ", not '" + text + "'"};
}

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
  for (std::size_t i = 0; ok && i < 4; ++i) ok = wholeNumber(parts[i], v[i]);
  if (!ok || v[2] == 0 || v[3] == 0) {
    throw UsageError{"--crop takes X,Y,W,H with W and H at least 1, not '" + text + "'"};
  }
  return {static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]),
          static_cast<int>(v[3])};
}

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
    case kPngCompression: {
      int64_t level = 0;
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
      int64_t a = 0;
      int64_t b = 0;
      const bool open = dots != std::string::npos && dots + 2 == v.size();
      if (dots == std::string::npos || !wholeNumber(v.substr(0, dots), a, 18) ||
          (!open && !wholeNumber(v.substr(dots + 2), b, 18))) {
        throw UsageError{"--frames takes A..B or A.., frame numbers from 0, not '" + v + "'"};
      }
      if (!open && a > b) throw UsageError{"--frames " + v + " ends before it starts"};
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
      o.plane = choice("--plane", v, {std::pair{"y", 0}, std::pair{"cb", 1}, std::pair{"cr", 2}});
      break;
    case kSharpness:
      o.sharpness = numberArgument("--sharpness", v);
      if (!(o.sharpness >= 0 && o.sharpness <= 1)) {
        throw UsageError{"--sharpness takes a number from 0 to 1, not '" + v + "'"};
      }
      break;
    default:
      readModelOption(option.id, v, o.model);
  }
}

void checkCombination(const PreviewOptions& o) {
  const bool made = !o.cutOffs.empty();
  const bool perAxis = o.hTable != nullptr || o.vTable != nullptr;
  if (perAxis && (o.hTable == nullptr || o.vTable == nullptr)) {
    throw UsageError{"--htable and --vtable go together"};
  }
  if (perAxis && (made || !o.tableFiles.empty() || o.compare)) {
    throw UsageError{"--htable and --vtable do not go with --table, --cut-off or --compare"};
  }
  if (!perAxis && !made && o.tableFiles.empty()) {
    throw UsageError{"no table: name one with --table FILE, or make one with --cut-off N"};
  }
  if (!o.gains.empty() && !made) throw UsageError{"--gain needs --cut-off"};
  const std::size_t tables =
      o.tableFiles.size() + o.cutOffs.size() * std::max<std::size_t>(1, o.gains.size());
  if (!o.compare && !perAxis && tables > 1) {
    throw UsageError{"several tables need --compare"};
  }
  if (o.size && o.scale) throw UsageError{"--size and --scale do not go together"};
  const bool measuring = o.measure.text || o.measure.csv || o.measure.svg || o.measure.kernelCsv;
  if (measuring && o.compare)
    throw UsageError{"the measurements take one table (or --htable and --vtable), not --compare"};
  if (o.vectors != nullptr && o.compare) {
    throw UsageError{"--vectors takes one table (or --htable and --vtable), not --compare"};
  }
}

PreviewOptions parseOptions(int argc, char* argv[], int& status) {
  ParsedCommandLine parsed;
  std::string error;
  if (!parseLongOptions(argc, argv, kOptions, parsed, error)) throw UsageError{error};
  PreviewOptions o;
  std::vector<int> given;
  for (const ParsedOption& option : parsed.options) {
    if (option.id == kHelp || option.id == kVersion) {
      option.id == kHelp ? printHelp() : (void)std::printf("%s %s\n", kProgram, SWLUT_VERSION);
      status = 0;
      return o;
    }
    // An option that takes one value takes it once: a second is a slip, not a choice.
    // --table is repeated for --compare, and --cut-off and --gain gather their lists.
    const bool once = option.value != nullptr && option.id != kTable && option.id != kCutOff &&
                      option.id != kGain;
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
  if (o.fit != nullptr) {
    if (!parsed.operands.empty()) throw UsageError{"--fit takes no files"};
    if (!o.cutOffs.empty() || !o.gains.empty() || o.phasesGiven || !o.tableFiles.empty() ||
        o.hTable != nullptr || o.vTable != nullptr) {
      throw UsageError{
          "--fit chooses the table: it does not go with --cut-off, --gain, --phases, --table, "
          "--htable or --vtable"};
    }
    return o;
  }
  const std::size_t files = o.pattern ? 1 : 2;
  if (parsed.operands.size() != files) {
    throw UsageError{o.pattern ? "give the OUTPUT file alone after --pattern"
                               : "give an INPUT and an OUTPUT file"};
  }
  if (!o.pattern) o.input = parsed.operands[0];
  o.output = parsed.operands.back();
  checkCombination(o);
  return o;
}

// ---- the tables ---------------------------------------------------------------------

struct NamedTable {
  std::string label;
  ScalerTable table;
  SwLutContents contents;
};

struct InputError {
  std::string file;
  std::string what;
};

NamedTable tableFromFile(const char* path) {
  SwLutContents contents;
  std::string error;
  if (!readSwLutFile(path, contents, error)) throw InputError{path, error};
  DecodedSwLut decoded;
  decodeSwLut(contents, decoded);
  if (const std::string sums = phaseSumDefect(decoded); !sums.empty()) {
    throw InputError{path, sums};
  }
  return {path, {decoded.phases, decoded.coefTb}, contents};
}

NamedTable madeTable(int32_t cutOff, double gain, PhaseCount phases) {
  SwLutFileName name;
  formatSwLutName(cutOff, gain, name);
  std::string label(name.data());
  label = "made " + label.substr(0, label.find("_SWLUT")) + " (" +
          std::to_string(entryCount(phases)) + " phases)";
  SwLutTables built;
  buildSwLut(cutOff, gain, built);
  return {label, makeScalerTable(cutOff, gain, phases), SwLutContents{phases, built.entries}};
}

// The tables in the order given: files first as named, then the made ones.
std::vector<NamedTable> tablesOf(const PreviewOptions& o) {
  std::vector<NamedTable> tables;
  for (const char* file : o.tableFiles) tables.push_back(tableFromFile(file));
  const std::vector<double> gains = o.gains.empty() ? std::vector<double>{1.0} : o.gains;
  for (const int32_t cutOff : o.cutOffs) {
    for (const double gain : gains) tables.push_back(madeTable(cutOff, gain, o.phases));
  }
  return tables;
}

// ---- the run ----------------------------------------------------------------------------

const char* channelName(int channels) {
  static const char* kNames[] = {"gray", "gray+alpha", "RGB", "RGBA"};
  return kNames[channels - 1];
}

// The output format and the channels it keeps; a pairing it cannot hold is a usage
// error.
// Whether OUTPUT is an existing character device or FIFO: it takes what the input is
// (Y4M for a stream; a PNG for a picture, unless its name says PGM or PPM).
bool deviceOutput(const char* output) {
  struct stat st {};
  return std::strcmp(output, "-") != 0 && stat(output, &st) == 0 &&
         (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode));
}

int outputChannels(const PreviewOptions& o, int inputChannels, PictureFormat& format) {
  if (!pictureFormatOf(o.output, format)) {
    if (!deviceOutput(o.output)) {
      throw UsageError{std::string("OUTPUT '") + o.output + "' must end in .png, .pgm or .ppm"};
    }
    format = PictureFormat::kPng;
  }
  if (format == PictureFormat::kPgm && inputChannels != 1) {
    throw UsageError{std::string("a PGM output needs a gray input; this one is ") +
                     channelName(inputChannels)};
  }
  if (format == PictureFormat::kPpm && inputChannels < 3) {
    throw UsageError{std::string("a PPM output needs an RGB input; this one is ") +
                     channelName(inputChannels)};
  }
  return format == PictureFormat::kPpm ? 3 : inputChannels;
}

std::string modelText(const ScalerModel& m) {
  static const char* kMappings[] = {"centre", "corner", "end"};
  static const char* kRoundings[] = {"nearest", "floor", "pair-floor"};
  return std::string(kMappings[static_cast<int>(m.mapping)]) + ", " +
         kRoundings[static_cast<int>(m.rounding)] + ", " +
         (m.precision == Precision::kFull ? "full precision" : "8-bit") + " between passes, " +
         (m.order == PassOrder::kHorizontalFirst ? "H then V" : "V then H") + ", edges " +
         (m.edges == EdgeMode::kZero ? "zero" : "replicate");
}

int threadCount(const PreviewOptions& o) {
  return o.threads > 0 ? o.threads : defaultThreadCount();
}

// What the run is doing, for the message when memory runs out.
const char* activity = "reading the options";

// The outputs the run names, checked against each other and the inputs before
// anything is read or computed: the vectors' tables and README with the rest, and, once
// the input's header gives its planes (`planeNames`), before any sample is read or any
// output staged, the plane files too. Returns whether standard output carries data.
bool checkOutputs(const PreviewOptions& o, const std::vector<std::string>& planeNames = {}) {
  std::vector<NamedOutput> outputs = {{"OUTPUT", o.output}};
  if (o.measure.svg != nullptr) outputs.push_back({"--measure-svg", o.measure.svg});
  if (o.measure.kernelCsv != nullptr) outputs.push_back({"--kernel-csv", o.measure.kernelCsv});
  std::vector<std::string> claimants;
  if (o.measure.csv) claimants.emplace_back("--measure-csv");
  for (const NamedOutput& out : outputs) {
    if (std::strcmp(out.path, "-") == 0) claimants.push_back(out.option + " -");
  }
  if (claimants.size() > 1) {
    throw UsageError{claimants[0] + " and " + claimants[1] +
                     " both write to standard output; name a file for one"};
  }
  std::vector<std::string> vectorPaths;
  if (o.vectors != nullptr) {
    if (std::strcmp(o.vectors, "-") == 0) {
      throw UsageError{"--vectors takes a directory, not - (the vectors are several files)"};
    }
    struct stat st {};
    if (stat(o.vectors, &st) == 0 && !S_ISDIR(st.st_mode)) {
      throw UsageError{std::string("--vectors '") + o.vectors + "' is not a directory"};
    }
    std::vector<std::string> names = vectorTableFiles(o.chroma.any());
    for (std::string& n : vectorPlaneFiles(planeNames)) names.push_back(std::move(n));
    for (const std::string& n : names) vectorPaths.push_back(std::string(o.vectors) + "/" + n);
  }
  for (const std::string& p : vectorPaths) outputs.push_back({"--vectors", p.c_str()});
  std::vector<const char*> inputs = o.tableFiles;
  for (const char* f :
       {o.input, o.hTable, o.vTable, o.chroma.table, o.chroma.hTable, o.chroma.vTable}) {
    if (f != nullptr) inputs.push_back(f);
  }
  if (const std::string conflict = outputConflict(outputs, inputs); !conflict.empty()) {
    throw UsageError{conflict};
  }
  return !claimants.empty();
}

std::string sizeText(int64_t width, int64_t height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

// The output size for --scale R: each side rounded, halves up, and at least 1; a side
// beyond the limit is refused, not clamped.
Size scaledSize(const PreviewOptions& o, const Picture& in) {
  const double w = std::max(1.0, std::floor(in.width * *o.scale + 0.5));
  const double h = std::max(1.0, std::floor(in.height * *o.scale + 0.5));
  if (w > kMaxPictureSide || h > kMaxPictureSide) {
    const std::string size =
        w < 1e9 && h < 1e9 ? " of " + sizeText(static_cast<int64_t>(w), static_cast<int64_t>(h))
                           : std::string();
    throw InputError{o.output, "--scale " + o.scaleText + " gives an output" + size +
                                   " beyond the limit of " + std::to_string(kMaxPictureSide) +
                                   " a side"};
  }
  return {static_cast<int>(w), static_cast<int>(h)};
}

VectorRun vectorRunOf(const PreviewOptions& o, const NamedTable& h, const NamedTable& v,
                      const NamedTable* ch, const NamedTable* cv, int depth,
                      const std::string& source, const std::string& sitingText,
                      std::vector<VectorPlane> planes);

// Every output is complete before any is written: the files (the picture, the
// measurements' and the vectors') are staged, standard output and devices are written,
// and the staged files are renamed over their names last, so a failure before the
// renames leaves every file as it was. The picture is encoded as it is written.
void writeOutputs(const PreviewOptions& o, const ByteProducer& picture, MeasureResult& measured,
                  const VectorRun* vectors) {
  activity = "writing the outputs";
  OutputBatch batch;
  auto add = [&](const char* path, std::string data) {
    if (const int error = batch.add(path, std::move(data)); error != 0) {
      throw InputError{path,
                       std::string("cannot write: ") + std::strerror(error) + "; nothing written"};
    }
  };
  activity = "writing the picture";
  if (const int error = batch.add(o.output, picture); error != 0) {
    throw InputError{o.output,
                     std::string("cannot write: ") + std::strerror(error) + "; nothing written"};
  }
  activity = "writing the outputs";
  if (o.measure.kernelCsv != nullptr) add(o.measure.kernelCsv, std::move(measured.kernelCsv));
  if (o.measure.svg != nullptr) add(o.measure.svg, std::move(measured.svg));
  std::string failed;
  if (vectors != nullptr) {
    activity = "writing the vectors";
    if (const std::string what = stageVectors(*vectors, batch, failed); !what.empty()) {
      throw InputError{failed, what};
    }
  }
  if (o.measure.csv) std::fputs(measured.csv.c_str(), stdout);
  if (const std::string what = batch.commitOrSay(failed); !what.empty()) {
    throw InputError{failed, what};
  }
}

bool measuring(const PreviewOptions& o) {
  return o.measure.text || o.measure.csv || o.measure.svg != nullptr ||
         o.measure.kernelCsv != nullptr;
}

// The table pairs a run shows: one per table given, side by side with --compare, or the
// one pair of --htable and --vtable.
std::vector<std::pair<const ScalerTable*, const ScalerTable*>> shownPairs(
    const PreviewOptions& o, const std::vector<NamedTable>& tables) {
  std::vector<std::pair<const ScalerTable*, const ScalerTable*>> pairs;
  if (o.hTable != nullptr) return {{&tables[0].table, &tables[1].table}};
  for (const NamedTable& t : tables) pairs.emplace_back(&t.table, &t.table);
  return pairs;
}

// The tables as the run's line names them.
std::string tablesLine(const PreviewOptions& o, const std::vector<NamedTable>& tables) {
  if (o.hTable != nullptr) return "table h " + tables[0].label + ", v " + tables[1].label;
  std::string text;
  for (const NamedTable& t : tables) text += (text.empty() ? "" : "; ") + t.label;
  return (tables.size() > 1 ? "tables, side by side: " : "table ") + text;
}

// ", crop x,y,w,h" and ", zoom N" for the run's line, as they apply.
std::string reshapeText(const PreviewOptions& o) {
  std::string text;
  if (o.crop) {
    text += ", crop " + std::to_string(o.crop->x) + "," + std::to_string(o.crop->y) + "," +
            std::to_string(o.crop->width) + "," + std::to_string(o.crop->height);
  }
  if (o.zoom > 1) text += ", zoom " + std::to_string(o.zoom);
  return text;
}

// Planes at a depth (a picture above 8 bits, or one plane of a video frame, sited by
// `siting`) through the model as a picture goes: scaled to `out` by each pair of
// tables (side by side), cropped and zoomed, measured by the first pair, and written
// at that depth with the measurements' files. Returns the measurements; `written` is
// the size of the picture written.
MeasureResult scaleAndWritePlanes(
    const PreviewOptions& o, const std::vector<Plane16>& planes, int depth,
    const ChromaSiting& siting, Size out,
    const std::vector<std::pair<const ScalerTable*, const ScalerTable*>>& pairs,
    PictureFormat format, Size& written, const VectorRun* vectors) {
  if (o.crop &&
      (o.crop->x + o.crop->width > out.width || o.crop->y + o.crop->height > out.height)) {
    throw UsageError{"--crop reaches outside the " + sizeText(out.width, out.height) + " result"};
  }
  const Size part = o.crop ? Size{o.crop->width, o.crop->height} : out;
  const auto shown = static_cast<int64_t>(pairs.size());
  const int64_t finalWidth = (int64_t{part.width} * shown + kSeparator * (shown - 1)) * o.zoom;
  const int64_t finalHeight = int64_t{part.height} * o.zoom;
  if (!pictureSizeAllowed(finalWidth, finalHeight)) {
    throw InputError{o.output, "the picture to write, " + sizeText(finalWidth, finalHeight) +
                                   ", is beyond the limit"};
  }
  activity = "scaling the picture";
  std::vector<ScaleWorkspace> workspaces;
  std::vector<std::vector<Plane16>> results;  // a table pair's channels
  for (const auto& [h, v] : pairs) {
    std::vector<Plane16> scaled;
    for (const Plane16& p : planes) {
      Plane16 q = scalePlane(p, out.width, out.height, *h, *v, o.model, depth, siting, workspaces);
      if (o.crop) q = cropPlane(q, o.crop->x, o.crop->y, o.crop->width, o.crop->height);
      if (o.zoom > 1) q = zoomPlane(q, o.zoom);
      scaled.push_back(std::move(q));
    }
    results.push_back(std::move(scaled));
  }
  std::vector<Plane16> picture;
  for (std::size_t c = 0; c < planes.size(); ++c) {
    if (results.size() == 1) {
      picture.push_back(std::move(results[0][c]));
      continue;
    }
    std::vector<const Plane16*> row;
    for (const std::vector<Plane16>& r : results) row.push_back(&r[c]);
    const auto white = static_cast<uint16_t>((uint32_t{1} << depth) - 1);
    picture.push_back(joinPlanes(row, kSeparator * o.zoom, white));
  }
  results.clear();
  written = {picture.front().width, picture.front().height};
  MeasureResult measured;
  if (measuring(o)) {
    activity = "measuring";
    measured = measureRun(planes, depth, siting, out.width, out.height, *pairs[0].first,
                          *pairs[0].second, o.model, o.measure);
  }
  writeOutputs(
      o,
      [&](const ByteSink& sink) {
        if (depth > 8) return writeDeepPicture(picture, depth, format, o.pngCompression, sink);
        Picture eight{written.width, written.height, {}};
        for (const Plane16& p : picture) {
          eight.planes.push_back(
              Plane{p.width, p.height, std::vector<uint8_t>(p.samples.begin(), p.samples.end())});
        }
        return writePicture(eight, format, o.pngCompression, sink);
      },
      measured, vectors);
  return measured;
}

std::vector<VectorPlane> picturePlanes(std::vector<Plane16> planes, int outWidth, int outHeight);

// The vector files' names of a picture's planes by channel: y and a for gray (and gray +
// alpha), r, g, b and a for colour.
std::vector<std::string> picturePlaneNames(int channels) {
  static const char* kGray[] = {"y", "a"};
  static const char* kColour[] = {"r", "g", "b", "a"};
  std::vector<std::string> names;
  for (int k = 0; k < channels; ++k) names.emplace_back(channels <= 2 ? kGray[k] : kColour[k]);
  return names;
}

// A still picture through the model at a depth above 8 bits: its samples brought from
// the file's scale to that depth (a 16-bit PNG at --depth 16 keeps them), scaled, and
// written as a 16-bit PNG or a PGM/PPM of maxval 2^d - 1.
int runDeepStill(const PreviewOptions& o, OpenedInput* opened, FILE* people) {
  const int depth = *o.depth;
  ReadPicture input;
  std::string label;
  std::vector<Plane16> planes;
  uint32_t scale = 255;
  activity = "reading the input";
  if (o.pattern) {
    input.picture = pictureOf(makePattern(*o.pattern, o.patternSize.width, o.patternSize.height));
    label = std::string("pattern ") + patternName(*o.pattern);
  } else {
    std::string error;
    if (!readPictureFrom(opened->fd, opened->head, input, error, true)) {
      throw InputError{o.input, error};
    }
    label = o.input;
  }
  if (!input.deep.empty()) {
    planes = std::move(input.deep);
    scale = static_cast<uint32_t>(input.maxValue);
  } else {
    for (const Plane& p : input.picture.planes) {
      planes.push_back(
          Plane16{p.width, p.height, std::vector<uint16_t>(p.samples.begin(), p.samples.end())});
    }
  }
  for (Plane16& p : planes) convertPlane(p, scale, depth);
  const int inputChannels = static_cast<int>(planes.size());
  PictureFormat format = PictureFormat::kPng;
  const int channels = outputChannels(o, inputChannels, format);
  planes.resize(static_cast<std::size_t>(channels));  // a PPM drops alpha
  Size out{input.picture.width, input.picture.height};
  if (o.size) out = *o.size;
  if (o.scale) out = scaledSize(o, input.picture);
  if (!pictureSizeAllowed(out.width, out.height)) {
    throw InputError{o.output,
                     "the output size " + sizeText(out.width, out.height) + " is beyond the limit"};
  }
  activity = "reading the tables";
  const std::vector<NamedTable> tables =
      o.hTable != nullptr
          ? std::vector<NamedTable>{tableFromFile(o.hTable), tableFromFile(o.vTable)}
          : tablesOf(o);
  const int threads = threadCount(o);
  useThreadsForScaling(threads);
  std::optional<VectorRun> vectors;
  if (o.vectors != nullptr) {
    checkOutputs(o, picturePlaneNames(static_cast<int>(planes.size())));
    vectors =
        vectorRunOf(o, tables[0], o.hTable != nullptr ? tables[1] : tables[0], nullptr, nullptr,
                    depth, label + ", " + sizeText(input.picture.width, input.picture.height), "",
                    picturePlanes(planes, out.width, out.height));
  }
  Size written;
  MeasureResult measured = scaleAndWritePlanes(o, planes, depth, {}, out, shownPairs(o, tables),
                                               format, written, vectors ? &*vectors : nullptr);
  const int status = measured.defect ? 1 : 0;
  if (o.measure.csv) return status;  // standard output carries the rows alone
  const bool reshaped = o.crop || o.zoom > 1 || tables.size() > 1;
  std::fprintf(people,
               "%s: %s %dx%d %s (scale 0..%u) -> %s %s%s at %d bits%s; %s; model %s%s; "
               "%d thread%s\n",
               kProgram, label.c_str(), input.picture.width, input.picture.height,
               channelName(inputChannels), scale, o.output,
               sizeText(written.width, written.height).c_str(),
               reshaped ? (" (scaled to " + sizeText(out.width, out.height) + ")").c_str() : "",
               depth, channels < inputChannels ? " (alpha dropped for PPM)" : "",
               tablesLine(o, tables).c_str(), modelAt(modelText(o.model), depth).c_str(),
               reshapeText(o).c_str(), threads, threads == 1 ? "" : "s");
  std::fputs(measured.text.c_str(), people);
  return status;
}

// Whether a file's first bytes begin as a PNG, PGM or PPM picture does.
bool startsAsPicture(const std::string& head) {
  static constexpr char kPng[] = "\x89PNG\r\n\x1a\n";
  if (!head.empty() &&
      head.compare(0, std::min<std::size_t>(head.size(), 8),
                   std::string(kPng, std::min<std::size_t>(head.size(), 8))) == 0) {
    return true;
  }
  return head.size() >= 2 && head[0] == 'P' && std::strchr("2356", head[1]) != nullptr &&
         head[1] != '\0';
}

bool endsWith(const char* text, const char* end) {
  const std::size_t n = std::strlen(text);
  const std::size_t m = std::strlen(end);
  return n >= m && std::strcmp(text + n - m, end) == 0;
}

// --vectors: the tables and the planes (at the model's depth, with their output sizes).
VectorRun vectorRunOf(const PreviewOptions& o, const NamedTable& h, const NamedTable& v,
                      const NamedTable* ch, const NamedTable* cv, int depth,
                      const std::string& source, const std::string& sitingText,
                      std::vector<VectorPlane> planes) {
  VectorRun run;
  run.directory = o.vectors;
  run.horizontal = {h.label, h.contents, h.table};
  run.vertical = {v.label, v.contents, v.table};
  if (ch != nullptr) {
    run.chromaTables = true;
    run.chromaHorizontal = {ch->label, ch->contents, ch->table};
    run.chromaVertical = {cv->label, cv->contents, cv->table};
  }
  run.model = o.model;
  run.depth = depth;
  run.modelText = modelAt(modelText(o.model), depth);
  run.sitingText = sitingText;
  run.source = source;
  run.planes = std::move(planes);
  return run;
}

// The planes of a picture for --vectors, named by channel, at `depth`.
std::vector<VectorPlane> picturePlanes(std::vector<Plane16> planes, int outWidth, int outHeight) {
  const std::vector<std::string> names = picturePlaneNames(static_cast<int>(planes.size()));
  std::vector<VectorPlane> result;
  for (std::size_t k = 0; k < planes.size(); ++k) {
    result.push_back({names[k], std::move(planes[k]), outWidth, outHeight, ChromaSiting{}, false});
  }
  return result;
}

// The vector files' names of a stream's planes: y, cb and cr (y alone for mono).
std::vector<std::string> videoPlaneNames(ChromaForm form) {
  std::vector<std::string> names = {"y", "cb", "cr"};
  names.resize(static_cast<std::size_t>(planeCount(form)));
  return names;
}

// The vectors of the first frame taken, planes named y, cb, cr.
VectorRun videoVectorRun(const PreviewOptions& o, const std::vector<NamedTable>& tables,
                         const std::pair<NamedTable, NamedTable>& chromaTables, FirstFrame& first) {
  std::vector<VectorPlane> planes;
  const std::vector<std::string> names = videoPlaneNames(first.form);
  for (std::size_t k = 0; k < first.planes.size(); ++k) {
    const bool chroma = k > 0;
    planes.push_back({names[k], std::move(first.planes[k]),
                      chroma ? chromaWidth(first.form, first.outWidth) : first.outWidth,
                      chroma ? chromaHeight(first.form, first.outHeight) : first.outHeight,
                      chroma ? first.siting : ChromaSiting{}, chroma});
  }
  const bool own = o.chroma.any();
  return vectorRunOf(o, tables[0], o.hTable != nullptr ? tables[1] : tables[0],
                     own ? &chromaTables.first : nullptr, own ? &chromaTables.second : nullptr,
                     first.depth, first.source, first.sitingText, std::move(planes));
}

// A Y4M input to a Y4M output (".y4m", or "-"), frame by frame.
int runVideoOf(const PreviewOptions& o, OpenedInput* opened, FILE* people) {
  if (!o.frame && (o.crop || o.zoom > 1 || o.compare || measuring(o))) {
    throw UsageError{
        "--crop, --zoom, --compare, --measure, --measure-csv, --measure-svg and --kernel-csv "
        "do not go with a Y4M output"};
  }
  if (o.frame && o.plane.value_or(0) > 0 && o.compare && o.chroma.any()) {
    throw UsageError{"--compare of a chroma plane compares the tables given, not the chroma's own"};
  }
  activity = "reading the tables";
  const std::vector<NamedTable> tables =
      o.hTable != nullptr
          ? std::vector<NamedTable>{tableFromFile(o.hTable), tableFromFile(o.vTable)}
          : tablesOf(o);
  VideoRun v;
  v.input = o.input;
  v.opened = opened;
  v.output = o.output;
  v.horizontal = tables[0].table;
  v.vertical = o.hTable != nullptr ? tables[1].table : tables[0].table;
  v.tableText =
      o.hTable != nullptr ? "h " + tables[0].label + ", v " + tables[1].label : tables[0].label;
  std::pair<NamedTable, NamedTable> chromaTables;
  if (o.chroma.any()) {
    const auto& c = o.chroma;
    const bool file = c.table != nullptr;
    const bool perAxis = c.hTable != nullptr || c.vTable != nullptr;
    const bool made = c.cutOff || c.gain || c.phases;
    if (file + perAxis + made > 1 || (perAxis && (c.hTable == nullptr || c.vTable == nullptr))) {
      throw UsageError{
          "the chroma's table is one of --chroma-table, --chroma-htable with --chroma-vtable, "
          "or --chroma-cut-off, --chroma-gain and --chroma-phases"};
    }
    if (file || perAxis) {
      const NamedTable ch = tableFromFile(file ? c.table : c.hTable);
      const NamedTable cv = file ? ch : tableFromFile(c.vTable);
      v.chroma = {ch.table, cv.table, file ? ch.label : "h " + ch.label + ", v " + cv.label};
      chromaTables = {ch, cv};
    } else {
      // What the chroma options leave out comes from the luma's made table.
      if (!c.cutOff && o.cutOffs.empty()) {
        throw UsageError{
            "--chroma-gain and --chroma-phases alone take the luma's cut-off, and "
            "the luma's table is a file: give --chroma-cut-off"};
      }
      const int32_t cutOff = c.cutOff.value_or(o.cutOffs.empty() ? 0 : o.cutOffs[0]);
      const double gain = c.gain.value_or(o.gains.empty() ? 1.0 : o.gains[0]);
      const NamedTable t = madeTable(cutOff, gain, c.phases.value_or(o.phases));
      v.chroma = {t.table, t.table, t.label};
      chromaTables = {t, t};
    }
  }
  v.model = o.model;
  v.depth = o.depth;
  v.placement = o.placement;
  if (o.frames) {
    v.rangeGiven = true;
    v.firstFrame = o.frames->first;
    v.lastFrame = o.frames->second;
  }
  if (o.frame) {
    v.frame = *o.frame;
    v.plane = o.plane.value_or(0);
  }
  PictureFormat format = PictureFormat::kPng;
  if (o.frame && !pictureFormatOf(o.output, format) && deviceOutput(o.output)) {
    format = PictureFormat::kPng;
  } else if (o.frame && (!pictureFormatOf(o.output, format) || format == PictureFormat::kPpm)) {
    throw UsageError{std::string("OUTPUT '") + o.output + "' of a plane must end in .png or .pgm"};
  }
  v.outputSize = [&o](int width, int height) {
    Size out{width, height};
    if (o.size) out = *o.size;
    if (o.scale) {
      Picture shape;
      shape.width = width;
      shape.height = height;
      out = scaledSize(o, shape);
    }
    if (!pictureSizeAllowed(out.width, out.height)) {
      throw InputError{
          o.output, "the output size " + sizeText(out.width, out.height) + " is beyond the limit"};
    }
    return std::pair{out.width, out.height};
  };
  v.threads = threadCount(o);
  v.modelText = modelText(o.model);
  useThreadsForScaling(v.threads);
  activity = "scaling the video";
  FirstFrame first;
  FramePlane plane;
  if (o.vectors != nullptr) {
    v.checkHeader = [&o](const Y4mHeader& h) { checkOutputs(o, videoPlaneNames(h.form)); };
    if (!o.frame) {
      v.stageAlso = [&](OutputBatch& batch, std::string& failed) {
        activity = "writing the vectors";
        return stageVectors(videoVectorRun(o, tables, chromaTables, first), batch, failed);
      };
    }
  }
  int status = 0;
  try {
    status = runVideo(v, people, o.vectors != nullptr ? &first : nullptr, &plane);
  } catch (const VideoError& e) {
    throw InputError{e.file, e.what};
  }
  if (o.frame) {
    // The plane goes on as a gray picture does, with the chroma's own table for a chroma
    // plane that has one.
    const bool chroma = v.plane > 0;
    auto pairs = shownPairs(o, tables);
    std::string tableText = tablesLine(o, tables);
    if (chroma && v.chroma) {
      pairs = {{&v.chroma->horizontal, &v.chroma->vertical}};
      tableText = "chroma table " + v.chroma->text;
    }
    std::optional<VectorRun> vectors;
    if (o.vectors != nullptr) vectors = videoVectorRun(o, tables, chromaTables, first);
    Size written;
    MeasureResult measured = scaleAndWritePlanes(o, {plane.input}, plane.depth, plane.siting,
                                                 {plane.outWidth, plane.outHeight}, pairs, format,
                                                 written, vectors ? &*vectors : nullptr);
    status = measured.defect ? 1 : 0;
    const bool reshaped = o.crop || o.zoom > 1 || pairs.size() > 1;
    if (!o.measure.csv) {  // else standard output carries the rows alone
      std::fprintf(
          people, "%s: %s, %dx%d -> %s %s%s gray at %d bits%s; %s; model %s; %d thread%s\n",
          kProgram, plane.text.c_str(), plane.input.width, plane.input.height, o.output,
          sizeText(written.width, written.height).c_str(),
          reshaped ? (" (scaled to " + sizeText(plane.outWidth, plane.outHeight) + ")").c_str()
                   : "",
          plane.depth, reshapeText(o).c_str(), tableText.c_str(),
          modelAt(v.modelText, plane.depth).c_str(), v.threads, v.threads == 1 ? "" : "s");
      std::fputs(measured.text.c_str(), people);
    }
  }
  return status;
}

int run(const PreviewOptions& o) {
  const bool dataOnStandardOutput = checkOutputs(o);
  // With data on standard output, the lines for people go to standard error.
  FILE* const people = dataOnStandardOutput ? stderr : stdout;
  if (o.plane && !o.frame) throw UsageError{"--plane goes with --frame N"};
  if (o.frame && o.frames) throw UsageError{"--frame and --frames do not go together"};
  // The input is opened once and told apart by its first bytes, so that a pipe is read
  // as it comes.
  OpenedInput opened;
  activity = "reading the input";
  if (!o.pattern) {
    if (const std::string error = openInput(o.input, opened); !error.empty()) {
      throw InputError{o.input, error};
    }
  }
  const bool videoIn = opened.y4m;
  // A device or a FIFO named as OUTPUT takes what the input is.
  const bool videoOut = deviceOutput(o.output)
                            ? videoIn && !o.frame
                            : std::strcmp(o.output, "-") == 0 || endsWith(o.output, ".y4m");
  if (o.frame && !videoIn) throw UsageError{"--frame applies to a Y4M input"};
  if (videoIn && o.frame) {
    if (videoOut) throw UsageError{"--frame writes a PNG or PGM picture, not Y4M"};
    return runVideoOf(o, &opened, people);
  }
  if (videoOut && !videoIn && !o.pattern && !startsAsPicture(opened.head)) {
    throw InputError{o.input, opened.head.empty()
                                  ? "not a YUV4MPEG2 stream: the file is empty"
                                  : "not a YUV4MPEG2 stream (it must begin \"YUV4MPEG2 \")"};
  }
  if (videoIn != videoOut) {
    throw UsageError{videoIn ? "a Y4M input goes to a Y4M output (.y4m, or - for standard output)"
                             : "a Y4M output needs a Y4M input"};
  }
  if (videoIn) return runVideoOf(o, &opened, people);
  if (o.placement || o.frames || o.chroma.any()) {
    throw UsageError{"--chroma-siting, --frames and the chroma's table apply to a Y4M input"};
  }
  if (o.depth && *o.depth > 8) return runDeepStill(o, &opened, people);
  ReadPicture input;
  std::string label;
  activity = "reading the input";
  if (o.pattern) {
    activity = "making the pattern";
    input.picture = pictureOf(makePattern(*o.pattern, o.patternSize.width, o.patternSize.height));
    label = std::string("pattern ") + patternName(*o.pattern);
  } else {
    std::string error;
    if (!readPictureFrom(opened.fd, opened.head, input, error)) {
      throw InputError{o.input, error};
    }
    label = o.input;
  }
  const Picture& in = input.picture;
  PictureFormat format = PictureFormat::kPng;
  const int channels = outputChannels(o, in.channels(), format);
  if (o.vectors != nullptr) checkOutputs(o, picturePlaneNames(channels));

  Size out{in.width, in.height};
  if (o.size) out = *o.size;
  if (o.scale) out = scaledSize(o, in);
  if (!pictureSizeAllowed(out.width, out.height)) {
    throw InputError{o.output,
                     "the output size " + sizeText(out.width, out.height) + " is beyond the limit"};
  }
  if (o.crop &&
      (o.crop->x + o.crop->width > out.width || o.crop->y + o.crop->height > out.height)) {
    throw UsageError{"--crop reaches outside the " + sizeText(out.width, out.height) + " result"};
  }
  const Size part = o.crop ? Size{o.crop->width, o.crop->height} : out;
  activity = "reading the tables";
  const std::vector<NamedTable> tables =
      o.hTable != nullptr
          ? std::vector<NamedTable>{tableFromFile(o.hTable), tableFromFile(o.vTable)}
          : tablesOf(o);
  const std::size_t shown = o.hTable != nullptr ? 1 : tables.size();
  const int64_t finalWidth = (int64_t{part.width} * static_cast<int64_t>(shown) +
                              kSeparator * static_cast<int64_t>(shown - 1)) *
                             o.zoom;
  const int64_t finalHeight = int64_t{part.height} * o.zoom;
  if (!pictureSizeAllowed(finalWidth, finalHeight)) {
    throw InputError{o.output, "the picture to write, " + sizeText(finalWidth, finalHeight) +
                                   ", is beyond the limit"};
  }

  activity = "scaling the picture";
  const int threads = threadCount(o);
  useThreadsForScaling(threads);
  std::vector<Picture> results;
  for (std::size_t k = 0; k < shown; ++k) {
    const ScalerTable& h = tables[k].table;
    const ScalerTable& v = o.hTable != nullptr ? tables[1].table : tables[k].table;
    Picture scaled = scalePicture(in, out.width, out.height, h, v, o.model);
    scaled.planes.resize(static_cast<std::size_t>(channels));  // a PPM drops alpha
    if (o.crop) scaled = cropPicture(scaled, o.crop->x, o.crop->y, o.crop->width, o.crop->height);
    results.push_back(o.zoom > 1 ? zoomPicture(scaled, o.zoom) : std::move(scaled));
  }
  // No copy of the one picture: it is moved, as are the scaled planes above.
  const Picture picture =
      results.size() == 1 ? std::move(results[0]) : sideBySide(results, kSeparator * o.zoom, 255);
  results.clear();

  const bool measuring = o.measure.text || o.measure.csv || o.measure.svg || o.measure.kernelCsv;
  MeasureResult measured;
  if (measuring) {
    activity = "measuring";
    const ScalerTable& h = tables[0].table;
    const ScalerTable& v = o.hTable != nullptr ? tables[1].table : tables[0].table;
    measured = measureRun(in, out.width, out.height, h, v, o.model, o.measure);
  }

  std::optional<VectorRun> vectors;
  if (o.vectors != nullptr) {
    std::vector<Plane16> planes;
    for (int c = 0; c < channels; ++c) {
      const Plane& p = in.planes[static_cast<std::size_t>(c)];
      planes.push_back(
          Plane16{p.width, p.height, std::vector<uint16_t>(p.samples.begin(), p.samples.end())});
    }
    vectors = vectorRunOf(o, tables[0], o.hTable != nullptr ? tables[1] : tables[0], nullptr,
                          nullptr, 8, label + ", " + sizeText(in.width, in.height), "",
                          picturePlanes(std::move(planes), out.width, out.height));
  }
  writeOutputs(
      o,
      [&](const ByteSink& sink) { return writePicture(picture, format, o.pngCompression, sink); },
      measured, vectors ? &*vectors : nullptr);
  const int status = measured.defect ? 1 : 0;
  if (o.measure.csv) return status;  // standard output carries the rows alone

  std::string tableText;
  if (o.hTable != nullptr) {
    tableText = "h " + tables[0].label + ", v " + tables[1].label;
  } else {
    for (const NamedTable& t : tables) tableText += (tableText.empty() ? "" : "; ") + t.label;
  }
  // The size written, and the size scaled to where the crop, the zoom or the
  // side-by-side pictures make them differ.
  const bool reshaped = o.crop || o.zoom > 1 || shown > 1;
  std::fprintf(
      people, "%s: %s %dx%d %s%s -> %s %s%s%s; %s %s; model %s%s%s; %d thread%s\n", kProgram,
      label.c_str(), in.width, in.height, channelName(in.channels()),
      input.from16Bit ? " (16-bit samples rounded to 8)"
      : input.maxValue != 255
          ? (" (samples of maxval " + std::to_string(input.maxValue) + " brought to 8 bits)")
                .c_str()
          : "",
      o.output, sizeText(picture.width, picture.height).c_str(),
      reshaped ? (" (scaled to " + sizeText(out.width, out.height) + (shown > 1 ? " each)" : ")"))
                     .c_str()
               : "",
      channels < in.channels() ? " (alpha dropped for PPM)" : "",
      shown > 1 ? "tables, side by side:" : "table", tableText.c_str(), modelText(o.model).c_str(),
      o.crop ? (", crop " + std::to_string(o.crop->x) + "," + std::to_string(o.crop->y) + "," +
                std::to_string(o.crop->width) + "," + std::to_string(o.crop->height))
                   .c_str()
             : "",
      o.zoom > 1 ? (", zoom " + std::to_string(o.zoom)).c_str() : "", threads,
      threads == 1 ? "" : "s");
  std::fputs(measured.text.c_str(), people);
  return status;
}

}  // namespace

int runPreview(int argc, char* argv[]) {
  ignoreFileSizeSignal();
  // SWLUT_PORTABLE=1 forces the portable passes (the definition), e.g. to compare.
  if (const char* portable = std::getenv("SWLUT_PORTABLE");
      portable != nullptr && portable[0] == '1') {
    setVectorPassesEnabled(false);
  }
  int status = -1;
  try {
    const PreviewOptions options = parseOptions(argc, argv, status);
    if (status < 0) {
      if (options.fit != nullptr) {
        activity = "choosing the table for --fit";
        useThreadsForScaling(threadCount(options));
      }
      status = options.fit != nullptr ? runFit(options.fit, options.sharpness, options.measure.text)
                                      : run(options);
    }
  } catch (const UsageError& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", kProgram, e.message.c_str(), kProgram);
    status = 2;
  } catch (const InputError& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s: %s\n", kProgram, e.file.c_str(), e.what.c_str());
    status = 1;
  } catch (const std::bad_alloc&) {
    // Nothing has been renamed yet: the staged outputs are removed as they unwind.
    std::fflush(stdout);
    std::fprintf(stderr, "%s: out of memory (%s)\n", kProgram, activity);
    status = 1;
  }
  return finishStandardOutput(kProgram, status);
}

}  // namespace swlut
