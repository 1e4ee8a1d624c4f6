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
#include "app/preview_options.h"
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
constexpr int kSeparator = 2;  // columns between the pictures of --compare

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
  if (videoOut && !videoIn && !o.pattern && !beginsAsPicture(opened.head)) {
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
