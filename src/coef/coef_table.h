// Coefficient tables: the types and sizes every stage of the filter design shares.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace swlut {

// The scaler filter: 4 taps, 128 phases. Tap 2 is the centre tap; phase p puts the
// output point p/kPhaseUnit of a tap spacing from tap 2 towards tap 1, so the 128
// phases cover half a spacing and the scaler mirrors them for the other half.
inline constexpr int kTaps = 4;
inline constexpr int kPhases = 128;
inline constexpr int kCoefs = kTaps * kPhases;
inline constexpr int kPhaseUnit = 256;

// Coefficient tables are tap-major: tap t of phase p is element kPhases * t + p.
constexpr std::size_t coefIndex(int tap, int phase) {
  return static_cast<std::size_t>(kPhases * tap + phase);
}

using CurveTable = std::array<double, kCoefs>;  // real-valued kernel or curve
using CoefTable = std::array<int32_t, kCoefs>;  // weights in 1/kUnitWeight, or tap codes

// Fixed-point weights are in units of 1/256: every phase sums to kUnitWeight.
inline constexpr int32_t kUnitWeight = 256;

// Accepted cut-offs, in percent of the input Nyquist frequency, and gains.
inline constexpr int32_t kMinCutOff = 10;
inline constexpr int32_t kMaxCutOff = 105;
inline constexpr double kMinGain = 1.0;
inline constexpr double kMaxGain = 1.4;

}  // namespace swlut
