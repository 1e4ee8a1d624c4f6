#include "scale/measures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "scale/patterns.h"

namespace swlut {

namespace {

// These two have to equal the levels that makePattern gives the edge, 48 and 48 + 160; otherwise a
// flat side would itself count as overshoot or undershoot.
constexpr double kDark = 48;
constexpr double kBright = 208;
constexpr int kEdgeDepth = 64;

// Puts the whole weight on one tap in every phase and leaves the others at zero, so that the axis
// not under test passes through a 1:1 scale.
ScalerTable identityTable() {
  ScalerTable t{PhaseCount::k128, {}};
  for (int p = 0; p < kPhases; ++p) t.weights[coefIndex(2, p)] = kUnitWeight;
  return t;
}

// Swaps the axes: sample (x, y) lands in row x, column y. In a plane 3 wide and 2 high, (2, 1)
// goes to index 2 * 2 + 1 = 5.
Plane transposed(const Plane& p) {
  Plane t{p.height, p.width, std::vector<uint8_t>(p.samples.size())};
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      t.samples[static_cast<std::size_t>(x) * static_cast<std::size_t>(p.height) +
                static_cast<std::size_t>(y)] = p.at(x, y);
    }
  }
  return t;
}

// Where a profile first reaches `level` coming up from the dark side, by linear
// interpolation between samples; negative when it never does.
double crossing(const std::vector<double>& row, double level) {
  for (std::size_t x = 1; x < row.size(); ++x) {
    // One sample strictly below and the next at or above makes the divisor positive. With 48 then
    // 128 and a level of 64, the crossing is at 0 + 16 / 80 = 0.2.
    if (row[x - 1] < level && row[x] >= level) {
      return static_cast<double>(x - 1) + (level - row[x - 1]) / (row[x] - row[x - 1]);
    }
  }
  return -1;
}

}  // namespace

// Takes the worst overshoot and undershoot over the measured lines, but averages the rise width.
// Both axes end up as a plane `out` wide and kEdgeDepth high, so one loop over rows serves either.
EdgeFigures measureEdge(int in, int out, const ScalerTable& table, const ScalerModel& model,
                        Axis axis) {
  const ScalerTable identity = identityTable();
  // The pattern's edge runs down the picture: across it is the horizontal axis.
  Plane edge = makePattern(Pattern::kEdge, in, kEdgeDepth);
  Plane scaled = scalePlane(edge, out, kEdgeDepth, table, identity, model);
  if (axis == Axis::kVertical) {
    // The same, turned: the vertical pass across a near-horizontal edge.
    const Plane turned = transposed(edge);
    // Turning the result back puts the profile along x again; the table is now in the vertical
    // slot and the identity in the horizontal one.
    scaled = transposed(scalePlane(turned, kEdgeDepth, out, identity, table, model));
  }
  EdgeFigures f;
  double widths = 0;
  int measured = 0;
  for (int y = kEdgeDepth / 4; y < 3 * kEdgeDepth / 4; ++y) {
    std::vector<double> row;
    for (int x = 0; x < out; ++x) row.push_back(scaled.at(x, y));
    // The maximum starts from the field's 0, so a profile that stays below the bright level
    // reports 0 and not a negative overshoot.
    f.overshootLevels =
        std::max(f.overshootLevels, *std::max_element(row.begin(), row.end()) - kBright);
    f.undershootLevels =
        std::max(f.undershootLevels, kDark - *std::min_element(row.begin(), row.end()));
    const double step = kBright - kDark;
    const double low = crossing(row, kDark + 0.1 * step);
    const double high = crossing(row, kDark + 0.9 * step);
    // A missing crossing is -1: the first test catches it for the 10 % level (64), the second for
    // the 90 % level (192). Such a line adds nothing to the mean, and with no usable line
    // riseWidth stays empty.
    if (low >= 0 && high >= low) {
      widths += high - low;
      ++measured;
    }
  }
  f.overshootPct = f.overshootLevels / (kBright - kDark) * 100;
  f.undershootPct = f.undershootLevels / (kBright - kDark) * 100;
  if (measured > 0) f.riseWidth = widths / measured;
  return f;
}

std::optional<double> measureAliasing(int inWidth, int inHeight, int outWidth, int outHeight,
                                      const ScalerTable& horizontal, const ScalerTable& vertical,
                                      const ScalerModel& model, const Plane* given) {
  const bool fits = given != nullptr && given->width == inWidth && given->height == inHeight;
  const Plane made = fits ? Plane{} : makePattern(Pattern::kZonePlate, inWidth, inHeight);
  const Plane& zone = fits ? *given : made;
  const Plane out = scalePlane(zone, outWidth, outHeight, horizontal, vertical, model);
  const double cx = (inWidth - 1) / 2.0;
  const double cy = (inHeight - 1) / 2.0;
  const double rm = std::min(inWidth, inHeight) / 2.0;
  const double kPi = 3.14159265358979323846;
  // The pattern's frequency per output sample at a source position, on each axis.
  const double sx = static_cast<double>(inWidth) / outWidth;
  const double sy = static_cast<double>(inHeight) / outHeight;
  // Each row's sum on the threads. Every term is a multiple of 1/4 and far below 2^53 in
  // all, so the sums are exact, in any order.
  std::vector<double> rowEnergy(static_cast<std::size_t>(std::max(outHeight, inHeight)));
  std::vector<int> rowCount(rowEnergy.size());
  inRowBands(outHeight, [&](int begin, int end, int) {
    for (int y = begin; y < end; ++y) {
      const double dy = (y + 0.5) * sy - 0.5 - cy;
      double e = 0;
      int n = 0;
      for (int x = 0; x < outWidth; ++x) {
        const double dx = (x + 0.5) * sx - 0.5 - cx;
        const double fx = kPi * std::abs(dx) / rm * sx;
        const double fy = kPi * std::abs(dy) / rm * sy;
        if (fx > 1.1 * kPi || fy > 1.1 * kPi) {
          const double d = out.at(x, y) - 127.5;
          e += d * d;
          ++n;
        }
      }
      rowEnergy[static_cast<std::size_t>(y)] = e;
      rowCount[static_cast<std::size_t>(y)] = n;
    }
  });
  double aliased = 0;
  int aliasedCount = 0;
  for (int y = 0; y < outHeight; ++y) {
    aliased += rowEnergy[static_cast<std::size_t>(y)];
    aliasedCount += rowCount[static_cast<std::size_t>(y)];
  }
  inRowBands(inHeight, [&](int begin, int end, int) {
    for (int y = begin; y < end; ++y) {
      double e = 0;
      int n = 0;
      if (kPi * std::abs(y - cy) / rm < kPi / 2) {
        for (int x = 0; x < inWidth; ++x) {
          if (kPi * std::abs(x - cx) / rm < kPi / 2) {
            const double d = zone.at(x, y) - 127.5;
            e += d * d;
            ++n;
          }
        }
      }
      rowEnergy[static_cast<std::size_t>(y)] = e;
      rowCount[static_cast<std::size_t>(y)] = n;
    }
  });
  double passband = 0;
  int passbandCount = 0;
  for (int y = 0; y < inHeight; ++y) {
    passband += rowEnergy[static_cast<std::size_t>(y)];
    passbandCount += rowCount[static_cast<std::size_t>(y)];
  }
  if (aliasedCount == 0 || passbandCount == 0) return std::nullopt;
  const double ratio = (aliased / aliasedCount) / (passband / passbandCount);
  return 10 * std::log10(std::max(ratio, 1e-12));  // -120 dB at most: the floor
}

bool aliasingRegionReached(int inWidth, int inHeight, int outWidth, int outHeight) {
  // The pattern's frequency per output sample is largest at its sides: pi |d| / rm per
  // input sample at distance d from the centre, times in/out.
  const double rm = std::min(inWidth, inHeight) / 2.0;
  // Pi is left out on both sides of the comparison. The leading double makes every division here a
  // floating-point one. From 512 to 256 square this gives about 2.0, from 128 to 256 about 0.5.
  const double fx = (inWidth - 1) / 2.0 / rm * inWidth / outWidth;
  const double fy = (inHeight - 1) / 2.0 / rm * inHeight / outHeight;
  return fx > 1.1 || fy > 1.1;
}

// Pools the squared errors of all planes before taking the logarithm, so a plane counts by its
// number of samples.
template <typename T>
double psnr(const std::vector<BasicPlane<T>>& a, const std::vector<BasicPlane<T>>& b, double peak) {
  double sum = 0;
  std::size_t n = 0;
  for (std::size_t c = 0; c < a.size(); ++c) {
    for (std::size_t i = 0; i < a[c].samples.size(); ++i) {
      const double d = static_cast<double>(a[c].samples[i]) - static_cast<double>(b[c].samples[i]);
      sum += d * d;
      ++n;
    }
  }
  // Returning here also covers input without samples, where n is 0 and the division below would
  // have no meaning.
  if (sum == 0) return std::numeric_limits<double>::infinity();
  return 10 * std::log10(peak * peak / (sum / static_cast<double>(n)));
}

double psnr(const Picture& a, const Picture& b) { return psnr(a.planes, b.planes, 255); }

namespace {

// Gives a window of 11 taps, and the width of the border that the SSIM map leaves out.
constexpr int kRadius = 5;

// The map's rows summed a band at a time: the bands' height is fixed, so the sums, and
// the figure, are the same at any thread count.
constexpr int kSsimBand = 32;

// The mean SSIM of two planes over an 11 x 11 Gaussian window (sigma 1.5), on the
// inside where the window fits. The window's means, variances and covariance come from
// the separable filter, across then down, a band of rows at a time, the bands on the
// threads.
template <typename T>
double ssimPlane(const BasicPlane<T>& pa, const BasicPlane<T>& pb, double peak) {
  const int w = pa.width;
  const int h = pa.height;
  if (w <= 2 * kRadius || h <= 2 * kRadius) return std::nan("");
  std::array<double, 2 * kRadius + 1> k{};
  double total = 0;
  for (int t = -kRadius; t <= kRadius; ++t) {
    k[static_cast<std::size_t>(t + kRadius)] = std::exp(-t * t / (2 * 1.5 * 1.5));
    total += k[static_cast<std::size_t>(t + kRadius)];
  }
  for (double& v : k) v /= total;
  const double c1 = (0.01 * peak) * (0.01 * peak);
  const double c2 = (0.03 * peak) * (0.03 * peak);
  const int first = kRadius;
  const int last = h - kRadius;
  const int bands = (last - first + kSsimBand - 1) / kSsimBand;
  const auto width = static_cast<std::size_t>(w);
  std::vector<double> sums(static_cast<std::size_t>(bands));
  inRowBands(bands, [&](int begin, int end, int) {
    // Across: a, b, a a, b b and a b, filtered along each row the band's window reads;
    // then down. Each filter adds its taps in order, t = -5..5, for every sample, a row
    // of samples at a time (which the compiler turns into vector code).
    constexpr std::size_t kRows = kSsimBand + 2 * kRadius;
    const std::size_t plane = kRows * width;
    std::vector<double> across(5 * plane);
    std::vector<double> row(5 * width);  // a, b, a a, b b, a b of one input row
    std::vector<double> down(5 * width);
    for (int band = begin; band < end; ++band) {
      const int y0 = first + band * kSsimBand;
      const int y1 = std::min(last, y0 + kSsimBand);
      for (int y = y0 - kRadius; y < y1 + kRadius; ++y) {
        const T* sa = pa.samples.data() + static_cast<std::size_t>(y) * width;
        const T* sb = pb.samples.data() + static_cast<std::size_t>(y) * width;
        for (std::size_t x = 0; x < width; ++x) {
          const double a = sa[x];
          const double b = sb[x];
          row[x] = a;
          row[width + x] = b;
          row[2 * width + x] = a * a;
          row[3 * width + x] = b * b;
          row[4 * width + x] = a * b;
        }
        double* to = across.data() + static_cast<std::size_t>(y - (y0 - kRadius)) * width;
        for (std::size_t q = 0; q < 5; ++q) {
          const double* from = row.data() + q * width;
          double* out = to + q * plane;
          for (std::size_t x = kRadius; x < width - kRadius; ++x) out[x] = 0;
          for (int t = -kRadius; t <= kRadius; ++t) {
            const double kt = k[static_cast<std::size_t>(t + kRadius)];
            const double* tap = from + t;  // the sample t along
            for (std::size_t x = kRadius; x < width - kRadius; ++x) out[x] += kt * tap[x];
          }
        }
      }
      // Down, and the map's terms, in raster order within the band.
      double sum = 0;
      for (int y = y0; y < y1; ++y) {
        for (std::size_t q = 0; q < 5; ++q) {
          double* m = down.data() + q * width;
          for (std::size_t x = kRadius; x < width - kRadius; ++x) m[x] = 0;
          for (int t = -kRadius; t <= kRadius; ++t) {
            const double kt = k[static_cast<std::size_t>(t + kRadius)];
            const double* from = across.data() + q * plane +
                                 static_cast<std::size_t>(y + t - (y0 - kRadius)) * width;
            for (std::size_t x = kRadius; x < width - kRadius; ++x) m[x] += kt * from[x];
          }
        }
        for (std::size_t x = kRadius; x < width - kRadius; ++x) {
          const double ma = down[x];
          const double mb = down[width + x];
          const double va = down[2 * width + x] - ma * ma;
          const double vb = down[3 * width + x] - mb * mb;
          const double cov = down[4 * width + x] - ma * mb;
          sum +=
              ((2 * ma * mb + c1) * (2 * cov + c2)) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
        }
      }
      sums[static_cast<std::size_t>(band)] = sum;
    }
  });
  double sum = 0;
  for (const double s : sums) sum += s;
  return sum / (static_cast<double>(last - first) * static_cast<double>(w - 2 * kRadius));
}

}  // namespace

// Each plane has equal weight whatever its size, unlike in psnr.
template <typename T>
double ssim(const std::vector<BasicPlane<T>>& a, const std::vector<BasicPlane<T>>& b, double peak) {
  double sum = 0;
  for (std::size_t c = 0; c < a.size(); ++c) sum += ssimPlane(a[c], b[c], peak);
  return sum / static_cast<double>(a.size());
}

double ssim(const Picture& a, const Picture& b) { return ssim(a.planes, b.planes, 255); }

template double psnr(const std::vector<Plane>&, const std::vector<Plane>&, double);
template double ssim(const std::vector<Plane>&, const std::vector<Plane>&, double);
template double psnr(const std::vector<Plane16>&, const std::vector<Plane16>&, double);
template double ssim(const std::vector<Plane16>&, const std::vector<Plane16>&, double);

}  // namespace swlut
