// libFuzzer target for the YUV4MPEG2 reader. Besides not crashing or leaking, a stream
// it accepts must have frames of the sizes its header gives, with every sample within
// its depth, and must read back the same after being written again.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "io/y4m.h"

namespace {

// The returned source keeps references to both arguments, so they must outlive the reader, and
// each reader needs a cursor of its own. Once `at` reaches the end, n is 0 and the source returns
// 0.
swlut::ByteSource sourceOf(const std::string& bytes, std::size_t& at) {
  return [&bytes, &at](char* data, std::size_t length) -> long {
    const std::size_t n = std::min(length, bytes.size() - at);
    std::memcpy(data, bytes.data() + at, n);
    at += n;
    return static_cast<long>(n);
  };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace swlut;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::size_t at = 0;
  Y4mReader reader(sourceOf(bytes, at));
  Y4mHeader header;
  std::string error;
  if (!reader.readHeader(header, error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  Y4mHeader out = header;
  // The read-back below compares form and depth but not the tag, so filling in an absent tag does
  // not count as a difference.
  if (out.tag.empty()) out.tag = "420jpeg";
  std::string written = formatY4mHeader(out);
  // The largest sample the depth allows: 8 bits give 255, 10 bits give 1023.
  const uint32_t top = (uint32_t{1} << header.depth) - 1;
  std::vector<Y4mFrame> frames;
  // At most four frames are read, which bounds the work on a long input. An end or an error leaves
  // the loop, and the frames read before it still go through the checks below.
  for (int k = 0; k < 4; ++k) {
    Y4mFrame frame;
    const Y4mReader::Next next = reader.readFrame(header, frame, error);
    if (next == Y4mReader::Next::kError && error.empty()) std::abort();
    if (next != Y4mReader::Next::kFrame) break;
    if (static_cast<int>(frame.planes.size()) != planeCount(header.form)) std::abort();
    for (std::size_t p = 0; p < frame.planes.size(); ++p) {
      const Plane16& plane = frame.planes[p];
      const int w = p == 0 ? header.width : chromaWidth(header.form, header.width);
      const int h = p == 0 ? header.height : chromaHeight(header.form, header.height);
      if (plane.width != w || plane.height != h) std::abort();
      for (const uint16_t v : plane.samples) {
        if (v > top) std::abort();
      }
    }
    // Has to come before the frame is moved into `frames`, since its planes cannot be relied on
    // after that.
    writeY4mFrame(frame, header.depth, [&](const char* d, std::size_t n) {
      written.append(d, n);
      return 0;
    });
    frames.push_back(std::move(frame));
  }
  // Read as bytes, an 8-bit stream gives the same frames, and the same end or error.
  if (header.depth == 8) {
    std::size_t from = 0;
    Y4mReader asBytes(sourceOf(bytes, from));
    Y4mHeader same;
    std::string why;
    if (!asBytes.readHeader(same, why)) std::abort();
    std::size_t k = 0;
    for (; k < 4; ++k) {
      Y4mFrame frame;
      const Y4mReader::Next next = asBytes.readFrame(same, frame, why, true);
      if (next != Y4mReader::Next::kFrame) {
        // `error` still tells how the first pass ended: this check takes it as empty unless that
        // pass failed. If it failed after two frames, this pass must fail at k = 2 with the same
        // words.
        if (k != frames.size() || (next == Y4mReader::Next::kError) != !error.empty() ||
            (next == Y4mReader::Next::kError && why != error)) {
          std::abort();
        }
        break;
      }
      if (k >= frames.size() || frame.parameters != frames[k].parameters) std::abort();
      for (std::size_t p = 0; p < frame.bytes.size(); ++p) {
        const auto& wide = frames[k].planes[p].samples;
        const auto& narrow = frame.bytes[p].samples;
        // The four-iterator form also fails on unequal lengths, and it compares 16-bit samples
        // with 8-bit ones by value.
        if (!std::equal(wide.begin(), wide.end(), narrow.begin(), narrow.end())) std::abort();
      }
    }
  }
  std::size_t back = 0;
  Y4mReader again(sourceOf(written, back));
  Y4mHeader header2;
  // This reuses `error`, so it has to follow the byte pass, which needs the first pass's message.
  if (!again.readHeader(header2, error)) std::abort();
  if (header2.width != header.width || header2.height != header.height ||
      header2.form != header.form || header2.depth != header.depth ||
      header2.extensions != header.extensions) {
    std::abort();
  }
  for (const Y4mFrame& frame : frames) {
    Y4mFrame read;
    if (again.readFrame(header2, read, error) != Y4mReader::Next::kFrame) std::abort();
    if (read.parameters != frame.parameters) std::abort();
    for (std::size_t p = 0; p < frame.planes.size(); ++p) {
      if (read.planes[p].samples != frame.planes[p].samples) std::abort();
    }
  }
  return 0;
}
