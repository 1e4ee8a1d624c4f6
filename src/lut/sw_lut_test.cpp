/*
 * Checks the writing side against values worked out by hand: the codes, the 40-bit words, the
 * file's text and its name. entriesOf runs one phase's weights through codeTaps and mapToSwLut,
 * and wordOf and entryText then read an entry without using the library's own unpacking or
 * formatting, so a mistake there cannot hide one in the packing. Uniform tables cannot show a
 * phase stored in the wrong place, so separate tests give the entries different contents.
 */
#include "lut/sw_lut.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <string>

namespace swlut {
namespace {

using Phase = std::array<int32_t, kTaps>;

// A table whose every phase holds `weights`.
CoefTable uniformTable(const Phase& weights) {
  CoefTable table;
  for (int t = 0; t < kTaps; ++t) {
    for (int p = 0; p < kPhases; ++p) table[coefIndex(t, p)] = weights[static_cast<std::size_t>(t)];
  }
  return table;
}

// The order matters: mapToSwLut does not mask its input, so a raw negative weight would spill into
// the other fields. `entries` starts uninitialised and is filled completely by the packing.
LutEntries entriesOf(const Phase& weights) {
  CoefTable coef2Map;
  codeTaps(uniformTable(weights), coef2Map);
  LutEntries entries;
  mapToSwLut(coef2Map, entries);
  return entries;
}

uint64_t wordOf(const LutEntries& entries, int phase) {
  uint64_t word = 0;
  // From the top byte down, 00 00 00 80 80 becomes 0x8080000000.
  for (int b = kEntryBytes - 1; b >= 0; --b) {
    word = word << 8 | entries[static_cast<std::size_t>(kEntryBytes * phase + b)];
  }
  return word;
}

std::string entryText(const LutEntries& entries, int phase) {
  const uint8_t* e = &entries[static_cast<std::size_t>(kEntryBytes * phase)];
  // An entry takes 25 characters and the terminator.
  char text[32];
  std::snprintf(text, sizeof text, "0x%02X 0x%02X 0x%02X 0x%02X 0x%02X ", e[0], e[1], e[2], e[3],
                e[4]);
  return text;
}

TEST(CodeTapsTest, SignMagnitudeCodes) {
  struct Case {
    Phase weights;
    Phase codes;
  };
  // The sign is worth 256 on the outer taps and 1024 on the inner ones, so -24 becomes 280 on tap
  // 0 and -1 becomes 1025 on tap 1. In the last row 256 % 256 is 0, and -257 gives 256 + 1 = 257.
  const Case cases[] = {
      {{-3, 54, 151, 54}, {259, 54, 151, 54}},
      {{-24, 18, 268, -6}, {280, 18, 268, 262}},
      {{0, 0, 0, 0}, {0, 0, 0, 0}},  // no negative zero
      {{-1, -1, -1, -1}, {257, 1025, 1025, 257}},
      {{255, 1023, 1023, 255}, {255, 1023, 1023, 255}},
      {{-255, -1023, -1023, -255}, {511, 2047, 2047, 511}},
      // Past the field the magnitude keeps its low bits.
      {{256, 1024, 1025, -257}, {0, 0, 1, 257}},
  };
  for (const Case& c : cases) {
    CoefTable coef2Map;
    codeTaps(uniformTable(c.weights), coef2Map);
    for (int p : {0, 77, 127}) {
      // The extra parentheses stop the macro from splitting its arguments at the commas inside the
      // braces.
      EXPECT_EQ((Phase{coef2Map[coefIndex(0, p)], coef2Map[coefIndex(1, p)],
                       coef2Map[coefIndex(2, p)], coef2Map[coefIndex(3, p)]}),
                c.codes)
          << "weights " << c.weights[0] << ", " << c.weights[1] << ", " << c.weights[2] << ", "
          << c.weights[3] << " phase " << p;
    }
  }
}

TEST(MapToSwLutTest, EntryLayout) {
  struct Case {
    Phase weights;
    uint64_t word;
    std::string text;
  };
  // In the first row tap 0's code is 259, and 259 * 2^31 = 0x8180000000. Adding 54 * 2^20 =
  // 0x3600000, 151 * 2^9 = 0x12E00 and 54 = 0x36 gives 0x8183612E36.
  const Case cases[] = {
      // W = code3 + code2 2^9 + code1 2^20 + code0 2^31, bytes least significant first.
      {{-3, 54, 151, 54}, 0x8183612E36ull, "0x36 0x2E 0x61 0x83 0x81 "},
      {{-24, 18, 268, -6}, 0x8C01221906ull, "0x06 0x19 0x22 0x01 0x8C "},
      // Each field alone, at its full width, lands on exactly its bits.
      {{0, 0, 0, 255}, 0xFFull, ""},
      {{0, 0, 0, -1}, 1ull << 8 | 1, ""},
      {{0, 0, 1023, 0}, 0x3FFull << 9, "0x00 0xFE 0x07 0x00 0x00 "},
      {{0, 0, -1, 0}, 1ull << 19 | 1ull << 9, ""},
      {{0, 1023, 0, 0}, 0x3FFull << 20, ""},
      {{0, -1, 0, 0}, 1ull << 30 | 1ull << 20, ""},
      {{255, 0, 0, 0}, 0xFFull << 31, ""},
      // Tap 0 of -1 sets bits 39 and 31: byte 4 is 0x80, bit 7 of byte 3 is set.
      {{-1, 0, 0, 0}, 1ull << 39 | 1ull << 31, "0x00 0x00 0x00 0x80 0x80 "},
      {{0, 0, 0, 0}, 0, "0x00 0x00 0x00 0x00 0x00 "},
  };
  for (const Case& c : cases) {
    const LutEntries entries = entriesOf(c.weights);
    for (int p : {0, 64, 127}) {
      SCOPED_TRACE("weights " + std::to_string(c.weights[0]) + ", " + std::to_string(c.weights[1]) +
                   ", " + std::to_string(c.weights[2]) + ", " + std::to_string(c.weights[3]) +
                   " phase " + std::to_string(p));
      EXPECT_EQ(wordOf(entries, p), c.word);
      // An empty text marks a row that checks the word alone.
      if (!c.text.empty()) {
        EXPECT_EQ(entryText(entries, p), c.text);
      }
    }
  }
}

TEST(MapToSwLutTest, EachPhaseGoesToItsOwnEntry) {
  CoefTable coefTb{};
  // Tap 3 sits at bit 0 and holds magnitudes up to 255, so phases 0 to 127 fit and, with the other
  // taps at zero, the whole word equals the phase number.
  for (int p = 0; p < kPhases; ++p) coefTb[coefIndex(3, p)] = p;  // tap 3 = phase number
  CoefTable coef2Map;
  codeTaps(coefTb, coef2Map);
  LutEntries entries;
  mapToSwLut(coef2Map, entries);
  for (int p = 0; p < kPhases; ++p) EXPECT_EQ(wordOf(entries, p), static_cast<uint64_t>(p));
}

TEST(FormatSwLutTest, EvenPhasesInA64PhaseFileAllInA128PhaseOne) {
  LutEntries entries;
  // The pattern makes all 128 entries differ, so a wrong phase or order shows in the text. They
  // need not be valid codes, since formatSwLut only prints bytes.
  for (std::size_t i = 0; i < entries.size(); ++i) entries[i] = static_cast<uint8_t>(i * 7 + 3);
  for (const PhaseCount phases : {PhaseCount::k64, PhaseCount::k128}) {
    const int count = entryCount(phases);
    SCOPED_TRACE(std::to_string(count) + " phases");
    SwLutText text;
    const std::size_t length = formatSwLut(entries, phases, text);
    ASSERT_EQ(length, static_cast<std::size_t>(count) * kEntryTextBytes);
    // The buffer has no terminator, so the string is built from the returned length.
    const std::string written(text.data(), length);
    std::string expected;
    // The step is worked out here without phaseStep: 128 / 64 = 2 picks phases 0, 2, 4 and so on.
    for (int p = 0; p < kPhases; p += kPhases / count) expected += entryText(entries, p);
    EXPECT_EQ(written, expected);
    EXPECT_EQ(written.back(), ' ');
    EXPECT_EQ(written.find('\n'), std::string::npos);
  }
}

TEST(FormatSwLutTest, FileNameShowsGainToTwoDecimals) {
  struct Case {
    int32_t cutOff;
    double gain;
    const char* name;
  };
  // Gains are rounded, so 1.001 gives the same name as 1.0 would at that cut-off; a name does not
  // always identify the exact gain.
  const Case cases[] = {{60, 1.0, "fc60G1.00_SWLUT.txt"},
                        {105, 1.35, "fc105G1.35_SWLUT.txt"},
                        {62, 1.234, "fc62G1.23_SWLUT.txt"},
                        {99, 1.001, "fc99G1.00_SWLUT.txt"},
                        {10, 1.4, "fc10G1.40_SWLUT.txt"}};
  for (const Case& c : cases) {
    SwLutFileName name;
    formatSwLutName(c.cutOff, c.gain, name);
    EXPECT_STREQ(name.data(), c.name);
  }
}

}  // namespace
}  // namespace swlut
