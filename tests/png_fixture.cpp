/*
 * Encodes a PngFixture into PNG bytes held in a string. The samples are first laid out as raw
 * rows, then write() drives libpng, whose output callback appends each chunk to that string. The
 * row bytes and the row pointers belong to the caller of write(), so they outlive an error jump
 * inside it. The libpng structs are destroyed after write() returns, whether it succeeded or not.
 */
#include "png_fixture.h"

#include <png.h>

#include <csetjmp>

namespace swlut::testing {

namespace {

void append(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), length);
}
void noFlush(png_structp) {}

int channelsOf(int colourType) {
  switch (colourType) {
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return 2;
    case PNG_COLOR_TYPE_RGB:
      return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      return 4;
    // Gray and palette images both hold one value per pixel; for a palette it is the index.
    default:
      return 1;
  }
}

bool write(png_structp png, png_infop info, const PngFixture& f, std::vector<png_bytep>& rows) {
  // libpng reports an error by jumping back here, where setjmp then returns non-zero; errors in
  // the calls below therefore end as false.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, static_cast<png_uint_32>(f.width), static_cast<png_uint_32>(f.height),
               f.bitDepth, f.colourType, f.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (f.colourType == PNG_COLOR_TYPE_PALETTE) {
    std::vector<png_color> colours;
    for (std::size_t i = 0; i + 2 < f.palette.size(); i += 3) {
      colours.push_back({f.palette[i], f.palette[i + 1], f.palette[i + 2]});
    }
    png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
  }
  png_write_info(png, info);
  // PNG stores 16-bit samples high byte first, while the rows hold the low byte first: 0x1234 lies
  // in memory as 34 12 and is written as 12 34. The swap changes row data only, so it is set after
  // the header and before the image.
  if (f.bitDepth == 16) png_set_swap(png);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

std::string encodePngFixture(const PngFixture& f) {
  const int channels = channelsOf(f.colourType);
  const std::size_t bytesPerSample = f.bitDepth == 16 ? 2 : 1;
  // A row 5 pixels wide in 16-bit RGB takes 5 * 3 * 2 = 30 bytes.
  const std::size_t rowBytes = static_cast<std::size_t>(f.width * channels) * bytesPerSample;
  std::vector<uint8_t> data(rowBytes * static_cast<std::size_t>(f.height));
  for (std::size_t i = 0; i < f.samples.size(); ++i) {
    if (bytesPerSample == 2) {
      data[2 * i] = static_cast<uint8_t>(f.samples[i] & 0xFF);
      data[2 * i + 1] = static_cast<uint8_t>(f.samples[i] >> 8);
    } else {
      data[i] = static_cast<uint8_t>(f.samples[i]);
    }
  }
  std::vector<png_bytep> rows;
  for (int y = 0; y < f.height; ++y)
    rows.push_back(data.data() + rowBytes * static_cast<std::size_t>(y));
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, append, noFlush);
  const bool written = write(png, info, f, rows);
  png_destroy_write_struct(&png, &info);
  // After an error the string may already hold part of a file, so it is dropped.
  return written ? out : "";
}

}  // namespace swlut::testing
