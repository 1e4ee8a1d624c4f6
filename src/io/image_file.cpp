#include "io/image_file.h"

#include <fcntl.h>
#include <png.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csetjmp>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>

#include "io/png_pieces.h"
#include "scale/scaler_model.h"

namespace swlut {

namespace {

// A PNG of the largest allowed picture, 16-bit RGBA, is about 2 GiB of samples; a file
// that is no picture can be any size, so reading stops there.
constexpr std::size_t kMaxFileBytes = std::size_t{1} << 31;

// Doubles as an offset: area(width, y) is the index of the first sample of row y. Neither factor
// may be negative, since both are converted to an unsigned type.
std::size_t area(int width, int height) {
  return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

// A plane's samples, zero: a large plane's memory is asked for in huge pages before it
// is first touched, so that filling it takes a fault every 2 MiB, not every 4 KiB.
template <typename T>
std::vector<T> planeSamples(std::size_t count) {
  std::vector<T> samples;
  samples.reserve(count);
  constexpr std::size_t kHuge = std::size_t{2} << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(samples.data());
  const std::uintptr_t first = (begin + kHuge - 1) / kHuge * kHuge;
  const std::uintptr_t last = (begin + count * sizeof(T)) / kHuge * kHuge;
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  samples.resize(count);
  return samples;
}

// The planes are made side by side on the scaler's threads, one plane a thread, so
// that their pages are faulted in at once.
Picture blankPicture(int width, int height, int channels) {
  Picture p{width, height, std::vector<Plane>(static_cast<std::size_t>(channels))};
  inRowBands(channels, [&](int begin, int end, int) {
    for (int c = begin; c < end; ++c) {
      p.planes[static_cast<std::size_t>(c)] =
          Plane{width, height, planeSamples<uint8_t>(area(width, height))};
    }
  });
  return p;
}

std::string sizeText(int64_t width, int64_t height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

std::string tooLarge(int64_t width, int64_t height) {
  return sizeText(width, height) + " is beyond the limit of " + std::to_string(kMaxPictureSide) +
         " a side and " + std::to_string(kMaxPicturePixels) + " pixels";
}

// ---- PNG ----------------------------------------------------------------------------

struct PngSource {
  std::string_view bytes;
  // Stays at or below bytes.size(), because pngRead checks before it advances; the subtraction
  // there relies on that.
  std::size_t at = 0;
  // A plain array, so pngFail allocates nothing before it jumps; a longer message is cut to 255
  // characters.
  char message[256] = "";
};

// libpng wants exactly `length` bytes or an error, with no short reads. png_error does not return,
// so the copy runs only when enough bytes are left.
void pngRead(png_structp png, png_bytep out, png_size_t length) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  if (source->bytes.size() - source->at < length) png_error(png, "the file is truncated");
  std::memcpy(out, source->bytes.data() + source->at, length);
  source->at += length;
}

// An error handler must not return to libpng. This one saves the text, then jumps to the setjmp
// made last on this png, which makes that decode function return false.
void pngFail(png_structp png, png_const_charp message) {
  auto* source = static_cast<PngSource*>(png_get_error_ptr(png));
  std::snprintf(source->message, sizeof source->message, "%s", message);
  png_longjmp(png, 1);
}

// Drops warnings, which libpng's default handler would print to stderr.
void pngWarn(png_structp, png_const_charp) {}

// The libpng parts, each with nothing in it that a longjmp could skip the destructor
// of. Each returns false with source.message set.
bool decodePngHeader(PngSource& source, png_structp png, png_infop info, png_uint_32& width,
                     png_uint_32& height) {
  // Zero on the first pass, nonzero when pngFail jumps back. The jump point dies with this
  // function's return, so decodePngRows has to set its own.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, &source, pngRead);
  png_read_info(png, info);
  width = png_get_image_width(png, info);
  height = png_get_image_height(png, info);
  png_set_expand(png);  // palette to RGB, low gray depths to 8, tRNS to alpha
  if (png_get_bit_depth(png, info) == 16) png_set_swap(png);  // little-endian samples
  // Has libpng combine the passes of an interlaced file, so that decodePngRows receives complete
  // rows either way.
  png_set_interlace_handling(png);
  // From here on the channel count, depth and row size that libpng reports describe the expanded
  // samples. readPng sizes its buffer from them, so the transformations must be requested before
  // this call.
  png_read_update_info(png, info);
  return true;
}

bool decodePngRows(png_structp png, png_bytep* rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  // Reads the chunks after the pixels too, so a file cut off behind its last row still fails.
  png_read_end(png, nullptr);
  return true;
}

bool readPng(std::string_view bytes, ReadPicture& read, std::string& error, bool keepDeep) {
  // The size is the first thing in the first chunk, IHDR, which libpng insists on:
  // checked here, before libpng reads any further or anything is allocated.
  if (bytes.size() >= 24 && bytes.substr(12, 4) == "IHDR") {
    auto word = [&](std::size_t at) {
      int64_t v = 0;
      for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
      return v;
    };
    const int64_t width = word(16);
    const int64_t height = word(20);
    if (width > 0 && height > 0 && !pictureSizeAllowed(width, height)) {
      error = tooLarge(width, height);
      return false;
    }
  }
  PngSource source{bytes};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, pngFail, pngWarn);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    error = "out of memory";
    return false;
  }
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  std::vector<uint8_t> rows;
  std::vector<png_bytep> pointers;
  bool decoded = decodePngHeader(source, png, info, width, height);
  const int channels = decoded ? png_get_channels(png, info) : 0;
  const int depth = decoded ? png_get_bit_depth(png, info) : 0;
  if (decoded) {
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    rows.resize(rowBytes * height);
    pointers.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) pointers[y] = rows.data() + rowBytes * y;
    decoded = decodePngRows(png, pointers.data());
  }
  png_destroy_read_struct(&png, &info, nullptr);
  if (!decoded) {
    error = std::string("not a readable PNG: ") + source.message;
    return false;
  }
  Picture& p = read.picture;
  read.from16Bit = depth == 16;
  read.maxValue = depth == 16 ? 65535 : 255;
  if (depth == 16 && keepDeep) {
    p = Picture{static_cast<int>(width), static_cast<int>(height), {}};
    read.deep.assign(static_cast<std::size_t>(channels),
                     Plane16{p.width, p.height, planeSamples<uint16_t>(area(p.width, p.height))});
    for (std::size_t i = 0; i < area(p.width, p.height); ++i) {
      for (int c = 0; c < channels; ++c) {
        const std::size_t k = i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c);
        read.deep[static_cast<std::size_t>(c)].samples[i] =
            static_cast<uint16_t>(rows[2 * k] | rows[2 * k + 1] << 8);  // swapped
      }
    }
    return true;
  }
  p = blankPicture(static_cast<int>(width), static_cast<int>(height), channels);
  const std::size_t count = area(p.width, p.height);
  for (std::size_t i = 0; i < count; ++i) {
    for (int c = 0; c < channels; ++c) {
      const std::size_t k = i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c);
      uint8_t v = rows[k];
      if (depth == 16) {
        const unsigned wide = rows[2 * k] | static_cast<unsigned>(rows[2 * k + 1]) << 8;
        v = static_cast<uint8_t>((2 * wide + 257) / 514);
      }
      p.planes[static_cast<std::size_t>(c)].samples[i] = v;
    }
  }
  return true;
}

// The rows, each deinterleaved as it is decoded; only values in the frame, so that a
// longjmp skips no destructor.
bool decodePngRowsInto(png_structp png, uint8_t* row, int width, int height, int channels,
                       bool sixteen, Plane* planes, const std::function<bool(int)>& arrived) {
  if (setjmp(png_jmpbuf(png))) return false;
  constexpr int kEvery = 16;  // rows between the word that more have arrived
  const auto w = static_cast<std::size_t>(width);
  const auto n = static_cast<std::size_t>(channels);
  for (int y = 0; y < height; ++y) {
    png_read_row(png, row, nullptr);
    const std::size_t at = static_cast<std::size_t>(y) * w;
    for (std::size_t c = 0; c < n; ++c) {
      uint8_t* to = planes[c].samples.data() + at;
      if (sixteen) {
        for (std::size_t x = 0; x < w; ++x) {
          const std::size_t k = 2 * (x * n + c);
          const unsigned wide = row[k] | static_cast<unsigned>(row[k + 1]) << 8;  // swapped
          to[x] = static_cast<uint8_t>((2 * wide + 257) / 514);
        }
      } else {
        for (std::size_t x = 0; x < w; ++x) to[x] = row[x * n + c];
      }
    }
    if ((y + 1) % kEvery == 0 && y + 1 < height && !arrived(y + 1)) return true;
  }
  png_read_end(png, nullptr);
  arrived(height);
  return true;
}

// A PGM or PPM goes to the sink in bands of about a megabyte.
constexpr std::size_t kPiece = std::size_t{1} << 20;

// ---- PGM and PPM --------------------------------------------------------------------

// The next header number: white space and # comments before it.
bool pnmNumber(std::string_view bytes, std::size_t& at, int64_t& value) {
  // A comment ends at its newline, which the next round skips as white space, so several comments
  // may follow one another.
  while (at < bytes.size()) {
    if (bytes[at] == '#') {
      while (at < bytes.size() && bytes[at] != '\n') ++at;
    } else if (std::strchr(" \t\r\n\v\f", bytes[at]) != nullptr && bytes[at] != '\0') {
      ++at;
    } else {
      break;
    }
  }
  // Signs are not accepted. `at` stays on the offending byte, which lets readPnm tell a file that
  // ended from a stray character.
  if (at >= bytes.size() || bytes[at] < '0' || bytes[at] > '9') return false;
  value = 0;
  for (; at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9'; ++at) {
    value = value * 10 + (bytes[at] - '0');
    // Stopping as soon as the value passes 2^28 keeps a long run of digits from overflowing; the
    // largest side and the largest maxval both lie far below that.
    if (value > kMaxPicturePixels) return false;
  }
  return true;
}

// strchr also finds the string's terminating null, so '\0' has to be excluded by hand.
bool pnmSpace(char c) { return c != '\0' && std::strchr(" \t\r\n\v\f", c) != nullptr; }

// Where the samples of a PGM or PPM go, interleaved sample i by sample i: on their own
// scale into deep planes, or brought to 8 bits.
class PnmSamples {
 public:
  PnmSamples(ReadPicture& read, int width, int height, int channels, int64_t maxval, bool keepDeep)
      : read_(read),
        channels_(static_cast<std::size_t>(channels)),
        maxval_(static_cast<uint32_t>(maxval)),
        deep_(keepDeep && maxval != 255) {
    read.maxValue = static_cast<int>(maxval);
    if (deep_) {
      read.picture = Picture{width, height, {}};
      read.deep.assign(channels_,
                       Plane16{width, height, planeSamples<uint16_t>(area(width, height))});
    } else {
      read.picture = blankPicture(width, height, channels);
    }
  }
  void put(std::size_t i, uint32_t v) {
    if (deep_) {
      read_.deep[i % channels_].samples[i / channels_] = static_cast<uint16_t>(v);
    } else {
      read_.picture.planes[i % channels_].samples[i / channels_] =
          static_cast<uint8_t>(maxval_ == 255 ? v : convertSample(v, maxval_, 8));
    }
  }

 private:
  ReadPicture& read_;
  std::size_t channels_;
  uint32_t maxval_;
  bool deep_;
};

// P5 and P6 hold the samples as bytes (two, most significant first, above maxval 255);
// P2 and P3 (plain) as decimal numbers.
// `count` samples of a raw PGM or PPM of maxval 255 into the planes from sample `first`
// on: a PGM's bytes copied, a PPM's split into its three planes.
void splitSamples(const unsigned char* raw, int channels, Plane* planes, std::size_t first,
                  std::size_t count) {
  if (channels == 1) {
    std::memcpy(planes[0].samples.data() + first, raw, count);
    return;
  }
  uint8_t* r = planes[0].samples.data() + first;
  uint8_t* g = planes[1].samples.data() + first;
  uint8_t* b = planes[2].samples.data() + first;
  for (std::size_t i = 0; i < count; ++i) {
    r[i] = raw[3 * i];
    g[i] = raw[3 * i + 1];
    b[i] = raw[3 * i + 2];
  }
}

bool readPnm(std::string_view bytes, ReadPicture& read, std::string& error, bool keepDeep) {
  const bool plain = bytes[1] == '2' || bytes[1] == '3';
  const int channels = bytes[1] == '5' || bytes[1] == '2' ? 1 : 3;
  std::size_t at = 2;
  int64_t width = 0;
  int64_t height = 0;
  int64_t maxval = 0;
  // The magic number ends at white space (or a comment): "P54 4 255" is no header.
  const bool separated = bytes.size() > 2 && (pnmSpace(bytes[2]) || bytes[2] == '#');
  if (!separated || !pnmNumber(bytes, at, width) || !pnmNumber(bytes, at, height) ||
      !pnmNumber(bytes, at, maxval) || at >= bytes.size() || !pnmSpace(bytes[at])) {
    error = "not a readable PGM/PPM: a malformed header";
    return false;
  }
  if (maxval < 1 || maxval > 65535) {
    error = "maxval " + std::to_string(maxval) + "; it must be 1..65535";
    return false;
  }
  if (!pictureSizeAllowed(width, height)) {
    error = width == 0 || height == 0 ? "a picture of size " + sizeText(width, height)
                                      : tooLarge(width, height);
    return false;
  }
  const std::size_t count = area(static_cast<int>(width), static_cast<int>(height));
  const std::size_t samples = count * static_cast<std::size_t>(channels);
  if (plain) {
    // Every sample costs at least two bytes ("0 "): a short file is refused before
    // the planes are allocated.
    if ((bytes.size() - at) / 2 + 1 < samples) {
      error = "the file is truncated: at most " + std::to_string((bytes.size() - at) / 2 + 1) +
              " samples, " + std::to_string(samples) + " needed";
      return false;
    }
    PnmSamples out(read, static_cast<int>(width), static_cast<int>(height), channels, maxval,
                   keepDeep);
    for (std::size_t i = 0; i < samples; ++i) {
      int64_t v = 0;
      const bool number = pnmNumber(bytes, at, v);
      if (!number || v > maxval || (at < bytes.size() && !pnmSpace(bytes[at]))) {
        error = number && v > maxval ? "sample " + std::to_string(i) + " is " + std::to_string(v) +
                                           ", above the maxval " + std::to_string(maxval)
                : at >= bytes.size()
                    ? "the file is truncated: " + std::to_string(i) + " samples, " +
                          std::to_string(samples) + " needed"
                    : "not a readable PGM/PPM: sample " + std::to_string(i) + " is not a number";
        return false;
      }
      out.put(i, static_cast<uint32_t>(v));
    }
    return true;
  }
  ++at;  // the one white-space byte before the samples
  const std::size_t sampleBytes = maxval > 255 ? 2 : 1;
  if ((bytes.size() - at) / sampleBytes < samples) {
    error = "the file is truncated: " + std::to_string(bytes.size() - at) + " bytes of samples, " +
            std::to_string(samples * sampleBytes) + " needed";
    return false;
  }
  const auto* raw = reinterpret_cast<const unsigned char*>(bytes.data() + at);
  if (maxval == 255) {
    // Bytes as they are, in bands of rows on the scaler's threads.
    read.picture = blankPicture(static_cast<int>(width), static_cast<int>(height), channels);
    const auto w = static_cast<std::size_t>(width);
    inRowBands(static_cast<int>(height), [&](int begin, int end, int) {
      const std::size_t first = w * static_cast<std::size_t>(begin);
      splitSamples(raw + first * static_cast<std::size_t>(channels), channels,
                   read.picture.planes.data(), first, w * static_cast<std::size_t>(end - begin));
    });
    return true;
  }
  PnmSamples out(read, static_cast<int>(width), static_cast<int>(height), channels, maxval,
                 keepDeep);
  for (std::size_t i = 0; i < samples; ++i) {
    const uint32_t v = sampleBytes == 2 ? uint32_t{raw[2 * i]} << 8 | raw[2 * i + 1] : raw[i];
    if (v > static_cast<uint32_t>(maxval)) {
      error = "sample " + std::to_string(i) + " is " + std::to_string(v) + ", above the maxval " +
              std::to_string(maxval);
      return false;
    }
    out.put(i, v);
  }
  return true;
}

// Folds ASCII capitals in `text` only, so `end` must be given in lower case; "A.PNG" then ends
// with ".png".
bool endsWith(std::string_view text, std::string_view end) {
  if (text.size() < end.size()) return false;
  for (std::size_t i = 0; i < end.size(); ++i) {
    const char c = text[text.size() - end.size() + i];
    if ((c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) != end[i]) return false;
  }
  return true;
}

// What the first bytes say: -1 no picture (or too few bytes to be one, at the end),
// 0 not known yet, 1 PNG or a plain PNM, 2 a raw PNM (whose length its header gives).
int pictureKindOf(std::string_view bytes) {
  static constexpr unsigned char kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const std::size_t n = std::min<std::size_t>(bytes.size(), 8);
  if (n > 0 && std::memcmp(bytes.data(), kPngSignature, n) == 0) return n == 8 ? 1 : 0;
  if (bytes.empty()) return 0;
  if (bytes[0] != 'P') return -1;
  if (bytes.size() < 2) return 0;
  if (bytes[1] == '2' || bytes[1] == '3') return 1;
  if (bytes[1] == '5' || bytes[1] == '6') return 2;
  return -1;
}

// Where a raw PNM's samples end, once its whole header is in `bytes`; 0 before that, or
// for a header the reader will refuse.
constexpr std::size_t kPnmHeaderLimit = 65536;
struct RawPnmHeader {
  int64_t width = 0, height = 0, maxval = 0;
  std::size_t channels = 0;
  std::size_t samplesAt = 0;  // the first sample's byte
  std::size_t end = 0;        // one past the last sample's
};

// A raw PNM's header, once it is whole in `bytes`: false before that, or for a header
// the reader will refuse.
bool rawPnmHeader(std::string_view bytes, RawPnmHeader& h) {
  std::size_t at = 2;
  if (bytes.size() <= 2 || !(pnmSpace(bytes[2]) || bytes[2] == '#') ||
      !pnmNumber(bytes, at, h.width) || !pnmNumber(bytes, at, h.height) ||
      !pnmNumber(bytes, at, h.maxval) || at >= bytes.size() || !pnmSpace(bytes[at]) ||
      !pictureSizeAllowed(h.width, h.height) || h.maxval < 1 || h.maxval > 65535) {
    return false;
  }
  h.channels = bytes[1] == '5' ? 1 : 3;
  h.samplesAt = at + 1;
  h.end = h.samplesAt + static_cast<std::size_t>(h.width) * static_cast<std::size_t>(h.height) *
                            h.channels * (h.maxval > 255 ? 2 : 1);
  return true;
}

std::size_t rawPnmEnd(std::string_view bytes) {
  RawPnmHeader h;
  return rawPnmHeader(bytes, h) ? h.end : 0;
}

}  // namespace

struct PngRows::State {
  PngSource source;
  png_structp png = nullptr;
  png_infop info = nullptr;
};

PngRows::~PngRows() {
  if (state_ != nullptr) {
    png_destroy_read_struct(&state_->png, &state_->info, nullptr);
    delete state_;
  }
}

PngRows::Opened PngRows::open(std::string bytes, std::string& error) {
  bytes_ = std::move(bytes);
  const std::string_view b(bytes_);
  if (b.size() >= 24 && b.substr(12, 4) == "IHDR") {
    int64_t v[2] = {};
    for (int k = 0; k < 2; ++k) {
      for (std::size_t i = 0; i < 4; ++i) {
        v[k] = v[k] << 8 | static_cast<unsigned char>(b[16 + 4 * static_cast<std::size_t>(k) + i]);
      }
    }
    if (v[0] > 0 && v[1] > 0 && !pictureSizeAllowed(v[0], v[1])) {
      error = tooLarge(v[0], v[1]);
      return Opened::kError;
    }
  }
  state_ = new State{PngSource{bytes_}};
  state_->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state_->source, pngFail, pngWarn);
  state_->info = state_->png != nullptr ? png_create_info_struct(state_->png) : nullptr;
  if (state_->info == nullptr) {
    error = "out of memory";
    return Opened::kError;
  }
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  if (!decodePngHeader(state_->source, state_->png, state_->info, width, height)) {
    error = std::string("not a readable PNG: ") + state_->source.message;
    return Opened::kError;
  }
  if (png_get_interlace_type(state_->png, state_->info) != PNG_INTERLACE_NONE) {
    return Opened::kWhole;
  }
  width_ = static_cast<int>(width);
  height_ = static_cast<int>(height);
  channels_ = png_get_channels(state_->png, state_->info);
  sixteen_ = png_get_bit_depth(state_->png, state_->info) == 16;
  return Opened::kRows;
}

bool PngRows::read(Plane* planes, const std::function<bool(int rows)>& arrived,
                   std::string& error) {
  std::vector<uint8_t> row(png_get_rowbytes(state_->png, state_->info));
  if (!decodePngRowsInto(state_->png, row.data(), width_, height_, channels_, sixteen_, planes,
                         arrived)) {
    error = std::string("not a readable PNG: ") + state_->source.message;
    return false;
  }
  return true;
}

std::vector<Plane> blankPlanes(int width, int height, int channels) {
  return blankPicture(width, height, channels).planes;
}

bool PnmRows::open(int fd, std::string_view head, std::string& bytes) {
  bytes.assign(head);
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<uint64_t>(st.st_size) > kMaxFileBytes) {
    return false;  // refused as a whole file is
  }
  RawPnmHeader h;
  while (!rawPnmHeader(bytes, h)) {
    if (pictureKindOf(bytes) != 2 || bytes.size() > kPnmHeaderLimit) return false;
    char chunk[4096];
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  if (h.maxval != 255) return false;
  fd_ = fd;
  width_ = static_cast<int>(h.width);
  height_ = static_cast<int>(h.height);
  channels_ = static_cast<int>(h.channels);
  pending_ = bytes.substr(h.samplesAt, h.end - h.samplesAt);
  return true;
}

bool PnmRows::read(Plane* planes, const std::function<bool(int rows)>& arrived,
                   std::string& error) {
  const std::size_t rowBytes = area(width_, channels_);
  const std::size_t total = rowBytes * static_cast<std::size_t>(height_);
  // About 256 KiB of whole rows at a time, the rows after the last whole one carried
  // over to the front.
  std::vector<unsigned char> chunk(std::max<std::size_t>(1, (std::size_t{256} << 10) / rowBytes) *
                                   rowBytes);
  std::size_t got = 0;     // the samples' bytes read
  std::size_t filled = 0;  // of the chunk
  std::size_t taken = 0;   // of pending_
  int rows = 0;
  while (rows < height_) {
    if (taken < pending_.size()) {
      const std::size_t n = std::min(pending_.size() - taken, chunk.size() - filled);
      std::memcpy(chunk.data() + filled, pending_.data() + taken, n);
      taken += n;
      filled += n;
      got += n;
    } else {
      const std::size_t room = std::min(chunk.size() - filled, total - got);
      const ssize_t n = ::read(fd_, chunk.data() + filled, room);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error = std::string("cannot read: ") + std::strerror(errno);
        return false;
      }
      if (n == 0) {
        error = "the file is truncated: " + std::to_string(got) + " bytes of samples, " +
                std::to_string(total) + " needed";
        return false;
      }
      filled += static_cast<std::size_t>(n);
      got += static_cast<std::size_t>(n);
    }
    const std::size_t whole = filled / rowBytes;
    if (whole == 0) continue;
    splitSamples(chunk.data(), channels_, planes,
                 static_cast<std::size_t>(rows) * static_cast<std::size_t>(width_),
                 whole * static_cast<std::size_t>(width_));
    rows += static_cast<int>(whole);
    filled -= whole * rowBytes;
    std::memmove(chunk.data(), chunk.data() + whole * rowBytes, filled);
    if (!arrived(rows)) return true;
  }
  return true;
}

bool beginsAsPicture(std::string_view head) { return pictureKindOf(head) > 0; }

// The sides are tested before the product, which is therefore at most 2^14 * 2^14 = 2^28 and
// cannot overflow.
bool pictureSizeAllowed(int64_t width, int64_t height) {
  return width >= 1 && height >= 1 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
         width * height <= kMaxPicturePixels;
}

bool readPictureBytes(std::string_view bytes, ReadPicture& read, std::string& error,
                      bool keepDeep) {
  static constexpr unsigned char kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (bytes.empty()) {
    error = "an empty file";
    return false;
  }
  if (bytes.size() >= 8 && std::memcmp(bytes.data(), kPngSignature, 8) == 0) {
    return readPng(bytes, read, error, keepDeep);
  }
  // P1 and P4 bitmaps fall through to the error below. The null test is needed because strchr
  // would match a zero byte as well.
  if (bytes.size() >= 2 && bytes[0] == 'P' && std::strchr("2356", bytes[1]) != nullptr &&
      bytes[1] != '\0') {
    return readPnm(bytes, read, error, keepDeep);
  }
  error = "not a PNG, PGM or PPM picture";
  return false;
}

bool readPictureFile(const char* path, ReadPicture& read, std::string& error, bool keepDeep) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = std::string("cannot open: ") + std::strerror(errno);
    return false;
  }
  const bool ok = readPictureFrom(fd, {}, read, error, keepDeep);
  close(fd);
  return ok;
}

bool readPictureFrom(int fd, std::string_view head, ReadPicture& read, std::string& error,
                     bool keepDeep) {
  std::string bytes;
  if (!readPictureBytesFrom(fd, head, bytes, error)) return false;
  return readPictureBytes(bytes, read, error, keepDeep);
}

bool readPictureBytesFrom(int fd, std::string_view head, std::string& bytes, std::string& error) {
  struct stat st {};
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (regular && static_cast<uint64_t>(st.st_size) > kMaxFileBytes) {
    error = std::to_string(st.st_size) + " bytes, more than any picture within the limits";
    return false;
  }
  // Read straight into one buffer of the file's size (a pipe or a device grows it), so
  // that the bytes are copied once, into fresh memory touched once.
  bytes.assign(head);
  std::size_t used = bytes.size();
  bytes.resize(std::max(used + 1, regular && st.st_size > 0
                                      ? static_cast<std::size_t>(st.st_size) + 1
                                      : std::size_t{65536}));
  // How far to read: the whole file, or once a raw PNM's header is in, its samples' end
  // (what follows is never looked at: a header followed by endless data is read no
  // further). A file that begins as no picture is refused from its first bytes.
  std::size_t wanted = kMaxFileBytes;
  bool decided = false;
  for (;;) {
    if (!decided) {
      const std::string_view sofar(bytes.data(), used);
      const int kind = pictureKindOf(sofar);
      if (kind < 0) {
        error = "not a PNG, PGM or PPM picture";
        return false;
      }
      if (kind == 2) {
        const std::size_t end = rawPnmEnd(sofar);
        if (end > 0) {
          wanted = end;
          decided = true;
        } else if (used > kPnmHeaderLimit) {
          decided = true;  // no header the reader takes: it says why
        }
      } else if (kind > 0) {
        decided = true;
      }
    }
    if (used >= wanted) break;
    if (used == bytes.size()) bytes.resize(std::min(2 * bytes.size(), kMaxFileBytes + 1));
    const std::size_t room = std::min(bytes.size(), wanted) - used;
    const ssize_t n = ::read(fd, bytes.data() + used, room);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      error = std::string("cannot read: ") + std::strerror(errno);
      return false;
    }
    used += static_cast<std::size_t>(n);
    if (used > kMaxFileBytes) {
      error = "more bytes than any picture within the limits";
      return false;
    }
  }
  bytes.resize(used);
  return true;
}

// `format` keeps its old value when the result is false.
bool pictureFormatOf(std::string_view path, PictureFormat& format) {
  if (endsWith(path, ".png")) {
    format = PictureFormat::kPng;
  } else if (endsWith(path, ".pgm")) {
    format = PictureFormat::kPgm;
  } else if (endsWith(path, ".ppm")) {
    format = PictureFormat::kPpm;
  } else {
    return false;
  }
  return true;
}

// One piece at a time handed to the sink on a thread of its own, so that the bytes of
// a PGM or PPM reach the file while the rows after them are scaled. The pieces are
// written in the order given; the first error is kept, and every later call returns it.
// SIGINT, SIGTERM and SIGHUP are blocked on the thread, as on the scaler's workers:
// they go to the main thread, which removes the temporaries.
class WriteBehind {
 public:
  explicit WriteBehind(const ByteSink& sink) : sink_(sink) {
    sigset_t block;
    sigset_t old;
    sigemptyset(&block);
    for (const int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&block, s);
    pthread_sigmask(SIG_BLOCK, &block, &old);
    thread_ = std::thread([this] { serve(); });
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }
  ~WriteBehind() {
    {
      const std::lock_guard<std::mutex> hold(lock_);
      closing_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  // Waits for the piece before, then hands over this one (which must stay as it is
  // until the next call returns). Returns the error of an earlier piece, or 0.
  int put(const uint8_t* data, std::size_t length) {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [this] { return data_ == nullptr; });
    if (error_ == 0) {
      data_ = data;
      length_ = length;
      changed_.notify_all();
    }
    return error_;
  }
  // Until every piece is written: 0, or the first error.
  int drain() {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [this] { return data_ == nullptr; });
    return error_;
  }

 private:
  void serve() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      changed_.wait(hold, [this] { return data_ != nullptr || closing_; });
      if (data_ == nullptr) return;
      const uint8_t* data = data_;
      const std::size_t length = length_;
      hold.unlock();
      const int error = sink_(reinterpret_cast<const char*>(data), length);
      hold.lock();
      if (error_ == 0) error_ = error;
      data_ = nullptr;
      changed_.notify_all();
    }
  }

  const ByteSink& sink_;
  std::thread thread_;
  std::mutex lock_;
  std::condition_variable changed_;
  const uint8_t* data_ = nullptr;
  std::size_t length_ = 0;
  int error_ = 0;
  bool closing_ = false;
};

PictureWriter::PictureWriter(int width, int height, int channels, int depth, PictureFormat format,
                             int pngCompression, const ByteSink& sink)
    : width_(width),
      height_(height),
      channels_(format == PictureFormat::kPgm   ? 1
                : format == PictureFormat::kPpm ? 3
                                                : channels),
      depth_(depth),
      format_(format),
      sink_(&sink) {
  const std::size_t bytes = depth > 8 ? 2 : 1;
  if (format != PictureFormat::kPng) {
    // The header, then the samples interleaved a band of rows at a time into one buffer
    // of about a piece, each band handed to the sink.
    const std::string header = (channels_ == 1 ? "P5\n" : "P6\n") + std::to_string(width) + " " +
                               std::to_string(height) + "\n" +
                               std::to_string((uint32_t{1} << depth) - 1) + "\n";
    error_ = sink(header.data(), header.size());
    const std::size_t rowBytes = area(width, channels_) * bytes;
    const std::size_t rows = std::max<std::size_t>(1, kPiece / std::max<std::size_t>(1, rowBytes));
    row_.resize(rowBytes * std::min(rows, static_cast<std::size_t>(height)));
    // Two buffers, one filled while the other is written, where there is more than one
    // to write and a thread to spare.
    if (rowBandWorkers() > 1 &&
        row_.size() < area(width, height) * static_cast<std::size_t>(channels_) * bytes) {
      spare_.resize(row_.size());
      behind_ = std::make_unique<WriteBehind>(sink);
    }
    return;
  }
  png_ = std::make_unique<PngPieces>(width, height, channels_, depth > 8 ? 16 : 8, pngCompression,
                                     sink);
}

PictureWriter::~PictureWriter() = default;

int PictureWriter::flush() {
  if (error_ == 0 && filled_ > 0) {
    if (behind_ != nullptr) {
      error_ = behind_->put(row_.data(), filled_);
      row_.swap(spare_);
    } else {
      error_ = (*sink_)(reinterpret_cast<const char*>(row_.data()), filled_);
    }
  }
  filled_ = 0;
  return error_;
}

namespace {

// One row of N channels, interleaved sample by sample: bytes, or two bytes a sample, most
// significant first (brought to 16 bits from 2^depth - 1 for a PNG).
template <std::size_t N, typename T>
void interleaveRow(const T* const* from, std::size_t width, uint8_t* to) {
  for (std::size_t x = 0; x < width; ++x) {
    for (std::size_t c = 0; c < N; ++c) to[x * N + c] = static_cast<uint8_t>(from[c][x]);
  }
}

template <std::size_t N, typename T>
void interleaveWideRow(const T* const* from, std::size_t width, uint32_t top, bool toSixteen,
                       uint8_t* to) {
  for (std::size_t x = 0; x < width; ++x) {
    for (std::size_t c = 0; c < N; ++c) {
      const uint32_t v = toSixteen ? convertSample(from[c][x], top, 16) : uint32_t{from[c][x]};
      to[2 * (x * N + c)] = static_cast<uint8_t>(v >> 8);
      to[2 * (x * N + c) + 1] = static_cast<uint8_t>(v & 0xFF);
    }
  }
}

}  // namespace

// Row y of the band, interleaved, at the file's width of a sample.
template <typename T>
void PictureWriter::interleave(const RowBand<T>& band, int y, uint8_t* to) const {
  const T* from[4] = {};
  for (std::size_t c = 0; c < static_cast<std::size_t>(channels_); ++c) {
    from[c] = band.channels[c] + band.stride * y;
  }
  const auto width = static_cast<std::size_t>(width_);
  const auto top = (uint32_t{1} << depth_) - 1;
  const bool png = format_ == PictureFormat::kPng;
  switch (channels_ + (depth_ > 8 ? 4 : 0)) {
    case 1:
      return interleaveRow<1>(from, width, to);
    case 2:
      return interleaveRow<2>(from, width, to);
    case 3:
      return interleaveRow<3>(from, width, to);
    case 4:
      return interleaveRow<4>(from, width, to);
    case 5:
      return interleaveWideRow<1>(from, width, top, png, to);
    case 6:
      return interleaveWideRow<2>(from, width, top, png, to);
    case 7:
      return interleaveWideRow<3>(from, width, top, png, to);
    default:
      return interleaveWideRow<4>(from, width, top, png, to);
  }
}

template <typename T>
int PictureWriter::write(const RowBand<T>& band) {
  if (error_ != 0) return error_;
  const int rows = std::min(band.rows, height_ - written_);
  if (png_ == nullptr) {
    // The band's rows into the buffer, as many at a time as it holds, interleaved by the
    // threads, and the buffer to the sink whenever it is full.
    const std::size_t rowBytes = area(width_, channels_) * (depth_ > 8 ? 2 : 1);
    const auto room = static_cast<int>(row_.size() / rowBytes);
    for (int y = 0; y < rows;) {
      const auto at = static_cast<int>(filled_ / rowBytes);
      const int n = std::min(rows - y, room - at);
      inRowBands(n, [&](int begin, int end, int) {
        for (int r = begin; r < end; ++r) {
          interleave(band, y + r, row_.data() + static_cast<std::size_t>(at + r) * rowBytes);
        }
      });
      filled_ += static_cast<std::size_t>(n) * rowBytes;
      y += n;
      if (filled_ + rowBytes > row_.size() && flush() != 0) return error_;
    }
    written_ += rows;
    return 0;
  }
  for (int y = 0; y < rows; ++y) {
    interleave(band, y, png_->nextRow());
    if ((error_ = png_->rowDone()) != 0) return error_;
  }
  written_ += rows;
  return 0;
}

int PictureWriter::finish() {
  if (error_ != 0) return error_;
  if (png_ != nullptr) return error_ = png_->finish();
  flush();
  if (behind_ != nullptr && error_ == 0) error_ = behind_->drain();
  return error_;
}

template int PictureWriter::write(const RowBand<uint8_t>&);
template int PictureWriter::write(const RowBand<uint16_t>&);

namespace {

template <typename T>
int writeWhole(const std::vector<BasicPlane<T>>& planes, int depth, PictureFormat format,
               int pngCompression, const ByteSink& sink) {
  const int width = planes[0].width;
  const int height = planes[0].height;
  PictureWriter writer(width, height, static_cast<int>(planes.size()), depth, format,
                       pngCompression, sink);
  RowBand<T> band{height, width, {}};
  for (const BasicPlane<T>& p : planes) band.channels.push_back(p.samples.data());
  if (const int error = writer.write(band); error != 0) return error;
  return writer.finish();
}

}  // namespace

int writePicture(const Picture& picture, PictureFormat format, int pngCompression,
                 const ByteSink& sink) {
  return writeWhole(picture.planes, 8, format, pngCompression, sink);
}

int writeDeepPicture(const std::vector<Plane16>& planes, int depth, PictureFormat format,
                     int pngCompression, const ByteSink& sink) {
  return writeWhole(planes, depth, format, pngCompression, sink);
}

std::string encodePicture(const Picture& picture, PictureFormat format, int pngCompression) {
  std::string bytes;
  const int error =
      writePicture(picture, format, pngCompression, [&](const char* data, std::size_t length) {
        bytes.append(data, length);
        return 0;
      });
  // This sink cannot fail, so an empty string means that libpng could not make the PNG.
  return error == 0 ? bytes : std::string();
}

}  // namespace swlut
