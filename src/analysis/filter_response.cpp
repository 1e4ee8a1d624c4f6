#include "analysis/filter_response.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace swlut {

namespace {

// The frequency grid for the searches: 0.05 % of Nyquist, then bisection to 1e-9.
constexpr int kGridSteps = 2000;

double frequencyOf(int step) { return 100.0 * step / kGridSteps; }

double cosineAt(double frequency) { return std::cos(std::numbers::pi * frequency / 100.0); }

// cos(omega) at every grid frequency, computed once.
const std::array<double, kGridSteps + 1>& gridCosines() {
  static const std::array<double, kGridSteps + 1> table = [] {
    std::array<double, kGridSteps + 1> c{};
    for (int i = 0; i <= kGridSteps; ++i) c[static_cast<std::size_t>(i)] = cosineAt(frequencyOf(i));
    return c;
  }();
  return table;
}

// |H|^2 of four taps depends on the frequency only through c = cos(omega):
//   |H|^2 = r0 + 2 (r1 cos w + r2 cos 2w + r3 cos 3w),  r_k = sum_t w_t w_(t+k) / 256^2,
// with cos 2w = 2c^2 - 1 and cos 3w = 2c cos 2w - c. One polynomial in c, no trigonometry
// per point: the summary measures every phase of a table on a 2001-point grid.
struct PowerResponse {
  double r0, r1, r2, r3;

  explicit PowerResponse(const PhaseWeights& w) {
    std::array<double, kTaps> a{};
    for (std::size_t t = 0; t < kTaps; ++t) a[t] = w[t] / 256.0;
    r0 = a[0] * a[0] + a[1] * a[1] + a[2] * a[2] + a[3] * a[3];
    r1 = a[0] * a[1] + a[1] * a[2] + a[2] * a[3];
    r2 = a[0] * a[2] + a[1] * a[3];
    r3 = a[0] * a[3];
  }

  double at(double c) const {
    const double c2 = 2 * c * c - 1;
    const double c3 = 2 * c * c2 - c;
    // Never below 0: an exact null may round to a tiny negative number.
    return std::max(0.0, r0 + 2 * (r1 * c + r2 * c2 + r3 * c3));
  }
};

// The power on the grid, found without evaluating every point: P is a cubic in c, so
// between two grid points it cannot move faster than its slope bound allows. A block
// of points whose bound shows that none of them can matter is skipped, and every
// other point is evaluated, so the results are those of a scan of every point.
class GridScan {
 public:
  static constexpr std::size_t kLast = kGridSteps;  // the index of the point at Nyquist
  static constexpr std::size_t kBlock = 16;
  static constexpr std::size_t kBlocks = kLast / kBlock;
  static_assert(kBlocks * kBlock == kLast);

  explicit GridScan(const PowerResponse& h) : h_(h), cosines_(gridCosines()) {
    // |dP/dc| = 2 |r1 + 4 r2 c + r3 (12 c^2 - 3)| <= 2 (|r1| + 4 |r2| + 9 |r3|) on [-1, 1];
    // the slack covers the rounding of the computed values.
    slope_ = 2 * (std::abs(h.r1) + 4 * std::abs(h.r2) + 9 * std::abs(h.r3)) * (1 + 1e-9);
    slack_ = 1e-12 * (h.r0 + 2 * (std::abs(h.r1) + std::abs(h.r2) + std::abs(h.r3)));
    for (std::size_t b = 0; b <= kBlocks; ++b) edges_[b] = at(b * kBlock);
  }

  double at(std::size_t i) const { return h_.at(cosines_[i]); }
  double first() const { return edges_[0]; }
  double last() const { return edges_[kBlocks]; }

  // The first point from 1 on whose power is at most `level`; past kLast if none.
  std::size_t firstAtMost(double level) const {
    for (std::size_t b = 0; b < kBlocks; ++b) {
      if (bound(b, -1) > level) continue;
      for (std::size_t i = std::max<std::size_t>(1, b * kBlock); i <= (b + 1) * kBlock; ++i) {
        if (at(i) <= level) return i;
      }
    }
    return kLast + 1;
  }

  // The largest power on the grid, and the first point within `tie` (a factor) of it.
  void peak(double tie, double& largest, std::size_t& where) const {
    largest = *std::max_element(edges_.begin(), edges_.end());
    for (std::size_t b = 0; b < kBlocks; ++b) {
      if (bound(b, +1) < largest * tie) continue;
      for (std::size_t i = b * kBlock; i < (b + 1) * kBlock; ++i)
        largest = std::max(largest, at(i));
    }
    const double threshold = largest * tie;
    for (std::size_t b = 0; b <= kBlocks; ++b) {
      if (b < kBlocks && bound(b, +1) < threshold) continue;
      for (std::size_t i = b * kBlock; i <= std::min((b + 1) * kBlock, kLast); ++i) {
        if (at(i) >= threshold) {
          where = i;
          return;
        }
      }
    }
    where = 0;  // not reached: the largest value itself is at or above the threshold
  }

 private:
  // An upper (side +1) or lower (side -1) bound of the power over block b's points.
  double bound(std::size_t b, int side) const {
    const double width = cosines_[b * kBlock] - cosines_[(b + 1) * kBlock];
    return (edges_[b] + edges_[b + 1]) / 2 + side * (slope_ * width / 2 + slack_);
  }

  const PowerResponse& h_;
  const std::array<double, kGridSteps + 1>& cosines_;
  double slope_ = 0;
  double slack_ = 0;
  std::array<double, kBlocks + 1> edges_{};
};

// The lowest frequency at which the power falls to `level`, refined by bisection
// between grid points; negative when it stays above up to Nyquist.
double firstFallTo(const GridScan& grid, const PowerResponse& h, double level) {
  const std::size_t first = grid.firstAtMost(level);
  if (first > GridScan::kLast) return -1;
  const int i = static_cast<int>(first);
  double lo = frequencyOf(i - 1);
  double hi = frequencyOf(i);
  while (hi - lo > 1e-9) {
    const double mid = (lo + hi) / 2;
    (h.at(cosineAt(mid)) <= level ? hi : lo) = mid;
  }
  return hi;
}

// Peaks closer than this (relative, in magnitude) count as the same: a flat response
// peaks at 0 whatever its rounding noise.
constexpr double kPeakTolerance = 1e-9;

void findPeak(const GridScan& grid, PhaseMetrics& m) {
  double largest = 0;
  std::size_t where = 0;
  grid.peak((1 - kPeakTolerance) * (1 - kPeakTolerance), largest, where);
  m.peakDb = decibels(std::sqrt(largest));
  m.peakFrequency = frequencyOf(static_cast<int>(where));
}

}  // namespace

double magnitudeAt(const PhaseWeights& w, double frequency) {
  return std::sqrt(PowerResponse(w).at(cosineAt(frequency)));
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
  const PowerResponse h(w);
  const GridScan grid(h);
  const double dc = std::sqrt(grid.first());
  // -3 dB and -6 dB below the response at zero frequency, which a table that passes
  // nothing there does not have.
  if (dc > 0) {
    const double minus3 = dc * std::pow(10.0, -3.0 / 20);
    const double minus6 = dc * std::pow(10.0, -6.0 / 20);
    m.minus3dB = firstFallTo(grid, h, minus3 * minus3);
    m.minus6dB = firstFallTo(grid, h, minus6 * minus6);
  } else {
    m.minus3dB = m.minus6dB = std::nan("");
  }
  findPeak(grid, m);
  m.nyquistDb = decibels(std::sqrt(grid.last()));

  const std::array<double, kTaps> s = stepResponse(w);
  const double final = s[kTaps - 1];
  const double high = *std::max_element(s.begin(), s.end());
  const double low = *std::min_element(s.begin(), s.end());
  if (final > 0) {
    m.overshoot = (high - final) / final * 100.0;
    m.undershoot = low < 0 ? -low / final * 100.0 : 0.0;
  } else {
    // No step to speak of: the output does not rise to a positive level.
    m.overshoot = m.undershoot = std::nan("");
  }

  double moment = 0;
  double sum = 0;
  for (int t = 0; t < kTaps; ++t) {
    moment += t * w[static_cast<std::size_t>(t)];
    sum += w[static_cast<std::size_t>(t)];
  }
  m.delayError =
      sum != 0 ? moment / sum - (2.0 - phase / static_cast<double>(kPhaseUnit)) : std::nan("");
  return m;
}

}  // namespace swlut
