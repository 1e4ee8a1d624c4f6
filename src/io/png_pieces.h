// A PNG written in pieces, so that every thread filters and deflates a part of it.
//
// The rows are cut into pieces of a fixed number of rows (about 128 KiB of filtered
// bytes; the count depends on the width alone, never on the threads). Each piece is
// filtered and deflated on its own, as raw deflate: every piece but the last ends in a
// sync flush (an empty stored block, so the next piece starts on a byte), the last in
// Z_FINISH, and each piece after the first is primed with the 32 KiB of filtered rows
// before it, so that its matches reach back as one stream's would. Joined behind a zlib
// header and followed by the Adler-32 of all the filtered rows (combined from the
// pieces' own with adler32_combine), they are one valid zlib stream; each piece goes
// out as an IDAT chunk of its own, in order. The bytes are the same for any number of
// threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "io/replace_file.h"

namespace swlut {

class PngPieces {
 public:
  // `bitDepth` 8 or 16; `level` zlib's 0..9. The signature and the header go to the sink
  // at once.
  PngPieces(int width, int height, int channels, int bitDepth, int level, const ByteSink& sink);
  PngPieces(const PngPieces&) = delete;
  PngPieces& operator=(const PngPieces&) = delete;

  // Where the next row's bytes go (interleaved; two bytes a sample at 16 bits, most
  // significant first), then `rowDone` once they are there. Returns 0, the sink's errno,
  // or EIO when zlib fails; after a failure every call returns it again.
  uint8_t* nextRow() { return raw_.data() + rowBytes_ * static_cast<std::size_t>(held_); }
  int rowDone();
  // After the last row: the rest, the checksum and the end of the file.
  int finish();

  // The filter the rows get at a level: none when nothing is compressed; Up at the
  // fast levels, where it makes about as small a file as choosing per row at a fraction
  // of the time; the per-row choice (the least sum of the bytes as signed) above.
  enum class Filter { kNone, kUp, kChoose };
  static Filter filterFor(int level) {
    return level == 0 ? Filter::kNone : level <= 3 ? Filter::kUp : Filter::kChoose;
  }

 private:
  int encodeHeld(bool last);
  int chunk(const char type[4], const std::string& data);

  std::size_t rowBytes_;
  std::size_t pixelBytes_;
  int height_;
  int level_;
  const ByteSink* sink_;
  int strategy_;
  int pieceRows_;
  int batchRows_;
  std::vector<uint8_t> raw_;       // the rows held, as given
  std::vector<uint8_t> filtered_;  // and filtered, a filter byte before each
  std::vector<uint8_t> above_;     // the row before the first held (zeros above the first)
  std::vector<uint8_t> window_;    // the last 32 KiB filtered before the first held
  int held_ = 0;
  int done_ = 0;       // rows encoded
  bool first_ = true;  // no piece written yet: the zlib header goes first
  unsigned long adler_ = 1;
  int error_ = 0;
};

}  // namespace swlut
