// What one phase of the 4-tap filter does to a picture: its frequency response, its
// step response and its delay, from the four weights alone.
#pragma once

#include <array>
#include <cstdint>

#include "coef/coef_table.h"

namespace swlut {

using PhaseWeights = std::array<int32_t, kTaps>;

inline PhaseWeights phaseWeights(const CoefTable& table, int phase) {
  return {table[coefIndex(0, phase)], table[coefIndex(1, phase)], table[coefIndex(2, phase)],
          table[coefIndex(3, phase)]};
}

// Frequencies are in percent of the input's Nyquist frequency (100 = half the sample
// rate); the taps sit at integer positions 0..3.
//
// |H(f)| = | sum_t (w_t / 256) exp(-i pi f t / 100) |
double magnitudeAt(const PhaseWeights& w, double frequency);

// 20 log10 of a magnitude, no lower than kDecibelFloor (an exact null is -inf).
inline constexpr double kDecibelFloor = -120.0;
double decibels(double magnitude);

// Step responses are the output while a unit step crosses the taps: the partial sums
// S_k = sum_{t <= k} w_t / 256, k = 0..3.
std::array<double, kTaps> stepResponse(const PhaseWeights& w);

// A figure that has no meaning for a phase is NaN (a table that passes nothing at
// zero frequency has no -3 dB point, one whose step does not rise has no overshoot).
struct PhaseMetrics {
  // Lowest frequency where the response has fallen to -3 dB / -6 dB below its value
  // at 0; negative when it never does up to Nyquist, NaN when that value is 0.
  double minus3dB = -1;
  double minus6dB = -1;
  double peakDb = 0;         // largest response over 0..100 %
  double peakFrequency = 0;  // the lowest frequency within a relative 1e-9 of it
  double nyquistDb = 0;      // response at 100 %
  // Step response beyond its final value S_3, and below 0, in percent of S_3 (NaN
  // when S_3 is not positive).
  double overshoot = 0;
  double undershoot = 0;
  // Low-frequency group delay sum_t t w_t / sum_t w_t, against the position of the
  // output point, 2 - p/256 (tap 2 less the phase's offset towards tap 1); in tap
  // spacings (NaN when the weights sum to 0).
  double delayError = 0;
};

PhaseMetrics measurePhase(const PhaseWeights& w, int phase);

}  // namespace swlut
