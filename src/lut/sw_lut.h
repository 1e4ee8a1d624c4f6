// The scaler's LUT format: tap codes, 40-bit entries and the SW LUT file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "coef/coef_table.h"

namespace swlut {

// Each tap weight is coded in sign-magnitude: taps 0 and 3 in 9 bits (sign in bit 8,
// magnitude in bits 0..7), the centre taps 1 and 2 in 11 bits (sign in bit 10,
// magnitude in bits 0..9). Zero codes as 0.
inline constexpr std::array<int, kTaps> kTapCodeBits = {9, 11, 11, 9};

// The sign bit of a tap's code; the magnitude field lies below it.
constexpr int32_t tapSignBit(int tap) {
  return int32_t{1} << (kTapCodeBits[static_cast<std::size_t>(tap)] - 1);
}

// The four codes of a phase pack into one 40-bit word, tap 3 at the low end:
//   bits  0..8   tap 3 (magnitude 0..7, sign 8)
//   bits  9..19  tap 2 (magnitude 9..18, sign 19)
//   bits 20..30  tap 1 (magnitude 20..29, sign 30)
//   bits 31..39  tap 0 (magnitude 31..38, sign 39)
// and the word is stored as kEntryBytes bytes, least significant first.
inline constexpr std::array<int, kTaps> kTapCodeShift = {31, 20, 9, 0};

// Fills `coef2Map` with the code of every weight of `coefTb`. A magnitude wider than
// its field keeps only its low bits; the kernel bank never gets there.
void codeTaps(const CoefTable& coefTb, CoefTable& coef2Map);

// Packs each phase's four codes into its 5-byte entry, at byte 5 * phase.
void mapToSwLut(const CoefTable& coef2Map, LutEntries& entries);

// The SW LUT file is one line of entries in increasing phase order, each written as
// "0x%02X 0x%02X 0x%02X 0x%02X 0x%02X " (bytes 0..4), with no line break at all.
// Format type 0 holds the even phases only (64 entries); any other format type all
// 128.
inline constexpr std::size_t kEntryTextBytes = 25;
inline constexpr std::size_t kMaxSwLutTextBytes = kPhases * kEntryTextBytes;
using SwLutText = std::array<char, kMaxSwLutTextBytes>;

int entryCount(int32_t formatType);

// Writes the file's text into `text` and returns its length (1600 or 3200).
std::size_t formatSwLut(const LutEntries& entries, int32_t formatType, SwLutText& text);

// "fc<cut-off>G<gain to two decimals>_SWLUT.txt", in the current directory.
inline constexpr std::size_t kFileNameBytes = 1024;
using SwLutFileName = std::array<char, kFileNameBytes>;
void formatSwLutName(int32_t cutOff, double gain, SwLutFileName& name);

// Writes the file's text to an open descriptor. Returns 0, or the errno of the
// failed write.
int writeSwLutTo(int fd, const LutEntries& entries, int32_t formatType);

// Names the file into `name` and writes it, replacing any file of that name through
// replaceFile: a failed run leaves no partial table and an existing file untouched.
// Returns 0, or the errno of the failed step.
int writeSwLut(const LutEntries& entries, int32_t cutOff, double gain, int32_t formatType,
               SwLutFileName& name);

}  // namespace swlut
