// Pictures on disk: PNG through libpng, binary PGM and PPM by hand. Every file is
// untrusted: its size is checked against the limits before anything is allocated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "io/replace_file.h"
#include "scale/picture.h"

namespace swlut {

class PngPieces;

inline constexpr int kMaxPictureSide = 16384;
inline constexpr int64_t kMaxPicturePixels = int64_t{1} << 28;

// Whether a size is within the limits (1..kMaxPictureSide a side, at most
// kMaxPicturePixels in all).
bool pictureSizeAllowed(int64_t width, int64_t height);

struct ReadPicture {
  Picture picture;
  bool from16Bit = false;  // the file held 16-bit samples, rounded to 8
  int maxValue = 255;      // the file's scale: 255, 65535 for 16-bit PNG, or the maxval
  // With keepDeep, a file whose scale is not 255 keeps its samples here, on that scale,
  // and `picture` has no planes; otherwise they are brought to 8 bits.
  std::vector<Plane16> deep;
};

// Reads a PNG (1 to 16 bits; gray, gray + alpha, RGB, RGBA or palette, expanded, tRNS
// as alpha; interlaced or not), or a PGM or PPM, raw (P5, P6) or plain (P2, P3), with
// any maxval m from 1 to 65535 (raw samples of two bytes, most significant first, when
// m > 255), told apart by their first bytes. Samples v on a scale other than 255 become
// floor((2 v 255 + m) / (2 m)), round(v 255 / m) with halves up; from 16-bit PNG that is
// (2 v + 257) / 514. On failure returns false with `error` set.
bool readPictureFile(const char* path, ReadPicture& read, std::string& error,
                     bool keepDeep = false);
// The same from an open descriptor whose first bytes, `head`, were read already (to tell
// a picture from a video): the rest is read from `fd`, which is left open.
bool readPictureFrom(int fd, std::string_view head, ReadPicture& read, std::string& error,
                     bool keepDeep = false);
bool readPictureBytes(std::string_view bytes, ReadPicture& read, std::string& error,
                      bool keepDeep = false);

// The bytes of a picture from an open descriptor, as readPictureFrom reads them (bounded,
// a file that begins as no picture refused from its first bytes), not yet decoded.
bool readPictureBytesFrom(int fd, std::string_view head, std::string& bytes, std::string& error);

// A PNG decoded a row at a time into 8-bit planes (16-bit samples rounded to 8, as the
// reader does), for a run that scales rows as they come in.
class PngRows {
 public:
  PngRows() = default;
  PngRows(const PngRows&) = delete;
  PngRows& operator=(const PngRows&) = delete;
  ~PngRows();
  enum class Opened { kRows, kWhole, kError };
  // Takes the file's bytes and reads the header: kRows, or kWhole for an interlaced PNG
  // (whose rows come in only at the last pass: read it whole, from `bytes()`), or kError
  // with `error` set as the reader words it.
  Opened open(std::string bytes, std::string& error);
  int width() const { return width_; }
  int height() const { return height_; }
  int channels() const { return channels_; }
  bool sixteenBit() const { return sixteen_; }
  const std::string& bytes() const { return bytes_; }
  // Every row into `planes` (the channels, of the picture's size), `arrived(rows)` told
  // after each few rows; it returns false to stop the reading. False with `error` set
  // when the file fails.
  bool read(Plane* planes, const std::function<bool(int rows)>& arrived, std::string& error);

 private:
  struct State;
  std::string bytes_;
  State* state_ = nullptr;
  int width_ = 0, height_ = 0, channels_ = 0;
  bool sixteen_ = false;
};

// `channels` planes of zeros, made side by side on the scaler's threads.
std::vector<Plane> blankPlanes(int width, int height, int channels);

// A raw PGM or PPM of maxval 255 read from a file a few rows at a time into 8-bit
// planes, for a run that scales rows as they come in: its samples are never held whole.
class PnmRows {
 public:
  // Reads `fd` (of which `head` is read already) as far as the end of the header. True
  // for a raw PGM or PPM of maxval 255 that the reader takes. False for anything else,
  // with every byte read so far in `bytes`, to be read on as a whole file (whose reader
  // says what is wrong, if anything).
  bool open(int fd, std::string_view head, std::string& bytes);
  int width() const { return width_; }
  int height() const { return height_; }
  int channels() const { return channels_; }
  // Every row into `planes` (the channels, of the picture's size), `arrived(rows)` told
  // after each few rows; it returns false to stop the reading. False with `error` set,
  // as the whole-file reader words it, when the file ends short or cannot be read.
  bool read(Plane* planes, const std::function<bool(int rows)>& arrived, std::string& error);

 private:
  int fd_ = -1;
  std::string pending_;  // the samples read with the header
  int width_ = 0, height_ = 0, channels_ = 0;
};

// Whether a file's first bytes (at least the first 8, or the whole file) begin a PNG,
// PGM or PPM picture, as the reader tells them apart.
bool beginsAsPicture(std::string_view head);

enum class PictureFormat { kPng, kPgm, kPpm };

// The format an output name asks for by its extension (.png, .pgm, .ppm), or false.
bool pictureFormatOf(std::string_view path, PictureFormat& format);

// The zlib level of a PNG, 0 (stored) to 9, and the default: measured on 1080p and 4K
// photographs, level 1 with the Up filter writes a 4K picture about five times faster
// than libpng's default (level 6, adaptive filtering) in a file about a fifth larger,
// and still less than half the size ffmpeg writes.
inline constexpr int kDefaultPngCompression = 1;

// The file's bytes. A PGM takes one channel, a PPM three; PNG any, compressed at
// `pngCompression` (0..9) with the row filter picked for that level.
std::string encodePicture(const Picture& picture, PictureFormat format,
                          int pngCompression = kDefaultPngCompression);

// A picture's rows, a band at a time: each channel's first sample of the band, and the
// step from one row to the next (so a band can be a window of a larger plane).
template <typename T>
struct RowBand {
  int rows = 0;
  std::ptrdiff_t stride = 0;
  std::vector<const T*> channels;
};

// Encodes a picture as its bands come, top to bottom, and hands the bytes to `sink` in
// pieces of about a megabyte, so that neither the file nor the interleaved picture is
// ever held whole. Where the scaler has more than one thread, a PGM's or PPM's pieces
// are written on a thread of their own while the next rows are made. At `depth` 8 the samples are
// bytes (a PNG of 8 bits, a PGM or PPM of maxval 255); at 9..16 the file is a 16-bit PNG, the
// samples brought to 16 bits, or a PGM or PPM of maxval 2^depth - 1 with two-byte samples, most
// significant first, as netpbm writes them. A PGM takes the first channel, a PPM the first three, a
// PNG all.
class WriteBehind;

class PictureWriter {
 public:
  PictureWriter(int width, int height, int channels, int depth, PictureFormat format,
                int pngCompression, const ByteSink& sink);
  ~PictureWriter();
  PictureWriter(const PictureWriter&) = delete;
  PictureWriter& operator=(const PictureWriter&) = delete;

  // The next `band.rows` rows. Returns 0, the sink's errno, or EIO when the PNG cannot
  // be made; after a failure every call returns it again.
  template <typename T>
  int write(const RowBand<T>& band);
  // After the last row: the end of the file, and what is still pending.
  int finish();

 private:
  int width_;
  int height_;
  int channels_;  // in the file
  int depth_;
  PictureFormat format_;
  const ByteSink* sink_;
  std::vector<uint8_t> row_;    // a band of a PGM or PPM
  std::size_t filled_ = 0;      // of the band
  std::vector<uint8_t> spare_;  // the one being written, behind
  std::unique_ptr<WriteBehind> behind_;
  std::unique_ptr<PngPieces> png_;
  int error_ = 0;
  int written_ = 0;
  template <typename T>
  void interleave(const RowBand<T>& band, int y, uint8_t* to) const;
  int flush();
};

// Planes of `depth`-bit samples (9..16), whole, through a PictureWriter. Returns 0,
// the sink's errno, or EIO.
int writeDeepPicture(const std::vector<Plane16>& planes, int depth, PictureFormat format,
                     int pngCompression, const ByteSink& sink);

// The same for 8-bit planes, the bytes handed to `sink` a piece at a time, as they are
// made. Returns 0, the sink's errno, or EIO when the PNG cannot be made.
int writePicture(const Picture& picture, PictureFormat format, int pngCompression,
                 const ByteSink& sink);

}  // namespace swlut
