// YUV4MPEG2 streams, as video tools pipe raw frames to each other: a header line of
// "YUV4MPEG2 " and parameters (W width, H height, F rate, I interlacing, A sample
// aspect, C chroma form and depth, X extensions), then frames, each a line "FRAME"
// with optional parameters and the planes Y, Cb, Cr (Y alone for mono), row by row:
// bytes at 8 bits, 16-bit little-endian words above. Every stream is untrusted: its
// sizes are checked against the picture limits before anything is allocated, and every
// deep sample against its depth.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "io/replace_file.h"
#include "scale/scaler_model.h"

namespace swlut {

enum class ChromaForm { k420, k422, k444, kMono };

// The longest header line the reader takes, "\n" excluded: a header written must fit.
inline constexpr std::size_t kMaxY4mHeaderLine = 64 * 1024;

// Where 4:2:0 chroma sits: centred between the luma samples on both axes, cosited
// horizontally (left, as MPEG-2 and most H.264 and HEVC video), or cosited on both axes
// (top-left). 4:2:2 chroma is cosited horizontally.
enum class ChromaPlacement { kCentre, kLeft, kTopLeft };

struct Y4mHeader {
  int width = 0;
  int height = 0;
  ChromaForm form = ChromaForm::k420;
  int depth = 8;
  std::string tag;  // the C tag as given, "" when the stream has none (420jpeg)
  // The siting the tag names, if it names one (the 4:2:0 pNN tags do not).
  std::optional<ChromaPlacement> placement;
  std::optional<std::string> rate;      // F's value, "30000:1001"
  std::optional<std::string> aspect;    // A's value, "1:1"
  std::vector<std::string> extensions;  // the X parameters in order, "X" included
};

struct Y4mFrame {
  std::string parameters;  // after "FRAME", without the leading space
  std::vector<Plane16> planes;
  std::vector<Plane> bytes;  // instead, an 8-bit stream's planes read as bytes
};

// The chroma plane sizes of a form: ceil(W/2) or ceil(H/2) on a subsampled axis.
int chromaWidth(ChromaForm form, int width);
int chromaHeight(ChromaForm form, int height);
int planeCount(ChromaForm form);

// Fills `buffer` with up to `length` bytes and returns how many (0 at the end), or -1
// with errno set.
using ByteSource = std::function<long(char* buffer, std::size_t length)>;

// What `fd` holds, read as it comes (a read interrupted by a signal is tried again).
ByteSource descriptorSource(int fd);

class Y4mReader {
 public:
  explicit Y4mReader(ByteSource source) : source_(std::move(source)) {}
  // The header, or false with `error` set.
  bool readHeader(Y4mHeader& header, std::string& error);
  enum class Next { kFrame, kEnd, kError };
  // The next frame into `frame` (its planes reused), the end of the stream, or an error
  // with `error` set. `frameNumber` counts from 0 for the messages. With `asBytes`, an
  // 8-bit stream's planes go to `frame.bytes` as they are, never widened.
  Next readFrame(const Y4mHeader& header, Y4mFrame& frame, std::string& error,
                 bool asBytes = false);
  // Skips the next frame's samples (with its header checked), as readFrame would read
  // them, without converting them.
  Next skipFrame(const Y4mHeader& header, std::string& error);

 private:
  bool readLine(std::string& line, std::size_t limit, bool& ended, std::string& error);
  bool readExactly(char* data, std::size_t length, std::size_t& got, std::string& error);
  // A plane's `count` samples of `bytes` bytes into `p`; `got` counts the bytes read.
  bool readPlane(Plane16& p, std::size_t count, std::size_t bytes, std::size_t& got,
                 std::string& error);
  bool readPlane(Plane& p, std::size_t count, std::size_t& got, std::string& error);
  Next frameHeader(Y4mFrame* frame, std::string& error);
  ByteSource source_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool atEnd_ = false;
  int64_t frames_ = 0;
  std::vector<char> piece_;  // a piece of a plane on its way in
};

// The stream header line, "\n" included.
std::string formatY4mHeader(const Y4mHeader& header);

// The C tag of a form at a depth: "420p10", "mono12"; at 8 bits `tag420` for 4:2:0.
std::string chromaTag(ChromaForm form, int depth, const std::string& tag420);

// A frame's bytes at `depth` to `sink`. Returns 0 or the sink's errno.
int writeY4mFrame(const Y4mFrame& frame, int depth, const ByteSink& sink);

// The same in pieces: the "FRAME" line with its parameters, then any run of a plane's
// samples (bytes at 8 bits, little-endian words above), in the stream's order.
int writeY4mFrameHeader(const std::string& parameters, const ByteSink& sink);
int writeY4mSamples(const uint16_t* samples, std::size_t count, int depth, const ByteSink& sink);
int writeY4mSamples(const uint8_t* samples, std::size_t count, int depth, const ByteSink& sink);

// The supported C tags, for messages.
const char* supportedChromaTags();

}  // namespace swlut
