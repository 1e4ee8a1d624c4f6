#include "io/image_file.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstring>

namespace swlut {

namespace {

// A PNG of the largest allowed picture, 16-bit RGBA, is about 2 GiB of samples; a file
// that is no picture can be any size, so reading stops there.
constexpr std::size_t kMaxFileBytes = std::size_t{1} << 31;

std::size_t area(int width, int height) {
  return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

Picture blankPicture(int width, int height, int channels) {
  Picture p{width, height, {}};
  for (int c = 0; c < channels; ++c) {
    p.planes.push_back(Plane{width, height, std::vector<uint8_t>(area(width, height))});
  }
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
  std::size_t at = 0;
  char message[256] = "";
};

void pngRead(png_structp png, png_bytep out, png_size_t length) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  if (source->bytes.size() - source->at < length) png_error(png, "the file is truncated");
  std::memcpy(out, source->bytes.data() + source->at, length);
  source->at += length;
}

void pngFail(png_structp png, png_const_charp message) {
  auto* source = static_cast<PngSource*>(png_get_error_ptr(png));
  std::snprintf(source->message, sizeof source->message, "%s", message);
  png_longjmp(png, 1);
}

void pngWarn(png_structp, png_const_charp) {}

// The libpng parts, each with nothing in it that a longjmp could skip the destructor
// of. Each returns false with source.message set.
bool decodePngHeader(PngSource& source, png_structp png, png_infop info, png_uint_32& width,
                     png_uint_32& height) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, &source, pngRead);
  png_read_info(png, info);
  width = png_get_image_width(png, info);
  height = png_get_image_height(png, info);
  png_set_expand(png);  // palette to RGB, low gray depths to 8, tRNS to alpha
  if (png_get_bit_depth(png, info) == 16) png_set_swap(png);  // little-endian samples
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  return true;
}

bool decodePngRows(png_structp png, png_bytep* rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  png_read_end(png, nullptr);
  return true;
}

bool readPng(std::string_view bytes, ReadPicture& read, std::string& error) {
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
  p = blankPicture(static_cast<int>(width), static_cast<int>(height), channels);
  read.from16Bit = depth == 16;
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

void pngWrite(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))
      ->append(reinterpret_cast<const char*>(data), length);
}

void pngFlush(png_structp) {}

// The row filter for a zlib level: none when nothing is compressed; Up at the fast
// levels, where it makes about as small a file as adaptive filtering at a fraction of
// the time; libpng's adaptive choice per row where the user asks for a small file.
int pngFilterFor(int level) {
  return level == 0 ? PNG_FILTER_NONE : level <= 3 ? PNG_FILTER_UP : PNG_ALL_FILTERS;
}

std::string encodePng(const Picture& picture, int level) {
  static constexpr int kColourTypes[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA,
                                         PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA};
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  const int channels = picture.channels();
  std::vector<uint8_t> row(static_cast<std::size_t>(picture.width * channels));
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return "";
  }
  png_set_write_fn(png, &out, pngWrite, pngFlush);
  png_set_compression_level(png, level);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, pngFilterFor(level));
  png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width),
               static_cast<png_uint_32>(picture.height), 8, kColourTypes[channels - 1],
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      for (int c = 0; c < channels; ++c) {
        row[static_cast<std::size_t>(x * channels + c)] =
            picture.planes[static_cast<std::size_t>(c)].at(x, y);
      }
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// ---- PGM and PPM --------------------------------------------------------------------

// The next header number: white space and # comments before it.
bool pnmNumber(std::string_view bytes, std::size_t& at, int64_t& value) {
  while (at < bytes.size()) {
    if (bytes[at] == '#') {
      while (at < bytes.size() && bytes[at] != '\n') ++at;
    } else if (std::strchr(" \t\r\n\v\f", bytes[at]) != nullptr && bytes[at] != '\0') {
      ++at;
    } else {
      break;
    }
  }
  if (at >= bytes.size() || bytes[at] < '0' || bytes[at] > '9') return false;
  value = 0;
  for (; at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9'; ++at) {
    value = value * 10 + (bytes[at] - '0');
    if (value > kMaxPicturePixels) return false;
  }
  return true;
}

bool pnmSpace(char c) { return c != '\0' && std::strchr(" \t\r\n\v\f", c) != nullptr; }

// P5 and P6 hold the samples as bytes; P2 and P3 (plain) as decimal numbers.
bool readPnm(std::string_view bytes, ReadPicture& read, std::string& error) {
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
  if (maxval != 255) {
    error = "maxval " + std::to_string(maxval) + "; only 255 is read";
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
    read.picture = blankPicture(static_cast<int>(width), static_cast<int>(height), channels);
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
      read.picture.planes[i % static_cast<std::size_t>(channels)]
          .samples[i / static_cast<std::size_t>(channels)] = static_cast<uint8_t>(v);
    }
    return true;
  }
  ++at;  // the one white-space byte before the samples
  if (bytes.size() - at < samples) {
    error = "the file is truncated: " + std::to_string(bytes.size() - at) + " bytes of samples, " +
            std::to_string(samples) + " needed";
    return false;
  }
  read.picture = blankPicture(static_cast<int>(width), static_cast<int>(height), channels);
  for (std::size_t i = 0; i < count; ++i) {
    for (int c = 0; c < channels; ++c) {
      read.picture.planes[static_cast<std::size_t>(c)].samples[i] = static_cast<uint8_t>(
          bytes[at + i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)]);
    }
  }
  return true;
}

std::string encodePnm(const Picture& picture, int channels) {
  std::string out = (channels == 1 ? "P5\n" : "P6\n") + std::to_string(picture.width) + " " +
                    std::to_string(picture.height) + "\n255\n";
  out.reserve(out.size() +
              area(picture.width, picture.height) * static_cast<std::size_t>(channels));
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      for (int c = 0; c < channels; ++c) {
        out.push_back(static_cast<char>(picture.planes[static_cast<std::size_t>(c)].at(x, y)));
      }
    }
  }
  return out;
}

bool endsWith(std::string_view text, std::string_view end) {
  if (text.size() < end.size()) return false;
  for (std::size_t i = 0; i < end.size(); ++i) {
    const char c = text[text.size() - end.size() + i];
    if ((c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) != end[i]) return false;
  }
  return true;
}

}  // namespace

bool pictureSizeAllowed(int64_t width, int64_t height) {
  return width >= 1 && height >= 1 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
         width * height <= kMaxPicturePixels;
}

bool readPictureBytes(std::string_view bytes, ReadPicture& read, std::string& error) {
  static constexpr unsigned char kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (bytes.empty()) {
    error = "an empty file";
    return false;
  }
  if (bytes.size() >= 8 && std::memcmp(bytes.data(), kPngSignature, 8) == 0) {
    return readPng(bytes, read, error);
  }
  if (bytes.size() >= 2 && bytes[0] == 'P' && std::strchr("2356", bytes[1]) != nullptr &&
      bytes[1] != '\0') {
    return readPnm(bytes, read, error);
  }
  error = "not a PNG, PGM or PPM picture";
  return false;
}

bool readPictureFile(const char* path, ReadPicture& read, std::string& error) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = std::string("cannot open: ") + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<uint64_t>(st.st_size) > kMaxFileBytes) {
    close(fd);
    error = std::to_string(st.st_size) + " bytes, more than any picture within the limits";
    return false;
  }
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      error = std::string("cannot read: ") + std::strerror(errno);
      close(fd);
      return false;
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
    if (bytes.size() > kMaxFileBytes) {
      close(fd);
      error = "more bytes than any picture within the limits";
      return false;
    }
  }
  close(fd);
  return readPictureBytes(bytes, read, error);
}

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

std::string encodePicture(const Picture& picture, PictureFormat format, int pngCompression) {
  switch (format) {
    case PictureFormat::kPgm:
      return encodePnm(picture, 1);
    case PictureFormat::kPpm:
      return encodePnm(picture, 3);
    case PictureFormat::kPng:
      break;
  }
  return encodePng(picture, pngCompression);
}

}  // namespace swlut
