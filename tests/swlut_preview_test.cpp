// swlut-preview end to end: pictures of every kind through the built program, and the
// inputs and sizes it must refuse.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "io/image_file.h"
#include "png_fixture.h"
#include "run_program.h"

namespace swlut {
namespace {

using testing::PngFixture;
using testing::ProgramResult;
using testing::runProgram;
using testing::ScratchDir;

// Runs the built preview program on small pictures and test patterns and checks the pictures it
// writes, its messages and its exit status. Inputs are made in memory, as PNG fixtures or raw PGM
// and PPM bytes, and written to a scratch directory; results are read back with the project's own
// picture reader and compared sample by sample. An identity table makes the expected output
// computable from the input, checksums pin the generated patterns, and --compare is checked
// against separate runs with one table each. Refused runs must also leave no output file.
ProgramResult preview(const std::vector<std::string>& args, const ScratchDir& dir) {
  return runProgram(SWLUT_PREVIEW_EXECUTABLE, args, dir.path());
}

// Binary mode keeps picture bytes from being translated. The stream is a temporary, closed at the
// end of the statement, so the file is complete before a program is started on it.
void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Every phase (0, 0, 256, 0): at 1:1 the output is the input.
void writeIdentityTable(const ScratchDir& dir) {
  std::string text;
  for (int i = 0; i < 128; ++i) text += "0x00 0x00 0x02 0x00 0x00 ";
  writeFile(dir.path() / "identity.txt", text);
}

// ASSERT macros cannot be used in a function that returns a value, so a failed read is recorded
// and the picture is returned as it stands. Callers that index into it check its size or channels
// first.
Picture readBack(const std::filesystem::path& path) {
  ReadPicture read;
  std::string error;
  EXPECT_TRUE(readPictureFile(path.c_str(), read, error)) << error;
  return read.picture;
}

// Makes a 13x7 picture, with sides odd and unequal so that swapped axes or a wrong row length show
// up. The sample values come from a multiplication that wraps: in 8 bits, i = 7 gives 259 & 0xFF =
// 3. Both factors are odd, so values repeat only after 256 or 65536 samples, and neighbours and
// channels differ.
PngFixture fixture(int colourType, int channels, int depth, bool interlaced) {
  PngFixture f{13, 7, colourType, depth, interlaced, {}, {}};
  for (int i = 0; i < 13 * 7 * channels; ++i) {
    f.samples.push_back(static_cast<uint16_t>(depth == 16 ? (i * 7919) & 0xFFFF : (i * 37) & 0xFF));
  }
  return f;
}

// With no size or scale given the output is as large as the input, and the identity table then
// returns each sample unchanged. Any difference therefore comes from reading, channel handling or
// writing.
TEST(SwlutPreview, IdentityReproducesEveryLayout) {
  ScratchDir dir;
  writeIdentityTable(dir);
  struct Case {
    const char* name;
    PngFixture png;
    int channels;
  };
  PngFixture palette{5, 4, PNG_COLOR_TYPE_PALETTE, 8, false, {}, {}};
  // Samples of a palette picture are indices, here 0, 1, 2 in turn. The palette below holds three
  // RGB entries, and the output is expected as plain RGB with 3 channels.
  for (int i = 0; i < 20; ++i) palette.samples.push_back(static_cast<uint16_t>(i % 3));
  palette.palette = {10, 20, 30, 200, 100, 0, 7, 8, 9};
  const Case cases[] = {
      {"gray", fixture(PNG_COLOR_TYPE_GRAY, 1, 8, false), 1},
      {"gray+alpha", fixture(PNG_COLOR_TYPE_GRAY_ALPHA, 2, 8, false), 2},
      {"RGB", fixture(PNG_COLOR_TYPE_RGB, 3, 8, false), 3},
      {"RGBA", fixture(PNG_COLOR_TYPE_RGB_ALPHA, 4, 8, false), 4},
      {"RGB interlaced", fixture(PNG_COLOR_TYPE_RGB, 3, 8, true), 3},
      {"gray 16-bit", fixture(PNG_COLOR_TYPE_GRAY, 1, 16, false), 1},
      {"RGBA 16-bit interlaced", fixture(PNG_COLOR_TYPE_RGB_ALPHA, 4, 16, true), 4},
      {"palette", palette, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(dir.path() / "in.png", testing::encodePngFixture(c.png));
    const ProgramResult r = preview({"--table", "identity.txt", "in.png", "out.png"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    // The note must appear for 16-bit inputs and must not appear for the others.
    EXPECT_EQ(r.out.find("16-bit samples rounded to 8") != std::string::npos, c.png.bitDepth == 16);
    const Picture out = readBack(dir.path() / "out.png");
    // Checked first because the loops below index the planes by channel.
    ASSERT_EQ(out.channels(), c.channels);
    ASSERT_EQ(out.width, c.png.width);
    for (int y = 0; y < out.height; ++y) {
      for (int x = 0; x < out.width; ++x) {
        for (int ch = 0; ch < c.channels; ++ch) {
          const std::size_t i = static_cast<std::size_t>(y * c.png.width + x);
          int expected = 0;
          if (c.png.colourType == PNG_COLOR_TYPE_PALETTE) {
            // Sample 4 holds index 4 % 3 = 1, so its colour starts at palette element 3: 200, 100,
            // 0.
            expected = c.png.palette[3 * c.png.samples[i] + static_cast<std::size_t>(ch)];
          } else {
            const int v = c.png.samples[i * static_cast<std::size_t>(c.channels) +
                                        static_cast<std::size_t>(ch)];
            // Divides by 257, which is 65535/255, and rounds to nearest in integers. For v = 7919
            // that is (15838 + 257)/514 = 31, where plain truncation would give 30; 65535 gives
            // 255.
            expected = c.png.bitDepth == 16 ? (2 * v + 257) / 514 : v;
          }
          ASSERT_EQ(out.planes[static_cast<std::size_t>(ch)].at(x, y), expected) << x << "," << y;
        }
      }
    }
  }
  // PGM and PPM out: the same samples; a PPM drops alpha and says so.
  writeFile(dir.path() / "in.png",
            testing::encodePngFixture(fixture(PNG_COLOR_TYPE_RGB_ALPHA, 4, 8, false)));
  const ProgramResult ppm = preview({"--table", "identity.txt", "in.png", "out.ppm"}, dir);
  ASSERT_EQ(ppm.status, 0) << ppm.err;
  EXPECT_NE(ppm.out.find("(alpha dropped for PPM)"), std::string::npos) << ppm.out;
  const Picture rgb = readBack(dir.path() / "out.ppm");
  EXPECT_EQ(rgb.channels(), 3);
  // Blue of pixel (3, 2). The input has four samples a pixel, so its index is (2 * 13 + 3) * 4 + 2
  // = 118, and 118 * 37 = 4366 leaves 14 in 8 bits. Stepping by three samples would pick another
  // value.
  EXPECT_EQ(rgb.planes[2].at(3, 2), (((2 * 13 + 3) * 4 + 2) * 37) & 0xFF);
}

// A PNG whose header states a size, and nothing after it.
std::string pngHeaderOnly(uint32_t width, uint32_t height) {
  std::string ihdr = "IHDR";
  for (const uint32_t v : {width, height}) {
    // PNG stores integers with the high byte first: 16384 becomes 00 00 40 00.
    for (int s = 24; s >= 0; s -= 8) ihdr += static_cast<char>(v >> s & 0xFF);
  }
  // Bit depth 8, colour type gray, and zeros for compression, filter and interlace. The length is
  // passed explicitly because a zero byte would otherwise end the string.
  ihdr += std::string("\x08\x00\x00\x00\x00", 5);
  // A PNG chunk's checksum covers its type and its data but not its length field, so it is taken
  // before the length is put in front. It has to be right, or the reader could reject the header
  // before looking at the size.
  const uLong crc =
      crc32(0, reinterpret_cast<const Bytef*>(ihdr.data()), static_cast<uInt>(ihdr.size()));
  // The signature, then the data length 13, two sizes of four bytes and the five bytes above, then
  // the chunk.
  std::string png = std::string("\x89PNG\r\n\x1A\n", 8) + std::string("\0\0\0\x0D", 4) + ihdr;
  for (int s = 24; s >= 0; s -= 8) png += static_cast<char>(crc >> s & 0xFF);
  return png;
}

// Status 1 goes with inputs, tables and sizes that turn out unusable, status 2 with a command line
// that is refused; only the latter points to the help.
TEST(SwlutPreview, BadInputsAndSizesAreRefusedAndLeaveNoFile) {
  ScratchDir dir;
  writeIdentityTable(dir);
  const std::string good = testing::encodePngFixture(fixture(PNG_COLOR_TYPE_RGB, 3, 8, false));
  std::string corrupt = good;
  // The closing IEND chunk takes the last 12 bytes, so the changed byte lies in what comes before
  // it and not in the end marker.
  corrupt[corrupt.size() - 20] = static_cast<char>(corrupt[corrupt.size() - 20] ^ 0x55);
  writeFile(dir.path() / "good.png", good);
  writeFile(dir.path() / "broken.txt", "0x00 0x00 ");
  struct Case {
    const char* name;
    std::string bytes;  // in.png, or "" to leave it as it is
    std::vector<std::string> args;
    int status;
    std::string err;  // the start of standard error
  };
  const std::vector<std::string> run = {"--table", "identity.txt", "in.png", "out.png"};
  const std::string tryHelp = "\nTry 'swlut-preview --help'.\n";
  // The numbers in the messages follow from the inputs. A 2x2 PGM with maxval 65535 needs 2 * 2 *
  // 2 = 8 bytes, and a 2x3 PPM needs 2 * 3 * 3 = 18. Scaling 13x7 by 2000 gives 26000x14000. A
  // ratio of 1 followed by 300 zeros gives sides no int can hold, so that message names no size.
  // The crop starts at 10 and is 4 wide, reaching 14 in a picture 13 wide.
  const Case cases[] = {
      {"text", "hello", run, 1, "swlut-preview: in.png: not a PNG, PGM or PPM picture\n"},
      {"empty", std::string(), run, 1, "swlut-preview: in.png: an empty file\n"},
      {"truncated", good.substr(0, good.size() / 2), run, 1,
       "swlut-preview: in.png: not a readable PNG: "},
      {"corrupt", corrupt, run, 1, "swlut-preview: in.png: not a readable PNG: "},
      {"zero size", "P5\n0 0\n255\n", run, 1, "swlut-preview: in.png: a picture of size 0x0\n"},
      {"too wide PGM", "P5\n20000 10\n255\n", run, 1,
       "swlut-preview: in.png: 20000x10 is beyond the limit of 16384 a side and 268435456 "
       "pixels\n"},
      {"too large PNG", pngHeaderOnly(16384, 16385), run, 1,
       "swlut-preview: in.png: 16384x16385 is beyond the limit"},
      {"maxval above 16 bits", "P5\n2 2\n65536\n", run, 1,
       "swlut-preview: in.png: maxval 65536; it must be 1..65535\n"},
      {"short 16-bit PGM", "P5\n2 2\n65535\n\x01\x02", run, 1,
       "swlut-preview: in.png: the file is truncated: 2 bytes of samples, 8 needed\n"},
      {"short PGM", "P5\n4 4\n255\nabc", run, 1,
       "swlut-preview: in.png: the file is truncated: 3 bytes of samples, 16 needed\n"},
      // Read a few rows at a time beside the scaling: the same words, with whole rows in.
      {"short PPM, read as it is scaled",
       "P6\n2 3\n255\n" + std::string(7, 'x'),
       {"--table", "identity.txt", "--threads", "3", "in.png", "out.png"},
       1,
       "swlut-preview: in.png: the file is truncated: 7 bytes of samples, 18 needed\n"},
      {"output size 0",
       good,
       {"--table", "identity.txt", "--size", "0x5", "in.png", "out.png"},
       2,
       "swlut-preview: --size 0x5: each side must be at least 1" + tryHelp},
      {"output too large",
       good,
       {"--table", "identity.txt", "--scale", "2000", "in.png", "out.png"},
       1,
       "swlut-preview: out.png: --scale 2000 gives an output of 26000x14000 beyond the limit of "
       "16384 a side\n"},
      {"ratio far too large",
       good,
       {"--table", "identity.txt", "--scale", "1" + std::string(300, '0'), "in.png", "out.png"},
       1,
       "swlut-preview: out.png: --scale 1" + std::string(300, '0') +
           " gives an output beyond the limit of 16384 a side\n"},
      {"defective table",
       good,
       {"--table", "broken.txt", "in.png", "out.png"},
       1,
       "swlut-preview: broken.txt: entry 0 (byte 2): the file ends inside the entry\n"},
      {"output is the input",
       good,
       {"--table", "identity.txt", "in.png", "in.png"},
       2,
       "swlut-preview: OUTPUT 'in.png' is one of the inputs; not overwritten" + tryHelp},
      {"measurements over a table",
       good,
       {"--table", "identity.txt", "--kernel-csv", "identity.txt", "in.png", "out.png"},
       2,
       "swlut-preview: --kernel-csv 'identity.txt' is one of the inputs; not overwritten" +
           tryHelp},
      {"unknown format",
       good,
       {"--table", "identity.txt", "in.png", "out.jpg"},
       2,
       "swlut-preview: OUTPUT 'out.jpg' must end in .png, .pgm or .ppm" + tryHelp},
      {"PGM from RGB",
       good,
       {"--table", "identity.txt", "in.png", "out.pgm"},
       2,
       "swlut-preview: a PGM output needs a gray input; this one is RGB" + tryHelp},
      {"no table",
       good,
       {"in.png", "out.png"},
       2,
       "swlut-preview: no table: name one with --table FILE, or make one with --cut-off N" +
           tryHelp},
      {"malformed size",
       good,
       {"--cut-off", "60", "--size", "12by3", "in.png", "out.png"},
       2,
       "swlut-preview: --size takes WxH (e.g. 1920x1080), not '12by3'" + tryHelp},
      {"cut-off out of range",
       good,
       {"--cut-off", "9", "in.png", "out.png"},
       2,
       "swlut-preview: --cut-off takes cut-offs from 10 to 105, not '9'" + tryHelp},
      {"two tables",
       good,
       {"--cut-off", "50,60", "in.png", "out.png"},
       2,
       "swlut-preview: several tables need --compare" + tryHelp},
      {"crop outside",
       good,
       {"--cut-off", "60", "--crop", "10,0,4,4", "in.png", "out.png"},
       2,
       "swlut-preview: --crop reaches outside the 13x7 result" + tryHelp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The input is written anew before each run, so no case depends on what the previous one left
    // there.
    writeFile(dir.path() / "in.png", c.bytes);
    const ProgramResult r = preview(c.args, dir);
    EXPECT_EQ(r.status, c.status);
    // Only the start is compared: after "not a readable PNG: " comes a reason that these cases
    // leave open.
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "out.png"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "out.pgm"));
  }
  EXPECT_EQ(testing::readFile(dir.path() / "in.png"), good);  // "output is the input" kept it
  // identity.txt is written once, before the loop, so finding its first entry still in place shows
  // that the --kernel-csv case did not write over it.
  EXPECT_EQ(testing::readFile(dir.path() / "identity.txt").rfind("0x00 0x00 0x02 0x00 0x00 ", 0),
            0u);
}

// FNV-1a, 64 bits.
uint64_t fnv1a(const std::string& bytes) {
  uint64_t hash = 0xCBF29CE484222325u;
  // The cast matters where char is signed: a byte such as 0xFF would otherwise be widened to 64
  // one bits and change the whole hash. The multiplication is meant to wrap at 64 bits, which
  // unsigned arithmetic guarantees.
  for (const char c : bytes) hash = (hash ^ static_cast<uint8_t>(c)) * 0x100000001B3u;
  return hash;
}

TEST(SwlutPreview, PatternsAndScalesAreTheSameOnEveryMachine) {
  // Golden checksums of PGM files: the patterns and the model are integer and fixed
  // IEEE arithmetic only, so any change here is a change of the pictures.
  ScratchDir dir;
  struct Golden {
    std::vector<std::string> args;
    uint64_t fnv;
  };
  // The first five rows cover one pattern each at its own size. The last two add scaling: a
  // reduction by half, and an enlargement from 64 to 250 with a gain, another rounding mode and
  // full precision. A pattern takes the place of the input file, so the only file argument is the
  // output.
  const Golden goldens[] = {
      {{"--pattern", "zoneplate", "--pattern-size", "96x64", "--cut-off", "100"},
       0xAD9D0FB21A5E0396u},
      {{"--pattern", "sweep", "--pattern-size", "96x8", "--cut-off", "100"}, 0x9A7910306E903BDDu},
      {{"--pattern", "edge", "--pattern-size", "64x64", "--cut-off", "100"}, 0xC43CA82649298AEEu},
      {{"--pattern", "impulses", "--pattern-size", "48x48", "--cut-off", "100"},
       0x1ED09BAC35F8DE3Bu},
      {{"--pattern", "ramp", "--pattern-size", "256x4", "--cut-off", "100"}, 0xB080726C0E9B9057u},
      {{"--pattern", "zoneplate", "--cut-off", "50", "--scale", "0.5"}, 0xDF490F8E15894598u},
      {{"--pattern", "edge", "--pattern-size", "64x64", "--cut-off", "60", "--gain", "1.4",
        "--size", "250x250", "--rounding", "pair-floor", "--precision", "full"},
       0x9BC3DABA72E1C386u},
  };
  for (const Golden& g : goldens) {
    std::vector<std::string> args = g.args;
    // The output name has to come last, after the options.
    args.push_back("out.pgm");
    const ProgramResult r = preview(args, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    // args[1] is the name of the pattern, which tells the rows apart in a failure message.
    EXPECT_EQ(fnv1a(testing::readFile(dir.path() / "out.pgm")), g.fnv) << g.args[1];
  }
}

// Builds the expected picture from two runs with a single table each, so the comparison needs no
// stored data.
TEST(SwlutPreview, CompareLaysTheTablesSideBySide) {
  ScratchDir dir;
  const std::vector<std::string> common = {"--pattern", "zoneplate", "--pattern-size",
                                           "64x48",     "--scale",   "0.5"};
  // Appends the case's own options and the output name to the common ones, runs the program and
  // returns the decoded result. The pattern of 64x48 at scale 0.5 comes out as 32x24.
  auto run = [&](std::vector<std::string> extra, const std::string& out) {
    std::vector<std::string> args = common;
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(out);
    const ProgramResult r = preview(args, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    return readBack(dir.path() / out);
  };
  const Picture both = run({"--compare", "--cut-off", "50,100"}, "both.png");
  const Picture left = run({"--cut-off", "50"}, "left.png");
  const Picture right = run({"--cut-off", "100"}, "right.png");
  // Two pictures of 32 columns with a gap of 2 between them. The gap takes columns 32 and 33, so
  // the right picture starts at 34.
  ASSERT_EQ(both.width, 32 + 2 + 32);
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 32; ++x) {
      ASSERT_EQ(both.planes[0].at(x, y), left.planes[0].at(x, y));
      ASSERT_EQ(both.planes[0].at(34 + x, y), right.planes[0].at(x, y));
    }
    // The gap is white.
    EXPECT_EQ(both.planes[0].at(32, y), 255);
  }
  // Crop before zoom: a 4x3 part magnified 5 times.
  const Picture zoomed = run({"--cut-off", "50", "--crop", "3,2,4,3", "--zoom", "5"}, "zoom.png");
  // The crop is x, y, width, height: 4x3 starting at (3, 2), so five times that is 20x15. Zooming
  // before cropping would leave a picture of only 4x3.
  ASSERT_EQ(zoomed.width, 20);
  ASSERT_EQ(zoomed.height, 15);
  // Each source pixel becomes a 5x5 block. Pixel (19, 14) falls in block (19/5, 14/5) = (3, 2),
  // and adding the crop's corner gives (6, 4) in the uncropped picture.
  EXPECT_EQ(zoomed.planes[0].at(19, 14), left.planes[0].at(6, 4));
  EXPECT_EQ(zoomed.planes[0].at(0, 0), left.planes[0].at(3, 2));
}

}  // namespace
}  // namespace swlut
