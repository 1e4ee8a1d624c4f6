/*
 * Turns the parsed options into the decisions a run rests on: its kind, its outputs, the output's
 * size and channels, the coefficient tables, and the text that describes them. checkForInput sets
 * the options against what the input turned out to be. checkOutputs then needs the plane names,
 * which picturePlaneNames derives from a channel count. A bad combination of options leaves as
 * UsageError and bad data or an impossible size as InputError, so callers get either a usable
 * answer or an exception. Apart from the global activity text, results travel by return value or
 * reference parameter.
 */
#include "app/preview_plan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/long_options.h"
#include "app/preview_vectors.h"
#include "io/output_batch.h"
#include "io/sw_lut_file.h"
#include "swlut.h"
#include "threads/band_runner.h"

namespace swlut {

// A bare pointer that owns nothing, so whatever is assigned must outlive its use; string literals
// do. readTables moves it on before its first file is opened.
const char* activity = "reading the options";

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// The test is nested because a compiler without __has_feature could not parse the call if both
// stood in a single #if.
#define SWLUT_UNDER_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SWLUT_UNDER_SANITIZER 1
#endif

// _exit skips static destructors, atexit handlers and stdio flushing, so finishStandardOutput has
// to run first, and its result becomes the exit status. Under a sanitizer the status is returned
// instead, which lets the normal exit and the checks hooked to it take place.
int endOfRun(int status) {
#ifdef SWLUT_UNDER_SANITIZER
  return status;
#else
  _exit(finishStandardOutput(kPreviewProgram, status));
#endif
}

std::string sizeText(int64_t width, int64_t height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

bool endsWith(const char* text, const char* end) {
  const std::size_t n = std::strlen(text);
  const std::size_t m = std::strlen(end);
  // The length test comes first: without it a text shorter than the ending would make the pointer
  // start before the string. The match is case-sensitive, so "A.Y4M" does not end with ".y4m".
  return n >= m && std::strcmp(text + n - m, end) == 0;
}

// Valid for 1 to 4 channels only; the count less one is the index and is not checked.
const char* channelName(int channels) {
  static const char* kNames[] = {"gray", "gray+alpha", "RGB", "RGBA"};
  return kNames[channels - 1];
}

int threadCount(const PreviewOptions& o) {
  return o.threads > 0 ? o.threads : defaultThreadCount();
}

// ---- the input's kind ---------------------------------------------------------------

bool deviceOutput(const char* output) {
  struct stat st {};
  // stat follows symbolic links, so a link to a device counts as one. A path that does not exist
  // yet fails stat and is treated as an ordinary file name.
  return std::strcmp(output, "-") != 0 && stat(output, &st) == 0 &&
         (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode));
}

// Decides between a single frame's plane, a video and a plain picture, in that order. The --frame
// branch returns early, so the later tests can assume no frame was asked for.
RunKind checkForInput(const PreviewOptions& o, bool y4m, const std::string& head) {
  // A device or a FIFO named as OUTPUT takes what the input is.
  const bool videoOut = deviceOutput(o.output)
                            ? y4m && !o.frame
                            : std::strcmp(o.output, "-") == 0 || endsWith(o.output, ".y4m");
  if (o.frame && !y4m) throw UsageError{"--frame applies to a Y4M input"};
  RunKind kind;
  if (o.frame) {
    if (videoOut) throw UsageError{"--frame writes a PNG or PGM picture, not Y4M"};
    if (o.plane.value_or(0) > 0 && o.compare && o.chroma.any()) {
      throw UsageError{
          "--compare of a chroma plane compares the tables given, not the chroma's own"};
    }
    // pictureFormatOf fills in planeFormat when it knows the ending. Only a device or FIFO may go
    // without a known ending, and it then gets PNG.
    if (!pictureFormatOf(o.output, kind.planeFormat)) {
      if (!deviceOutput(o.output)) {
        throw UsageError{std::string("OUTPUT '") + o.output +
                         "' of a plane must end in .png or .pgm"};
      }
      kind.planeFormat = PictureFormat::kPng;
    } else if (kind.planeFormat == PictureFormat::kPpm) {
      throw UsageError{std::string("OUTPUT '") + o.output +
                       "' of a plane must end in .png or .pgm"};
    }
    kind.frame = true;
    return kind;
  }
  // Comes before the mismatch test below, so that an empty or unrecognised input is reported as
  // bad data and not as a wrong choice of output. A pattern run is exempt.
  if (videoOut && !y4m && !o.pattern && !beginsAsPicture(head)) {
    throw InputError{o.input, head.empty()
                                  ? "not a YUV4MPEG2 stream: the file is empty"
                                  : "not a YUV4MPEG2 stream (it must begin \"YUV4MPEG2 \")"};
  }
  // A device or FIFO cannot fail here: with no --frame, videoOut was set equal to y4m for it.
  if (y4m != videoOut) {
    throw UsageError{y4m ? "a Y4M input goes to a Y4M output (.y4m, or - for standard output)"
                         : "a Y4M output needs a Y4M input"};
  }
  if (y4m) {
    if (o.crop || o.zoom > 1 || o.compare || measuring(o)) {
      throw UsageError{
          "--crop, --zoom, --compare, --measure, --measure-csv, --measure-svg and --kernel-csv "
          "do not go with a Y4M output"};
    }
    kind.video = true;
    return kind;
  }
  if (o.placement || o.frames || o.chroma.any()) {
    throw UsageError{"--chroma-siting, --frames and the chroma's table apply to a Y4M input"};
  }
  return kind;
}

// ---- the outputs ----------------------------------------------------------------------

bool checkOutputs(const PreviewOptions& o, const std::vector<std::string>& planeNames) {
  std::vector<NamedOutput> outputs = {{"OUTPUT", o.output}};
  if (o.measure.svg != nullptr) outputs.push_back({"--measure-svg", o.measure.svg});
  if (o.measure.kernelCsv != nullptr) outputs.push_back({"--kernel-csv", o.measure.kernelCsv});
  std::vector<std::string> claimants;
  // The CSV has no path to compare with "-"; asking for it is itself a claim on standard output.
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
    // Only an existing path that is not a directory is refused; a missing one passes.
    if (stat(o.vectors, &st) == 0 && !S_ISDIR(st.st_mode)) {
      throw UsageError{std::string("--vectors '") + o.vectors + "' is not a directory"};
    }
    std::vector<std::string> names = vectorTableFiles(o.chroma.any());
    for (std::string& n : vectorPlaneFiles(planeNames)) names.push_back(std::move(n));
    for (const std::string& n : names) vectorPaths.push_back(std::string(o.vectors) + "/" + n);
  }
  // The c_str() pointers are taken only once vectorPaths is complete, since growing the vector
  // could move the strings and leave them dangling. It must also stay unchanged until
  // outputConflict has returned.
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

std::vector<std::string> picturePlaneNames(int channels) {
  static const char* kGray[] = {"y", "a"};
  static const char* kColour[] = {"r", "g", "b", "a"};
  std::vector<std::string> names;
  // One or two channels read as gray, more as colour: 2 gives y, a and 4 gives r, g, b, a. More
  // than 4 would run past the array.
  for (int k = 0; k < channels; ++k) names.emplace_back(channels <= 2 ? kGray[k] : kColour[k]);
  return names;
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
  // A PPM output drops the alpha of an RGBA input, 4 channels becoming 3; other formats keep the
  // input's count.
  return format == PictureFormat::kPpm ? 3 : inputChannels;
}

// --scale overrides --size if both are set, and with neither the given size stands. For example, a
// width of 101 at scale 0.5 gives floor(50.5 + 0.5) = 51.
Size outputSizeFor(const PreviewOptions& o, int width, int height) {
  Size out{width, height};
  if (o.size) out = *o.size;
  if (o.scale) {
    // Each side rounded, halves up, and at least 1; a side beyond the limit is refused,
    // not clamped.
    const double w = std::max(1.0, std::floor(width * *o.scale + 0.5));
    const double h = std::max(1.0, std::floor(height * *o.scale + 0.5));
    // Compared while still double, because converting a value too large for int is undefined.
    if (w > kMaxPictureSide || h > kMaxPictureSide) {
      // The message leaves the size out when a side reaches 1e9, which keeps the int64_t
      // conversion within range.
      const std::string size =
          w < 1e9 && h < 1e9 ? " of " + sizeText(static_cast<int64_t>(w), static_cast<int64_t>(h))
                             : std::string();
      throw InputError{o.output, "--scale " + o.scaleText + " gives an output" + size +
                                     " beyond the limit of " + std::to_string(kMaxPictureSide) +
                                     " a side"};
    }
    out = {static_cast<int>(w), static_cast<int>(h)};
  }
  if (!pictureSizeAllowed(out.width, out.height)) {
    throw InputError{o.output,
                     "the output size " + sizeText(out.width, out.height) + " is beyond the limit"};
  }
  return out;
}

// ---- the tables -------------------------------------------------------------------------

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
  // If "_SWLUT" is absent, find gives npos and substr keeps the whole name.
  label = "made " + label.substr(0, label.find("_SWLUT")) + " (" +
          std::to_string(entryCount(phases)) + " phases)";
  SwLutTables built;
  buildSwLut(cutOff, gain, built);
  // buildSwLut is not told the phase count; it is only recorded beside the entries, whereas
  // makeScalerTable receives it directly.
  return {label, makeScalerTable(cutOff, gain, phases), SwLutContents{phases, built.entries}};
}

std::vector<NamedTable> readTables(const PreviewOptions& o) {
  activity = "reading the tables";
  // A horizontal and vertical pair comes back in that order and excludes the other tables. hTable
  // must therefore come with vTable, which is not tested here.
  if (o.hTable != nullptr) return {tableFromFile(o.hTable), tableFromFile(o.vTable)};
  std::vector<NamedTable> tables;
  for (const char* file : o.tableFiles) tables.push_back(tableFromFile(file));
  const std::vector<double> gains = o.gains.empty() ? std::vector<double>{1.0} : o.gains;
  // Files come first, then each cut-off with every gain: cut-offs 0 and 2 with gains 1 and 0.5
  // give (0, 1), (0, 0.5), (2, 1), (2, 0.5). Gains without a cut-off add nothing.
  for (const int32_t cutOff : o.cutOffs) {
    for (const double gain : gains) tables.push_back(madeTable(cutOff, gain, o.phases));
  }
  return tables;
}

std::optional<std::pair<NamedTable, NamedTable>> chromaTablesOf(const PreviewOptions& o) {
  const auto& c = o.chroma;
  if (!c.any()) return std::nullopt;
  if (c.table != nullptr || c.hTable != nullptr) {
    const NamedTable ch = tableFromFile(c.table != nullptr ? c.table : c.hTable);
    return std::pair{ch, c.table != nullptr ? ch : tableFromFile(c.vTable)};
  }
  // Whatever the chroma options leave out comes from the first main cut-off or gain, then from 0
  // and 1.0. With main cut-off 3 and a chroma gain of 0.5, the table is made from 3 and 0.5.
  const int32_t cutOff = c.cutOff.value_or(o.cutOffs.empty() ? 0 : o.cutOffs[0]);
  const double gain = c.gain.value_or(o.gains.empty() ? 1.0 : o.gains[0]);
  const NamedTable t = madeTable(cutOff, gain, c.phases.value_or(o.phases));
  return std::pair{t, t};
}

std::string chromaText(const PreviewOptions& o, const NamedTable& h, const NamedTable& v) {
  // Without a separate pair both directions share one table, so h's label speaks for both.
  return o.chroma.hTable != nullptr ? "h " + h.label + ", v " + v.label : h.label;
}

std::string tablesLine(const PreviewOptions& o, const std::vector<NamedTable>& tables) {
  // The pair also holds two tables, but they serve one picture, so it must be handled before the
  // side-by-side wording.
  if (o.hTable != nullptr) return "table h " + tables[0].label + ", v " + tables[1].label;
  std::string text;
  for (const NamedTable& t : tables) text += (text.empty() ? "" : "; ") + t.label;
  return (tables.size() > 1 ? "tables, side by side: " : "table ") + text;
}

std::string modelText(const ScalerModel& m, int depth) {
  // Both arrays are indexed by enumerator value, so their order must follow the enums in
  // ScalerModel. The depth shows only when the precision is not full.
  static const char* kMappings[] = {"centre", "corner", "end"};
  static const char* kRoundings[] = {"nearest", "floor", "pair-floor"};
  return std::string(kMappings[static_cast<int>(m.mapping)]) + ", " +
         kRoundings[static_cast<int>(m.rounding)] + ", " +
         (m.precision == Precision::kFull ? "full precision" : std::to_string(depth) + "-bit") +
         " between passes, " + (m.order == PassOrder::kHorizontalFirst ? "H then V" : "V then H") +
         ", edges " + (m.edges == EdgeMode::kZero ? "zero" : "replicate");
}

// Each part starts with a comma so it can be appended to a line, as in ", crop 10,20,64,48, zoom
// 2"; with no crop and zoom 1 the result is empty.
std::string reshapeText(const PreviewOptions& o) {
  std::string text;
  if (o.crop) {
    text += ", crop " + std::to_string(o.crop->x) + "," + std::to_string(o.crop->y) + "," +
            std::to_string(o.crop->width) + "," + std::to_string(o.crop->height);
  }
  if (o.zoom > 1) text += ", zoom " + std::to_string(o.zoom);
  return text;
}

}  // namespace swlut
