/*
 * Turns a scaling ratio into a cut-off and a gain by comparing the output's Nyquist frequency with
 * the frequency where each table's mean response has dropped by 6 dB. chooseTable gathers those
 * points through meanResponseMinus6dB, which reads the stored array or falls back on
 * measureMinus6dB, and closestPoint picks among them. Ratios of 1:1 and above skip the search:
 * their cut-off is fixed and sharpness sets the gain.
 */
#include "fit/table_fit.h"

#include <array>
#include <cmath>

#include "swlut.h"

namespace swlut {

namespace {

constexpr int kGridSteps = 2000;
constexpr int32_t kFitLowest = kMinCutOff;
constexpr int32_t kFitHighest = 100;

double meanMagnitude(const CoefTable& coefTb, double f) {
  double sum = 0;
  for (int p = 0; p < kPhases; ++p) sum += magnitudeAt(phaseWeights(coefTb, p), f);
  return sum / kPhases;
}

}  // namespace

double measureMinus6dB(int32_t cutOff) {
  SwLutTables tables;
  buildSwLut(cutOff, 1.0, tables);
  const double level = meanMagnitude(tables.coefTb, 0) * std::pow(10.0, -6.0 / 20);
  for (int i = 1; i <= kGridSteps; ++i) {
    const double f = 100.0 * i / kGridSteps;
    if (meanMagnitude(tables.coefTb, f) <= level) {
      // The mean was still above the level one grid step earlier, so lo and hi bracket the
      // crossing. The bracket starts 0.05 wide and 26 halvings bring it under 1e-9; hi stays the
      // end at or below the level.
      double lo = 100.0 * (i - 1) / kGridSteps;
      double hi = f;
      while (hi - lo > 1e-9) {
        const double mid = (lo + hi) / 2;
        (meanMagnitude(tables.coefTb, mid) <= level ? hi : lo) = mid;
      }
      return hi;
    }
  }
  return -1;
}

double meanResponseMinus6dB(int32_t cutOff) {
  if (cutOff >= kFitPointsFirst && cutOff <= kFitPointsLast) {
    return kStoredFitPoints[static_cast<std::size_t>(cutOff - kFitPointsFirst)];
  }
  // Another cut-off's point is measured once and kept.
  static std::array<double, kMaxCutOff + 1> known{};
  // Kept apart from the values, as the 0 that known starts with would otherwise read as a measured
  // point.
  static std::array<bool, kMaxCutOff + 1> measured{};
  const auto i = static_cast<std::size_t>(cutOff);
  if (!measured[i]) {
    known[i] = measureMinus6dB(cutOff);
    measured[i] = true;
  }
  return known[i];
}

int closestPoint(std::span<const double> points, double target) {
  int closest = 0;
  double best = INFINITY;
  for (std::size_t i = 0; i < points.size(); ++i) {
    // A table whose mean response never falls to -6 dB has no point to compare.
    if (points[i] < 0) continue;
    const double distance = std::abs(points[i] - target);
    if (distance < best) {  // strict: a tie keeps the lower cut-off
      best = distance;
      closest = static_cast<int>(i);
    }
  }
  return closest;
}

TableChoice chooseTable(int64_t in, int64_t out, double sharpness) {
  TableChoice choice;
  choice.target = 100.0 * static_cast<double>(out) / static_cast<double>(in);
  choice.downscale = out < in;
  if (!choice.downscale) {
    choice.cutOff = kFitHighest;
    choice.gain = kMinGain + (kMaxGain - kMinGain) * sharpness;
    choice.minus6dB = meanResponseMinus6dB(choice.cutOff);
    return choice;
  }
  std::array<double, kFitHighest - kFitLowest + 1> points{};
  for (int32_t c = kFitLowest; c <= kFitHighest; ++c) {
    points[static_cast<std::size_t>(c - kFitLowest)] = meanResponseMinus6dB(c);
  }
  // Entry 0 of points belongs to kFitLowest, so the index is shifted back to a cut-off.
  choice.cutOff = kFitLowest + closestPoint(points, choice.target);
  choice.minus6dB = meanResponseMinus6dB(choice.cutOff);
  choice.reachable = choice.target >= meanResponseMinus6dB(kFitLowest);
  return choice;
}

}  // namespace swlut
