// swlut-preview on video: a YUV4MPEG2 stream scaled frame by frame, plane by plane,
// with the chroma sited as its tag (or the user) says, at a sample depth of 8 to 16 bits.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "io/output_batch.h"
#include "io/y4m.h"
#include "scale/scaler_model.h"

namespace swlut {

// INPUT opened once, with its first bytes read (up to 10, or to its end) to tell a
// YUV4MPEG2 stream from a picture; the reader of either takes those bytes and the same
// descriptor, so a pipe or a FIFO is read once, as it comes.
struct OpenedInput {
  int fd = -1;
  bool own = false;  // not standard input
  std::string head;
  bool y4m = false;  // it begins "YUV4MPEG2 "
  OpenedInput() = default;
  OpenedInput(const OpenedInput&) = delete;
  OpenedInput& operator=(const OpenedInput&) = delete;
  ~OpenedInput();
};

// Opens `path` ("-": standard input) and reads its head. Returns "" or the message.
std::string openInput(const char* path, OpenedInput& input);

struct VideoRun {
  const char* input = nullptr;    // "-" for standard input
  OpenedInput* opened = nullptr;  // the input, its head read
  const char* output = nullptr;   // "-" for standard output
  ScalerTable horizontal;
  ScalerTable vertical;
  std::string tableText;  // for the run's line
  struct ChromaTables {
    ScalerTable horizontal;
    ScalerTable vertical;
    std::string text;
  };
  std::optional<ChromaTables> chroma;  // the chroma's own, if it has one
  ScalerModel model;
  std::optional<int> depth;                  // --depth; the stream's own by default
  std::optional<ChromaPlacement> placement;  // --chroma-siting; the tag's by default
  bool rangeGiven = false;                   // --frames A..B (or A..)
  int64_t firstFrame = 0;
  std::optional<int64_t> lastFrame;
  // The output size for an input size (the caller's --size or --scale); it throws the
  // caller's errors.
  std::function<std::pair<int, int>(int width, int height)> outputSize;
  int threads = 1;
  std::string modelText;
  // --frame N --plane P: that plane of frame N alone, for the caller to scale as a picture.
  std::optional<int64_t> frame;
  int plane = 0;  // Y, Cb, Cr
  // Called with the stream's header before any frame is read or any output staged (to
  // check the names of the outputs it implies); it throws the caller's errors.
  std::function<void(const Y4mHeader&)> checkHeader;
  // Stages the run's other outputs (the vectors) into the video's batch once the stream
  // is staged, or, for a stream to standard output, into a batch of their own once the
  // whole stream is written. Returns "" or the message, with `failed` naming the file.
  std::function<std::string(OutputBatch& batch, std::string& failed)> stageAlso;
};

// A bad stream or a failed write: the file (or "-") and what went wrong.
struct VideoError {
  std::string file;
  std::string what;
};

// The first frame written, for the vectors of a testbench: its planes at the model's
// depth, before scaling, and how each was scaled.
struct FirstFrame {
  bool present = false;
  std::vector<Plane16> planes;
  int depth = 8;
  int outWidth = 0;
  int outHeight = 0;
  ChromaForm form = ChromaForm::k420;
  ChromaSiting siting;
  std::string source;      // "in.y4m frame 0, 64x48 C420p10"
  std::string sitingText;  // "" for 4:4:4 and mono
};

// With --frame: the plane of that frame at the model's depth, before scaling, and how it
// is scaled (its own output size, and a chroma plane's siting).
struct FramePlane {
  Plane16 input;
  int depth = 8;
  int outWidth = 0;
  int outHeight = 0;
  ChromaSiting siting;
  std::string text;  // "in.y4m frame 2, plane cb"
};

// Runs it; throws VideoError. Returns the exit status (0). The run's line goes to
// `people`. With `first`, the first frame written is kept there. With --frame nothing
// is written: the plane is taken into `plane`, which must be given.
int runVideo(const VideoRun& run, std::FILE* people, FirstFrame* first = nullptr,
             FramePlane* plane = nullptr);

// The model's line with the depth of the samples between the passes.
std::string modelAt(std::string text, int depth);

}  // namespace swlut
