// The scaler's LUT format: tap codes, 40-bit entries, the SW LUT file's text and its
// name, written and read back. Pure computation: the files themselves are written
// and read by the programs (io/sw_lut_file.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "coef/coef_table.h"

namespace swlut {

// A SW LUT file holds all 128 phases or the even ones only.
enum class PhaseCount : int { k64 = kPhases / 2, k128 = kPhases };

constexpr int entryCount(PhaseCount phases) { return static_cast<int>(phases); }
// The distance between the phases a file holds: 2 in a 64-phase file.
constexpr int phaseStep(PhaseCount phases) { return kPhases / entryCount(phases); }

// Each tap weight is coded in sign-magnitude, the sign in the field's top bit; zero
// codes as 0. The four codes of a phase pack into one 40-bit word, tap 3 at the low
// end:
//   bits  0..8   tap 3 (magnitude 0..7, sign 8)
//   bits  9..19  tap 2 (magnitude 9..18, sign 19)
//   bits 20..30  tap 1 (magnitude 20..29, sign 30)
//   bits 31..39  tap 0 (magnitude 31..38, sign 39)
// and the word is stored as kEntryBytes bytes, least significant first.
struct TapField {
  int shift;  // position of the field's lowest bit in the word
  int bits;   // width, sign included
};
inline constexpr std::array<TapField, kTaps> kTapFields = {{{31, 9}, {20, 11}, {9, 11}, {0, 9}}};

inline constexpr int kEntryBytes = 5;
inline constexpr int kEntryBits = 8 * kEntryBytes;
using LutEntries = std::array<uint8_t, kPhases * kEntryBytes>;

constexpr const TapField& tapField(int tap) { return kTapFields[static_cast<std::size_t>(tap)]; }

// The sign bit of a tap's code; the magnitude field lies below it.
constexpr int32_t tapSignBit(int tap) { return int32_t{1} << (tapField(tap).bits - 1); }

// The largest magnitude a tap's field holds: 255 for taps 0 and 3, 1023 for 1 and 2.
constexpr int32_t tapMaxMagnitude(int tap) { return tapSignBit(tap) - 1; }

// The byte of an entry that holds a tap's sign bit.
constexpr int tapSignByte(int tap) { return (tapField(tap).shift + tapField(tap).bits - 1) / 8; }

// The fields tile the word exactly: every bit belongs to one tap.
static_assert(tapField(3).shift == 0 && tapField(2).shift == tapField(3).bits &&
              tapField(1).shift == tapField(2).shift + tapField(2).bits &&
              tapField(0).shift == tapField(1).shift + tapField(1).bits &&
              tapField(0).shift + tapField(0).bits == kEntryBits);

// Fills `coef2Map` with the code of every weight of `coefTb`. A magnitude wider than
// its field keeps only its low bits; the kernel bank never gets there.
void codeTaps(const CoefTable& coefTb, CoefTable& coef2Map);

// Packs each phase's four codes into its 5-byte entry, at byte 5 * phase.
void mapToSwLut(const CoefTable& coef2Map, LutEntries& entries);

// The inverses of mapToSwLut and codeTaps.
void unmapSwLut(const LutEntries& entries, CoefTable& coef2Map);
void decodeTaps(const CoefTable& coef2Map, CoefTable& coefTb);

// The file's text is one line of entries in increasing phase order, each written as
// "0x%02X 0x%02X 0x%02X 0x%02X 0x%02X " (bytes 0..4), with no line break at all.
inline constexpr std::size_t kEntryTextBytes = 25;
inline constexpr std::size_t kMaxSwLutTextBytes = kPhases * kEntryTextBytes;
using SwLutText = std::array<char, kMaxSwLutTextBytes>;

// Writes the file's text into `text` and returns its length (1600 or 3200).
std::size_t formatSwLut(const LutEntries& entries, PhaseCount phases, SwLutText& text);

// The contents of a SW LUT file: its entries, each placed at its phase (a 64-phase
// file holds the even phases; the odd ones stay zero).
struct SwLutContents {
  PhaseCount phases = PhaseCount::k128;
  LutEntries entries{};
};

// Where and what the first defect of a file is: entry and byte are counted from 0.
struct SwLutDefect {
  int entry = 0;
  int byte = 0;
  std::string what;
};

// "entry N (byte B): what".
std::string describeDefect(const SwLutDefect& defect);

// Parses the text of a SW LUT file, accepting exactly what formatSwLut writes for
// weights that code without loss. On a defect returns false and describes the first
// one in file order.
bool parseSwLut(std::string_view text, SwLutContents& contents, SwLutDefect& defect);

// "fc<cut-off>G<gain to two decimals>_SWLUT.txt".
inline constexpr std::size_t kFileNameBytes = 1024;
using SwLutFileName = std::array<char, kFileNameBytes>;
void formatSwLutName(int32_t cutOff, double gain, SwLutFileName& name);

// Cut-off and gain as a name of that form states them (the directory part ignored).
// Returns false for any other name.
bool parseSwLutName(std::string_view path, int32_t& cutOff, double& gain);

}  // namespace swlut
