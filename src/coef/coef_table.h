// Table types and sizes shared by every stage of the generator.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace swlut {

// The scaler filter: 4 taps, 128 phases. Tap 2 is the centre tap; phase p puts the
// output point p/256 of a tap spacing from tap 2 towards tap 1.
inline constexpr int kTaps = 4;
inline constexpr int kPhases = 128;
inline constexpr int kCoefs = kTaps * kPhases;

// Coefficient tables are tap-major: tap t of phase p is element kPhases * t + p.
constexpr std::size_t coefIndex(int tap, int phase) {
  return static_cast<std::size_t>(kPhases * tap + phase);
}

using CurveTable = std::array<double, kCoefs>;  // real-valued kernel or curve
using CoefTable = std::array<int32_t, kCoefs>;  // weights in 1/256, or tap codes

// Fixed-point weights are in units of 1/256: every phase sums to kUnitWeight.
inline constexpr int32_t kUnitWeight = 256;

// One LUT entry is a 40-bit word stored as 5 bytes, least significant first.
inline constexpr int kEntryBytes = 5;
using LutEntries = std::array<uint8_t, kPhases * kEntryBytes>;

// Accepted cut-offs, in percent of the input Nyquist frequency, and gains.
inline constexpr int32_t kMinCutOff = 10;
inline constexpr int32_t kMaxCutOff = 105;
inline constexpr double kMinGain = 1.0;
inline constexpr double kMaxGain = 1.4;

// The run's settings: set from the command line before the pipeline starts and
// read-only afterwards.
struct RunSettings {
  int32_t cutOff = 60;
  double gain = 1.0;
  int32_t formatType = 0;  // 0: 64-phase file, any other value: 128-phase file
};

}  // namespace swlut
