#include "io/png_pieces.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "scale/scaler_model.h"

namespace swlut {

namespace {

constexpr std::size_t kPieceBytes = std::size_t{128} << 10;
constexpr std::size_t kWindow = std::size_t{32} << 10;  // deflate's reach back

void putWord(std::string& to, uint32_t v) {
  to.push_back(static_cast<char>(v >> 24));
  to.push_back(static_cast<char>((v >> 16) & 0xFF));
  to.push_back(static_cast<char>((v >> 8) & 0xFF));
  to.push_back(static_cast<char>(v & 0xFF));
}

uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a);
  const int pb = std::abs(p - b);
  const int pc = std::abs(p - c);
  return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Row `row` (with `above`, the unfiltered row before it) by filter type `type` into
// `out`, its type byte first.
void filterBy(int type, const uint8_t* row, const uint8_t* above, std::size_t n, std::size_t bpp,
              uint8_t* out) {
  out[0] = static_cast<uint8_t>(type);
  uint8_t* to = out + 1;
  switch (type) {
    case 0:
      std::memcpy(to, row, n);
      return;
    case 1:
      for (std::size_t i = 0; i < n; ++i) {
        to[i] = static_cast<uint8_t>(row[i] - (i >= bpp ? row[i - bpp] : 0));
      }
      return;
    case 2:
      for (std::size_t i = 0; i < n; ++i) to[i] = static_cast<uint8_t>(row[i] - above[i]);
      return;
    case 3:
      for (std::size_t i = 0; i < n; ++i) {
        const int left = i >= bpp ? row[i - bpp] : 0;
        to[i] = static_cast<uint8_t>(row[i] - ((left + above[i]) >> 1));
      }
      return;
    default:
      for (std::size_t i = 0; i < n; ++i) {
        const int left = i >= bpp ? row[i - bpp] : 0;
        const int corner = i >= bpp ? above[i - bpp] : 0;
        to[i] = static_cast<uint8_t>(row[i] - paeth(left, above[i], corner));
      }
  }
}

// The filtered row's cost, as libpng's heuristic weighs it: the sum of its bytes taken
// as signed, the least wins.
uint64_t cost(const uint8_t* filtered, std::size_t n) {
  uint64_t sum = 0;
  for (std::size_t i = 0; i < n; ++i)
    sum += static_cast<uint64_t>(std::abs(static_cast<int8_t>(filtered[i + 1])));
  return sum;
}

void filterRow(PngPieces::Filter filter, const uint8_t* row, const uint8_t* above, std::size_t n,
               std::size_t bpp, uint8_t* out, std::vector<uint8_t>& trial) {
  if (filter == PngPieces::Filter::kNone) return filterBy(0, row, above, n, bpp, out);
  if (filter == PngPieces::Filter::kUp) return filterBy(2, row, above, n, bpp, out);
  trial.resize(n + 1);
  filterBy(0, row, above, n, bpp, out);
  uint64_t best = cost(out, n);
  for (int type = 1; type <= 4; ++type) {
    filterBy(type, row, above, n, bpp, trial.data());
    if (const uint64_t c = cost(trial.data(), n); c < best) {
      best = c;
      std::memcpy(out, trial.data(), n + 1);
    }
  }
}

struct Piece {
  std::string out;
  unsigned long adler = 1;
  std::size_t length = 0;
  bool failed = false;
};

// One piece as raw deflate, primed with `dictionary`, ended by a sync flush or, for the
// last, by Z_FINISH.
void deflatePiece(const uint8_t* data, std::size_t length, const uint8_t* dictionary,
                  std::size_t dictionaryLength, int level, int strategy, bool last, Piece& piece) {
  piece.length = length;
  piece.adler = adler32(adler32(0, nullptr, 0), data, static_cast<uInt>(length));
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy) != Z_OK) {
    piece.failed = true;
    return;
  }
  if (dictionaryLength > 0 &&
      deflateSetDictionary(&z, dictionary, static_cast<uInt>(dictionaryLength)) != Z_OK) {
    piece.failed = true;
  }
  piece.out.resize(deflateBound(&z, static_cast<uLong>(length)) + 64);
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(length);
  std::size_t made = 0;
  int result = Z_OK;
  while (!piece.failed) {
    z.next_out = reinterpret_cast<Bytef*>(piece.out.data() + made);
    z.avail_out = static_cast<uInt>(piece.out.size() - made);
    result = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
    made = piece.out.size() - z.avail_out;
    if (result == Z_STREAM_ERROR) piece.failed = true;
    if ((last && result == Z_STREAM_END) || (!last && z.avail_in == 0 && z.avail_out > 0)) break;
    piece.out.resize(piece.out.size() * 2);
  }
  deflateEnd(&z);
  piece.out.resize(made);
}

}  // namespace

PngPieces::PngPieces(int width, int height, int channels, int bitDepth, int level,
                     const ByteSink& sink)
    : rowBytes_(static_cast<std::size_t>(width) * static_cast<std::size_t>(channels) *
                static_cast<std::size_t>(bitDepth / 8)),
      pixelBytes_(static_cast<std::size_t>(channels) * static_cast<std::size_t>(bitDepth / 8)),
      height_(height),
      level_(level),
      sink_(&sink),
      // Run-length matches at the fast levels for bytes: a smaller file of filtered rows
      // than the other strategies there, in a fraction of the time. Two-byte samples
      // repeat two bytes apart, out of its reach: they take zlib's strategy for filtered
      // data, as every level above does.
      strategy_(bitDepth == 8 && level >= 1 && level <= 3 ? Z_RLE : Z_FILTERED) {
  pieceRows_ = static_cast<int>(
      std::clamp<std::size_t>(kPieceBytes / (rowBytes_ + 1), 1, static_cast<std::size_t>(height)));
  // As many pieces at once as there are threads to make them; the bytes are the same.
  batchRows_ = std::min(height, pieceRows_ * std::max(1, rowBandWorkers()));
  raw_.resize(rowBytes_ * static_cast<std::size_t>(batchRows_));
  filtered_.resize((rowBytes_ + 1) * static_cast<std::size_t>(batchRows_));
  above_.assign(rowBytes_, 0);
  static constexpr uint8_t kColourTypes[] = {0, 4, 2, 6};  // gray, +alpha, RGB, RGBA
  std::string header("\x89PNG\r\n\x1a\n", 8);
  if ((error_ = (*sink_)(header.data(), header.size())) != 0) return;
  std::string ihdr;
  putWord(ihdr, static_cast<uint32_t>(width));
  putWord(ihdr, static_cast<uint32_t>(height));
  ihdr += {static_cast<char>(bitDepth), static_cast<char>(kColourTypes[channels - 1]), 0, 0, 0};
  chunk("IHDR", ihdr);
}

int PngPieces::chunk(const char type[4], const std::string& data) {
  if (error_ != 0) return error_;
  std::string bytes;
  bytes.reserve(data.size() + 12);
  putWord(bytes, static_cast<uint32_t>(data.size()));
  bytes.append(type, 4);
  bytes += data;
  const auto crc = crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.data() + 4),
                         static_cast<uInt>(data.size() + 4));
  putWord(bytes, static_cast<uint32_t>(crc));
  error_ = (*sink_)(bytes.data(), bytes.size());
  return error_;
}

int PngPieces::rowDone() {
  if (error_ != 0) return error_;
  ++held_;
  if (held_ == batchRows_) return encodeHeld(done_ + held_ == height_);
  return 0;
}

int PngPieces::finish() {
  if (error_ != 0) return error_;
  if (done_ + held_ != height_) return error_ = EIO;
  if (held_ > 0 && encodeHeld(true) != 0) return error_;
  return chunk("IEND", "");
}

// The rows held: filtered, piece by piece on the threads, then deflated the same way,
// each piece primed with the 32 KiB before it, then written in order.
int PngPieces::encodeHeld(bool last) {
  const std::size_t stride = rowBytes_ + 1;
  const int pieces = (held_ + pieceRows_ - 1) / pieceRows_;
  const Filter filter = filterFor(level_);
  inRowBands(pieces, [&](int begin, int end, int) {
    std::vector<uint8_t> trial;
    for (int p = begin; p < end; ++p) {
      for (int r = p * pieceRows_; r < std::min(held_, (p + 1) * pieceRows_); ++r) {
        const auto k = static_cast<std::size_t>(r);
        const uint8_t* above = r == 0 ? above_.data() : raw_.data() + (k - 1) * rowBytes_;
        filterRow(filter, raw_.data() + k * rowBytes_, above, rowBytes_, pixelBytes_,
                  filtered_.data() + k * stride, trial);
      }
    }
  });
  std::vector<Piece> made(static_cast<std::size_t>(pieces));
  inRowBands(pieces, [&](int begin, int end, int) {
    std::vector<uint8_t> joined;
    for (int p = begin; p < end; ++p) {
      const std::size_t start = static_cast<std::size_t>(p * pieceRows_) * stride;
      const std::size_t rows =
          static_cast<std::size_t>(std::min(held_, (p + 1) * pieceRows_) - p * pieceRows_);
      // The window before the piece: the held rows before it, and the window kept from
      // before them where those are fewer than 32 KiB.
      const uint8_t* dictionary = filtered_.data() + start - std::min(start, kWindow);
      std::size_t dictionaryLength = std::min(start, kWindow);
      if (start < kWindow && !window_.empty()) {
        const std::size_t old = std::min(window_.size(), kWindow - start);
        joined.assign(window_.end() - static_cast<std::ptrdiff_t>(old), window_.end());
        joined.insert(joined.end(), filtered_.data(), filtered_.data() + start);
        dictionary = joined.data();
        dictionaryLength = joined.size();
      }
      deflatePiece(filtered_.data() + start, rows * stride, dictionary, dictionaryLength, level_,
                   strategy_, last && p == pieces - 1, made[static_cast<std::size_t>(p)]);
    }
  });
  for (const Piece& piece : made) {
    if (piece.failed) return error_ = EIO;
    std::string data;
    if (first_) {
      // CMF: deflate with a 32 KiB window; FLG: the level's hint, and the check bits.
      const unsigned hint = strategy_ == Z_RLE || level_ < 2 ? 0
                            : level_ < 6                     ? 1
                            : level_ == 6                    ? 2
                                                             : 3;
      unsigned header = (0x78u << 8) | (hint << 6);
      header += 31 - header % 31;
      data += {static_cast<char>(header >> 8), static_cast<char>(header & 0xFF)};
      first_ = false;
    }
    data += piece.out;
    adler_ = adler32_combine(adler_, piece.adler, static_cast<z_off_t>(piece.length));
    if (&piece == &made.back() && last) putWord(data, static_cast<uint32_t>(adler_));
    if (chunk("IDAT", data) != 0) return error_;
  }
  // What the next rows need: the last row as given, and the last 32 KiB filtered.
  const std::size_t bytes = static_cast<std::size_t>(held_) * stride;
  std::memcpy(above_.data(), raw_.data() + static_cast<std::size_t>(held_ - 1) * rowBytes_,
              rowBytes_);
  if (bytes >= kWindow) {
    window_.assign(filtered_.data() + bytes - kWindow, filtered_.data() + bytes);
  } else {
    window_.insert(window_.end(), filtered_.data(), filtered_.data() + bytes);
    if (window_.size() > kWindow) {
      window_.erase(window_.begin(), window_.end() - static_cast<std::ptrdiff_t>(kWindow));
    }
  }
  done_ += held_;
  held_ = 0;
  return 0;
}

}  // namespace swlut
