/*
 * Checks the reading side of the format: pipeline weights must survive a round trip through the
 * file text, damaged text must be refused with the exact entry, byte and message, and a file name
 * must parse only if the writer could have formed it. The round trip goes through parseSwLut,
 * unmapSwLut and decodeTaps in that order. Many damaged texts are edits of one valid 64-phase
 * text, where the fixed 25 characters per entry and 5 per byte turn a position into an offset.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "lut/sw_lut.h"
#include "test_tables.h"

namespace swlut {
namespace {

using testing::fileText;
using testing::pipelineWeights;

// Decodes all 128 phases. After a 64-phase file the odd ones come out as weight 0, so a caller
// must compare only the phases the file holds.
CoefTable weightsOf(const SwLutContents& contents) {
  CoefTable coef2Map;
  CoefTable coefTb;
  unmapSwLut(contents.entries, coef2Map);
  decodeTaps(coef2Map, coefTb);
  return coefTb;
}

TEST(SwLutReaderTest, ReadsBackWhatThePipelineWrote) {
  for (int32_t cutOff = kMinCutOff; cutOff <= kMaxCutOff; cutOff += 1) {
    // 1.001 and 1.3000001 have more decimals than a file name shows; the weights must still come
    // back exactly.
    for (const double gain : {1.0, 1.001, 1.1, 1.25, 1.3000001, 1.4}) {
      const CoefTable written = pipelineWeights(cutOff, gain);
      for (const PhaseCount phases : {PhaseCount::k64, PhaseCount::k128}) {
        SwLutContents contents;
        SwLutDefect defect;
        // A failed assertion ends the test, so the comparisons below never run on contents that
        // were not parsed.
        ASSERT_TRUE(parseSwLut(fileText(written, phases), contents, defect))
            << defect.what << " cut-off " << cutOff << " gain " << gain;
        ASSERT_EQ(contents.phases, phases);
        const CoefTable read = weightsOf(contents);
        // Steps by 2 for a 64-phase file, as `written` has weights at the odd phases too and the
        // file does not carry them.
        for (int p = 0; p < kPhases; p += phaseStep(contents.phases)) {
          for (int t = 0; t < kTaps; ++t) {
            ASSERT_EQ(read[coefIndex(t, p)], written[coefIndex(t, p)])
                << "cut-off " << cutOff << " gain " << gain << " tap " << t << " phase " << p;
          }
        }
      }
    }
  }
}

TEST(SwLutReaderTest, ReportsTheFirstDefect) {
  const std::string good = fileText(pipelineWeights(60, 1.0), PhaseCount::k64);
  // Edits a copy, so `good` serves every case. A replacement of another length shifts all later
  // text: "one digit" puts 4 characters in place of 5.
  auto with = [&](std::size_t at, std::size_t n, const std::string& replacement) {
    std::string text = good;
    return text.replace(at, n, replacement);
  };
  struct Case {
    const char* name;
    std::string text;
    int entry, byte;
    std::string what;
  };
  // An offset is 25 * entry + 5 * byte + character: 3 * 25 + 2 * 5 + 2 = 87 is the first hex digit
  // of entry 3, byte 2. Defects at the end follow the same count: one byte after 64 entries stops
  // at 1605, which is entry 64, byte 1. In "two spaces" the first token is still whole, so the
  // extra space is reported at byte 1. Tap 3's sign is bit 8 of the word, the lowest bit of byte
  // 1, hence 0x01 there for its negative zero.
  const Case cases[] = {
      {"empty", "", 0, 0, "the file ends after 0 entries; a SW LUT file has 64 or 128"},
      {"lower-case digit", with(3 * 25 + 2 * 5 + 2, 1, "a"), 3, 2, "lower-case hex digit 'a'"},
      {"one digit", with(0, 5, "0x3 "), 0, 0, "expected two upper-case hex digits, found ' '"},
      {"not a hex digit", with(7 * 25 + 3, 1, "G"), 7, 0,
       "expected two upper-case hex digits, found 'G'"},
      {"upper-case X", with(25, 2, "0X"), 1, 0, "expected \"0x\", found 'X'"},
      {"binary", with(0, 1, std::string(1, '\0')), 0, 0, "expected \"0x\", found byte 0x00"},
      {"two spaces", with(4, 1, "  "), 0, 1, "expected \"0x\", found ' '"},
      {"no trailing space", good.substr(0, good.size() - 1), 63, 4,
       "missing the space after the byte"},
      {"final newline", good + "\n", 64, 0, "a line break, where the file is one line with none"},
      {"newline for a space", with(10 * 25 + 4, 1, "\n"), 10, 0,
       "expected a space after the byte, found a line break"},
      {"63 entries", good.substr(0, 63 * 25), 63, 0,
       "the file ends after 63 entries; a SW LUT file has 64 or 128"},
      {"a byte more", good + "0x00 ", 64, 1, "the file ends inside the entry"},
      {"129 entries", fileText(pipelineWeights(60, 1.0), PhaseCount::k128) + good.substr(0, 25),
       128, 0, "text after the last entry: '0'"},
      // Byte 4 0x80 with bit 7 of byte 3 clear: tap 0 is sign 1, magnitude 0.
      {"negative zero", with(5 * 25, 25, "0x00 0x00 0x00 0x00 0x80 "), 5, 4,
       "tap 0 is a negative zero (sign bit set, magnitude 0)"},
      {"negative zero tap 3", with(2 * 25, 25, "0x00 0x01 0x00 0x00 0x00 "), 2, 1,
       "tap 3 is a negative zero (sign bit set, magnitude 0)"},
      // The first defect in file order: the negative zero before the bad character,
      // and within one entry, tap 3's sign (byte 1) before a bad byte 3.
      {"negative zero, then a bad character",
       with(40 * 25 + 2, 1, "?").replace(30 * 25, 25, "0x00 0x00 0x00 0x00 0x80 "), 30, 4,
       "tap 0 is a negative zero (sign bit set, magnitude 0)"},
      {"negative zero, then a bad byte in the same entry",
       with(9 * 25, 25, "0x00 0x01 0x00 0xZZ 0x00 "), 9, 1,
       "tap 3 is a negative zero (sign bit set, magnitude 0)"},
  };
  for (const Case& c : cases) {
    SwLutContents contents;
    SwLutDefect defect;
    EXPECT_FALSE(parseSwLut(c.text, contents, defect)) << c.name;
    EXPECT_EQ(defect.entry, c.entry) << c.name;
    EXPECT_EQ(defect.byte, c.byte) << c.name;
    // The whole message is compared, so rewording one in the parser means changing the table
    // above.
    EXPECT_EQ(defect.what, c.what) << c.name;
  }
}

TEST(SwLutReaderTest, NamesStateCutOffAndGain) {
  struct Case {
    const char* path;
    bool ok;
    int32_t cutOff;
    double gain;
  };
  // The limits are tried from both sides: cut-offs 10 and 105 pass while 9 and 106 fail, and gain
  // 1.40 passes while 1.41 fails. With ".bak" the scan matches but ends at character 19 of 23. A
  // trailing slash leaves an empty name, as only the part after the last slash counts.
  const Case cases[] = {
      {"fc60G1.00_SWLUT.txt", true, 60, 1.0},
      {"some/dir/fc105G1.35_SWLUT.txt", true, 105, 1.35},
      {"fc62G1.25_SWLUT.txt.bak", false, 0, 0},
      {"fc62G1.2_SWLUT.txt", false, 0, 0},
      {"table.txt", false, 0, 0},
      {"fc62G1.25_SWLUT.txt/", false, 0, 0},
      {"fc10G1.40_SWLUT.txt", true, 10, 1.4},
      // Names swlut can never write.
      {"fc-5G1.00_SWLUT.txt", false, 0, 0},
      {"fc9G1.00_SWLUT.txt", false, 0, 0},
      {"fc106G1.00_SWLUT.txt", false, 0, 0},
      {"fc60Gnan_SWLUT.txt", false, 0, 0},
      {"fc60Ginf_SWLUT.txt", false, 0, 0},
      {"fc60G0.99_SWLUT.txt", false, 0, 0},
      {"fc60G1.41_SWLUT.txt", false, 0, 0},
  };
  for (const Case& c : cases) {
    int32_t cutOff = 0;
    double gain = 0;
    EXPECT_EQ(parseSwLutName(c.path, cutOff, gain), c.ok) << c.path;
    // The zeros in the refused rows are fillers and are not compared.
    if (c.ok) {
      EXPECT_EQ(cutOff, c.cutOff) << c.path;
      // Exact equality works because the name and the literal spell the same decimal and so
      // convert to the same double.
      EXPECT_EQ(gain, c.gain) << c.path;
    }
  }
}

}  // namespace
}  // namespace swlut
