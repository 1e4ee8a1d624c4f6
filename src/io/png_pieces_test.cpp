// The PNG written in pieces, read back by libpng (which checks every chunk's CRC, the
// zlib stream and its Adler-32), at every level, for bytes and for two-byte samples.
#include "io/png_pieces.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "io/image_file.h"
#include "scale/scaler_model.h"

namespace swlut {
namespace {

// `workers` bands of the rows, one after another: the batches of pieces a writer makes at
// that many threads, without the threads (the programs' tests run them).
void useWorkers(int workers) {
  if (workers == 1) return setRowBands({});
  setRowBands({workers, [workers](int rows, const std::function<void(int, int, int)>& work) {
                 for (int w = 0; w < workers; ++w) {
                   work(rows * w / workers, rows * (w + 1) / workers, w);
                 }
               }});
}

// Smooth shading with noise and flat runs, so that every filter and match kind occurs.
template <typename T>
std::vector<BasicPlane<T>> somePlanes(int width, int height, int channels, unsigned seed) {
  std::mt19937 random(seed);
  const uint32_t top = sizeof(T) == 1 ? 255 : 65535;
  std::vector<BasicPlane<T>> planes;
  for (int c = 0; c < channels; ++c) {
    BasicPlane<T> p{width, height, {}};
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const uint32_t shade = static_cast<uint32_t>((x * 7 + y * 3 + c * 50) % 256) * (top / 255);
        const uint32_t v = (x / 16 + y / 16) % 3 == 0 ? top / 2 : shade + random() % (top / 32 + 1);
        p.samples.push_back(static_cast<T>(std::min(v, top)));
      }
    }
    planes.push_back(std::move(p));
  }
  return planes;
}

std::string encoded(const std::vector<Plane>& planes, int level) {
  std::string bytes;
  const Picture picture{planes[0].width, planes[0].height, planes};
  EXPECT_EQ(0, writePicture(picture, PictureFormat::kPng, level, [&](const char* d, std::size_t n) {
              bytes.append(d, n);
              return 0;
            }));
  return bytes;
}

std::string encoded(const std::vector<Plane16>& planes, int level) {
  std::string bytes;
  EXPECT_EQ(0, writeDeepPicture(planes, 16, PictureFormat::kPng, level,
                                [&](const char* d, std::size_t n) {
                                  bytes.append(d, n);
                                  return 0;
                                }));
  return bytes;
}

struct Shape {
  int width, height, channels;
};

// Several pieces (a piece is about 128 KiB of rows), one piece, one row, one column.
const Shape kShapes[] = {{257, 600, 4}, {300, 200, 1}, {1, 1, 3}, {1, 700, 2}, {2000, 1, 1}};

TEST(PngPieces, EveryLevelReadsBackThroughLibpng) {
  useWorkers(3);
  for (const Shape& s : kShapes) {
    const auto bytes = somePlanes<uint8_t>(s.width, s.height, s.channels, 1);
    const auto wide = somePlanes<uint16_t>(s.width, s.height, s.channels, 2);
    for (int level = 0; level <= 9; ++level) {
      ReadPicture read;
      std::string error;
      ASSERT_TRUE(readPictureBytes(encoded(bytes, level), read, error)) << error;
      ASSERT_EQ(read.picture.channels(), s.channels);
      for (int c = 0; c < s.channels; ++c) {
        EXPECT_EQ(read.picture.planes[static_cast<std::size_t>(c)].samples,
                  bytes[static_cast<std::size_t>(c)].samples)
            << s.width << "x" << s.height << " level " << level;
      }
      ReadPicture deep;
      ASSERT_TRUE(readPictureBytes(encoded(wide, level), deep, error, true)) << error;
      ASSERT_EQ(deep.deep.size(), static_cast<std::size_t>(s.channels));
      for (int c = 0; c < s.channels; ++c) {
        EXPECT_EQ(deep.deep[static_cast<std::size_t>(c)].samples,
                  wide[static_cast<std::size_t>(c)].samples)
            << s.width << "x" << s.height << " level " << level << ", 16 bits";
      }
    }
  }
  useWorkers(1);
}

TEST(PngPieces, TheBytesAreTheSameAtAnyCountOfWorkers) {
  const auto bytes = somePlanes<uint8_t>(640, 1500, 3, 3);  // about 25 pieces
  const auto wide = somePlanes<uint16_t>(333, 900, 2, 4);
  for (const int level : {1, 6}) {
    useWorkers(1);
    const std::string one = encoded(bytes, level);
    const std::string oneWide = encoded(wide, level);
    for (const int workers : {2, 3, 7}) {
      useWorkers(workers);
      EXPECT_EQ(encoded(bytes, level), one) << workers << " workers, level " << level;
      EXPECT_EQ(encoded(wide, level), oneWide) << workers << " workers, level " << level;
    }
  }
  useWorkers(1);
}

TEST(PngPieces, AFailingSinkStopsTheFileWithItsErrno) {
  const auto planes = somePlanes<uint8_t>(640, 1500, 3, 5);
  const Picture picture{640, 1500, planes};
  for (const int failAt : {1, 2, 3, 10}) {
    int calls = 0;
    int after = 0;
    const int result = writePicture(picture, PictureFormat::kPng, 1, [&](const char*, std::size_t) {
      if (++calls > failAt) ++after;
      return calls == failAt ? ENOSPC : 0;
    });
    EXPECT_EQ(result, ENOSPC) << failAt;
    EXPECT_EQ(after, 0) << "nothing is written after the sink fails";
  }
}

}  // namespace
}  // namespace swlut
