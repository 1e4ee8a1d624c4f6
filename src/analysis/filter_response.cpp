#include "analysis/filter_response.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace swlut {

namespace {

// The frequency grid for the searches: 0.05 % of Nyquist, then bisection to 1e-9.
constexpr int kGridSteps = 2000;

double frequencyOf(int step) { return 100.0 * step / kGridSteps; }

// The lowest frequency at which the response falls to `level` (linear), refined
// between grid points; negative when it stays above up to Nyquist.
double firstFallTo(const PhaseWeights& w, double level) {
  double previous = 0;
  for (int i = 1; i <= kGridSteps; ++i) {
    const double f = frequencyOf(i);
    if (magnitudeAt(w, f) <= level) {
      double lo = previous;
      double hi = f;
      while (hi - lo > 1e-9) {
        const double mid = (lo + hi) / 2;
        (magnitudeAt(w, mid) <= level ? hi : lo) = mid;
      }
      return hi;
    }
    previous = f;
  }
  return -1;
}

}  // namespace

double magnitudeAt(const PhaseWeights& w, double frequency) {
  const double omega = std::numbers::pi * frequency / 100.0;
  double re = 0;
  double im = 0;
  for (int t = 0; t < kTaps; ++t) {
    const double weight = w[static_cast<std::size_t>(t)] / 256.0;
    re += weight * std::cos(omega * t);
    im -= weight * std::sin(omega * t);
  }
  return std::hypot(re, im);
}

double decibels(double magnitude) { return std::max(kDecibelFloor, 20.0 * std::log10(magnitude)); }

std::array<double, kTaps> stepResponse(const PhaseWeights& w) {
  std::array<double, kTaps> s{};
  double sum = 0;
  for (std::size_t t = 0; t < kTaps; ++t) {
    sum += w[t] / 256.0;
    s[t] = sum;
  }
  return s;
}

PhaseMetrics measurePhase(const PhaseWeights& w, int phase) {
  PhaseMetrics m;
  const double dc = magnitudeAt(w, 0);
  // -3 dB and -6 dB below the response at zero frequency.
  m.minus3dB = firstFallTo(w, dc * std::pow(10.0, -3.0 / 20));
  m.minus6dB = firstFallTo(w, dc * std::pow(10.0, -6.0 / 20));
  double peak = dc;
  for (int i = 1; i <= kGridSteps; ++i) {
    const double magnitude = magnitudeAt(w, frequencyOf(i));
    if (magnitude > peak) {
      peak = magnitude;
      m.peakFrequency = frequencyOf(i);
    }
  }
  m.peakDb = decibels(peak);
  m.nyquistDb = decibels(magnitudeAt(w, 100));

  const std::array<double, kTaps> s = stepResponse(w);
  const double final = s[kTaps - 1];
  const double high = *std::max_element(s.begin(), s.end());
  const double low = *std::min_element(s.begin(), s.end());
  if (final > 0) {
    m.overshoot = (high - final) / final * 100.0;
    m.undershoot = low < 0 ? -low / final * 100.0 : 0.0;
  } else {
    // No step to speak of: a table that passes nothing at zero frequency.
    m.overshoot = m.undershoot = std::nan("");
  }

  double moment = 0;
  double sum = 0;
  for (int t = 0; t < kTaps; ++t) {
    moment += t * w[static_cast<std::size_t>(t)];
    sum += w[static_cast<std::size_t>(t)];
  }
  m.delayError = sum != 0 ? moment / sum - (2.0 - phase / 256.0) : std::nan("");
  return m;
}

}  // namespace swlut
