// PNG files of every kind libpng writes, for the previewer's tests: 8 or 16 bits,
// gray, gray + alpha, RGB, RGBA or palette, interlaced or not.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace swlut::testing {

struct PngFixture {
  int width = 0;
  int height = 0;
  int colourType = 0;  // PNG_COLOR_TYPE_...
  int bitDepth = 8;
  bool interlaced = false;
  std::vector<uint16_t> samples;  // interleaved; palette indices for a palette PNG
  std::vector<uint8_t> palette;   // RGB triples
};

// The file's bytes; "" when libpng refused.
std::string encodePngFixture(const PngFixture& fixture);

}  // namespace swlut::testing
