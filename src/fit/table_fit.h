// Choosing the table for a scaling ratio from the tables' own measured responses.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace swlut {

// The -6 dB point (in % of the input's Nyquist frequency) of cut-off `cutOff`'s mean
// response: the mean over the 128 phases of |H_p(f)| of its gain-1.0, 128-phase table;
// the lowest f where that mean falls to 10^(-6/20) of its value at 0, found as
// swlut-inspect finds its points (a 0.05 % grid, then bisection). Negative when it
// never falls that far. Measured afresh: the definition, which the generator of the
// stored points runs.
double measureMinus6dB(int32_t cutOff);

// The points of cut-offs kFitPointsFirst..kFitPointsLast, measured once by
// tools/fit_points and stored (fit_points_data.cpp), so that --fit computes no cosine
// for them; they are the same on every machine.
inline constexpr int32_t kFitPointsFirst = 10;
inline constexpr int32_t kFitPointsLast = 100;
extern const std::array<double, kFitPointsLast - kFitPointsFirst + 1> kStoredFitPoints;

// The point of `cutOff`: the stored one, or, outside the stored range, measured once and
// kept.
double meanResponseMinus6dB(int32_t cutOff);

// The index of the point closest to `target`, the lower index on a tie; negative
// points (no -6 dB point) take no part. 0 when none takes part.
int closestPoint(std::span<const double> points, double target);

struct TableChoice {
  int32_t cutOff = 100;
  double gain = 1.0;
  bool downscale = false;
  double target = 100;    // 100 out/in: the output's Nyquist frequency in % of the input's
  double minus6dB = 0;    // the chosen cut-off's -6 dB point
  bool reachable = true;  // false when the target lies below cut-off 10's -6 dB point
};

// Downscaling: the cut-off (10..100) whose -6 dB point lies closest to 100 out/in, the
// lower on a tie (the cut-offs whose mean response never falls that far, 93..100,
// take no part), at gain 1.0 (sharpening would raise the response near Nyquist, and
// so the aliasing). 1:1 and upscaling: cut-off 100 at gain 1.0 + 0.4 sharpness.
TableChoice chooseTable(int64_t in, int64_t out, double sharpness);

}  // namespace swlut
