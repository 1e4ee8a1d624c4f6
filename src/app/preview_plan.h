// The plan of a swlut-preview run, shared by the still and the video runs: the checks
// that need the input's kind, the outputs checked against each other and the inputs,
// the output size, and the tables, read from their files or made.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/preview_options.h"
#include "io/image_file.h"
#include "lut/sw_lut.h"
#include "scale/scaler_model.h"

namespace swlut {

inline constexpr const char* kPreviewProgram = "swlut-preview";

// A bad input file or an output that cannot be written: the file and what went wrong.
struct InputError {
  std::string file;
  std::string what;
};

// What the run is doing, for the message when memory runs out.
extern const char* activity;

// The end of a run that succeeded, its outputs committed and its lines printed: standard
// output flushed and checked, and the process ended with the status, its big buffers
// left to die with it rather than freed one by one. Under a sanitizer, which checks
// what is freed, it only returns the status.
int endOfRun(int status);

std::string sizeText(int64_t width, int64_t height);
bool endsWith(const char* text, const char* end);
const char* channelName(int channels);
int threadCount(const PreviewOptions& o);

// ---- the input's kind ---------------------------------------------------------------

// Whether OUTPUT is an existing character device or FIFO: it takes what the input is
// (Y4M for a stream; a PNG for a picture, unless its name says PGM or PPM).
bool deviceOutput(const char* output);

// What the input's first bytes make of the run.
struct RunKind {
  bool video = false;  // a Y4M input to a Y4M output
  bool frame = false;  // --frame: one plane of a Y4M input, as a picture
  PictureFormat planeFormat = PictureFormat::kPng;  // the picture of --frame
};

// Every check that needs to know whether the input is a Y4M stream (`y4m`) or a
// picture (or --pattern), before any table is read. Throws UsageError, or InputError for
// a picture given where a stream must be.
RunKind checkForInput(const PreviewOptions& o, bool y4m, const std::string& head);

// ---- the outputs ----------------------------------------------------------------------

// The outputs the run names, checked against each other and the inputs before
// anything is read or computed: the vectors' tables and README with the rest, and, once
// the input's header gives its planes (`planeNames`), before any sample is read or any
// output staged, the plane files too. Returns whether standard output carries data.
bool checkOutputs(const PreviewOptions& o, const std::vector<std::string>& planeNames = {});

// The vector files' names of a picture's planes by channel: y and a for gray (and gray +
// alpha), r, g, b and a for colour.
std::vector<std::string> picturePlaneNames(int channels);

// The output format of a picture and the channels it keeps; a pairing it cannot hold is
// a usage error.
int outputChannels(const PreviewOptions& o, int inputChannels, PictureFormat& format);

// The size each table scales WIDTH x HEIGHT to (--size, --scale, or the same), within
// the limits.
Size outputSizeFor(const PreviewOptions& o, int width, int height);

// ---- the tables -------------------------------------------------------------------------

struct NamedTable {
  std::string label;
  ScalerTable table;
  SwLutContents contents;
};

NamedTable tableFromFile(const char* path);
NamedTable madeTable(int32_t cutOff, double gain, PhaseCount phases);

// The run's tables in the order given: --htable and --vtable, or the files as named and
// then the made ones.
std::vector<NamedTable> readTables(const PreviewOptions& o);

// The chroma's own tables, when the options give it some: files, or made, what the
// chroma options leave out taken from the luma's made table.
std::optional<std::pair<NamedTable, NamedTable>> chromaTablesOf(const PreviewOptions& o);
// The chroma's tables as the run's line names them ("X", or "h X, v Y").
std::string chromaText(const PreviewOptions& o, const NamedTable& h, const NamedTable& v);

// A pair of tables, horizontal and vertical.
using TablePair = std::pair<const ScalerTable*, const ScalerTable*>;

// The tables as the run's line names them ("table X", "tables, side by side: X; Y",
// "table h X, v Y").
std::string tablesLine(const PreviewOptions& o, const std::vector<NamedTable>& tables);

// The model as the run's line names it, at the depth between the passes.
std::string modelText(const ScalerModel& m, int depth = 8);

// ", crop x,y,w,h" and ", zoom N" for the run's line, as they apply.
std::string reshapeText(const PreviewOptions& o);

}  // namespace swlut
