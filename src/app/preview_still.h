// A still picture through swlut-preview, stage by stage in the order its samples flow:
//
//   source    an 8-bit picture, a deep one, a pattern, or one plane of a video frame,
//             as planes of bytes or of 16-bit samples at the model's depth (StillSource)
//   plan      the output's format and channels, the output size, the crop, the tables
//             and the limits, in that order: every usage error before any table file is
//             read (planStill)
//   scale     each channel through each pair of tables, its rows in bands on the
//             threads (scaleStill)
//   compose   crop, zoom and join, a band of rows at a time (composeBand)
//   measure   the figures of the first pair, if asked (measureRun)
//   outputs   one batch: the picture, encoded as its bands are composed (encodeBands),
//             the measurements' files and the vectors (writeStillOutputs)
//
// A run of one table, no zoom and nothing measured streams: each band is scaled just
// before it is encoded (StreamedBands), and a source read as it comes (a PNG decoded
// row by row on its own thread) is waited for a band at a time.
//   line      what the run did, for people (stillRunLine)
//
// Each stage is written once for both sample types; what differs between the kinds of
// still (how the line names the input, where its crop and zoom go) is a parameter.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/preview_options.h"
#include "app/preview_plan.h"
#include "app/preview_vectors.h"
#include "scale/scaler_model.h"

namespace swlut {

// How the run's line differs between the kinds of still.
struct RunLineStyle {
  std::string input;               // what came in, before " -> "
  std::string depthText;           // after the size written: "", " at 10 bits", " gray at 10 bits"
  bool each = false;               // "(scaled to WxH each)" beside side-by-side pictures
  bool reshapeAfterDepth = false;  // ", crop .., zoom N" after the depth (a frame's plane),
                                   // else after the model
};

template <typename T>
struct StillSource {
  std::vector<BasicPlane<T>> planes;  // the channels, at `depth`
  int depth = 8;
  ChromaSiting siting;      // a chroma plane's; none for a picture
  std::string label;        // the input as the vectors' README names it
  RunLineStyle line;        // and as the run's line does
  std::optional<Size> out;  // the size it is scaled to, where the source decides it
  bool zonePlate = false;   // the zone plate pattern, as the aliasing measure makes it
  // A source whose rows come in as the picture is scaled (a PNG decoded row by row): its
  // planes are filled by decode(arrived, error) on a thread of its own, which tells
  // arrived(rows) as rows come in; "" or false for a file that fails.
  std::function<bool(const std::function<bool(int rows)>& arrived, std::string& error)> decode;
  int width() const { return planes.front().width; }
  int height() const { return planes.front().height; }
};

// What a plane of a video frame brings: its picture format (decided with the input's
// kind), whether it is a chroma plane (scaled by the chroma's own tables, if it has
// some), and its vectors (the whole first frame's, made once the tables are read).
struct StillPlan;
struct StillGiven {
  std::optional<PictureFormat> format;
  bool chromaPlane = false;
  std::function<VectorRun(const StillPlan&)> vectors;
};

struct StillPlan {
  PictureFormat format = PictureFormat::kPng;
  int channels = 1;  // the channels written (a PPM drops alpha)
  Size out;          // each table's result
  Size part;         // after the crop
  Size written;      // the picture written: the parts side by side, zoomed
  // The run's tables in the order given, then, for a frame's plane, the chroma's own
  // (horizontal, vertical) from `chroma` on.
  std::vector<NamedTable> tables;
  std::optional<std::size_t> chroma;
  std::vector<TablePair> pairs;  // the pictures shown, side by side
  std::string tablesText;
  int threads = 1;
};

// Whether a still streams: one table (or one pair of --htable and --vtable), no zoom and
// nothing measured. No result is then held whole: each band of the picture to write is
// scaled into buffers of a band, on the threads, and encoded before the next is scaled,
// so the output's planes are never allocated, zero-filled or faulted in whole, and the
// memory a band takes is touched by the thread that scales it.
bool streamsBands(const PreviewOptions& o);

// The plan of a still of `channels` channels, WIDTH x HEIGHT, in the order of its checks.
StillPlan planStill(const PreviewOptions& o, int width, int height, int channels,
                    const std::optional<Size>& out, const StillGiven& given);

// A still through the stages after its source; returns the exit status. The run's line
// goes to `people`.
template <typename T>
int runStill(const PreviewOptions& o, const StillSource<T>& source, const StillGiven& given,
             std::FILE* people);

// --vectors: the tables and the planes (at the model's depth, with their output sizes).
VectorRun vectorRunOf(const PreviewOptions& o, const NamedTable& h, const NamedTable& v,
                      const NamedTable* ch, const NamedTable* cv, int depth,
                      const std::string& source, const std::string& sitingText,
                      std::vector<VectorPlane> planes);

}  // namespace swlut
