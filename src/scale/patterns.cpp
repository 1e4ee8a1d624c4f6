/*
 * Fills 8-bit planes with test patterns, each sample computed from its coordinates and the plane's
 * size alone. makePattern allocates the plane and picks the function that fills it; the zone plate
 * and the edge are made in bands of rows, the others in one call. The zone plate and the sweep go
 * through patternSin and then level, while the edge, impulses and ramp use integers only. The
 * order of the floating-point operations is part of the result: regrouping a sum can change the
 * last bits and so a sample.
 */
#include "scale/patterns.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace swlut {

namespace {

constexpr double kPi = 3.14159265358979323846;
// pi/2 and ln 2 in two parts: the high part has trailing zero bits, so k * high is
// exact for the k the patterns need and the reduction loses nothing.
constexpr double kHalfPiHigh = 1.57079632673412561417;
constexpr double kHalfPiLow = 6.07710050650619224932e-11;
constexpr double kLn2High = 6.93147180369123816490e-01;
constexpr double kLn2Low = 1.90821492927058770002e-10;

}  // namespace

// Subtracts the nearest multiple k of pi/2, which leaves r within about pi/4 of 0, then picks sine
// or cosine by quadrant. For x = 3, k is 2 and r is -0.1416, so the result is -sin(r) = 0.1411.
double patternSin(double x) {
  const double k = std::floor(x * (2 / kPi) + 0.5);
  // The high part has to go first: x and k * high nearly cancel, and the low part then corrects
  // the small remainder.
  const double r = (x - k * kHalfPiHigh) - k * kHalfPiLow;
  const double r2 = r * r;
  // sin r and cos r by their Taylor series, Horner form, to r^15 and r^16.
  double s = -1.0 / 1307674368000.0;
  for (const double c : {1.0 / 6227020800.0, -1.0 / 39916800.0, 1.0 / 362880.0, -1.0 / 5040.0,
                         1.0 / 120.0, -1.0 / 6.0}) {
    s = s * r2 + c;
  }
  const double sine = r + r * r2 * s;
  double c = 1.0 / 20922789888000.0;
  for (const double d : {-1.0 / 87178291200.0, 1.0 / 479001600.0, -1.0 / 3628800.0, 1.0 / 40320.0,
                         -1.0 / 720.0, 1.0 / 24.0, -1.0 / 2.0}) {
    c = c * r2 + d;
  }
  const double cosine = 1.0 + r2 * c;
  // The mask also works for negative k: -1 & 3 is 3, which gives -cosine, as sin(-pi/2) = -1
  // needs.
  switch (static_cast<int64_t>(k) & 3) {
    case 0:
      return sine;
    case 1:
      return cosine;
    case 2:
      return -sine;
    default:
      return -cosine;
  }
}

// Splits x into k ln 2 + r and scales e^r by 2^k. For x = 1, k is 1 and r is 0.3069, so 1.3591 is
// doubled to 2.7183. The limits at 700 keep the result within the normal range of a double, which
// is what makes the ldexp exact.
double patternExp(double x) {
  if (x > 700) return INFINITY;
  if (x < -700) return 0;
  const double k = std::floor(x * (1 / 0.69314718055994530942) + 0.5);
  const double r = (x - k * kLn2High) - k * kLn2Low;  // |r| <= 0.35
  double e = 1.0 / 6227020800.0;                      // 1/13!
  for (const double c :
       {1.0 / 479001600.0, 1.0 / 39916800.0, 1.0 / 3628800.0, 1.0 / 362880.0, 1.0 / 40320.0,
        1.0 / 5040.0, 1.0 / 720.0, 1.0 / 120.0, 1.0 / 24.0, 1.0 / 6.0, 0.5, 1.0, 1.0}) {
    e = e * r + c;
  }
  return std::ldexp(e, static_cast<int>(k));  // exact
}

namespace {

// Beyond 20 the quotient differs from 1 by less than a double can show, so the cut leaves no step;
// it also avoids infinity over infinity for large x.
double patternTanh(double x) {
  if (x > 20) return 1;
  if (x < -20) return -1;
  const double e = patternExp(2 * x);
  return (e - 1) / (e + 1);
}

// Rounds halves up: g = 0 gives 128, g = 1 gives 255 and g = -1 gives 0. The clamp catches a g
// that rounding has pushed just past 1.
uint8_t level(double g) {
  return static_cast<uint8_t>(std::clamp(std::floor(127.5 * (1 + g) + 0.5), 0.0, 255.0));
}

std::size_t at(const Plane& p, int x, int y) {
  return static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width) +
         static_cast<std::size_t>(x);
}

// The patterns' rows [y0, y1): each row on its own, so that they can be made in bands.
void zonePlate(Plane& p, int y0, int y1) {
  const double cx = (p.width - 1) / 2.0;
  const double cy = (p.height - 1) / 2.0;
  const double rm = std::min(p.width, p.height) / 2.0;
  // Sets the width of the fade: the envelope is near 1 at the centre, 1/2 at r = rm and close to 0
  // outside, so the corners settle at level 128.
  const double w = rm / 32;
  for (int y = y0; y < y1; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const double r2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
      const double r = std::sqrt(r2);  // correctly rounded everywhere
      const double envelope = patternTanh((rm - r) / w) / 2 + 0.5;
      p.samples[at(p, x, y)] = level(patternSin(kPi * r2 / (2 * rm)) * envelope);
    }
  }
}

void sweep(Plane& p) {
  for (int x = 0; x < p.width; ++x) {
    // Starting the product with kPi makes it a double one, so x * x cannot overflow an int. A
    // width of 1 would divide by zero and takes phase 0.
    const double phase = p.width > 1 ? kPi * x * x / (2.0 * (p.width - 1)) : 0.0;
    const uint8_t v = level(patternSin(phase));
    for (int y = 0; y < p.height; ++y) p.samples[at(p, x, y)] = v;
  }
}

void edge(Plane& p, int y0, int y1) {
  // Sub-sample centres in 1/32 of a pixel: (32 x + 2 s + 1, 32 y + 2 t + 1).
  const int64_t cx = 16 * static_cast<int64_t>(p.width);
  const int64_t cy = 16 * static_cast<int64_t>(p.height);
  for (int y = y0; y < y1; ++y) {
    for (int x = 0; x < p.width; ++x) {
      int count = 0;
      for (int t = 0; t < 16; ++t) {
        for (int s = 0; s < 16; ++s) {
          const int64_t dx = 32 * static_cast<int64_t>(x) + 2 * s + 1 - cx;
          const int64_t dy = 32 * static_cast<int64_t>(y) + 2 * t + 1 - cy;
          // dx and dy are odd, since the centre offsets are even; 12 dx - dy is therefore odd and
          // never 0, and no sub-sample falls on the edge itself.
          count += 12 * dx - dy > 0 ? 1 : 0;
        }
      }
      // The count runs from 0 to 256, and adding 128 rounds to nearest: 0 gives 48, 128 gives 128
      // and 256 gives 208.
      p.samples[at(p, x, y)] = static_cast<uint8_t>(48 + (160 * count + 128) / 256);
    }
  }
}

void impulses(Plane& p) {
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      p.samples[at(p, x, y)] = x % 16 == 8 && y % 16 == 8 ? 255 : 0;
    }
  }
}

void ramp(Plane& p) {
  for (int x = 0; x < p.width; ++x) {
    const int64_t span = p.width - 1;
    // Adding span before dividing by 2 * span rounds to nearest in integers. At width 3, x = 1
    // gives (510 + 2) / 4 = 128. A single column has span 0 and takes level 0.
    const auto v =
        static_cast<uint8_t>(span > 0 ? (510 * static_cast<int64_t>(x) + span) / (2 * span) : 0);
    for (int y = 0; y < p.height; ++y) p.samples[at(p, x, y)] = v;
  }
}

struct Named {
  Pattern pattern;
  const char* name;
};
// Both name lookups search this table, so a new pattern needs an entry here as well as a case in
// makePattern.
constexpr Named kPatterns[] = {{Pattern::kZonePlate, "zoneplate"},
                               {Pattern::kSweep, "sweep"},
                               {Pattern::kEdge, "edge"},
                               {Pattern::kImpulses, "impulses"},
                               {Pattern::kRamp, "ramp"}};

}  // namespace

// The match is exact, case included; an unknown name gives no value.
std::optional<Pattern> patternNamed(std::string_view name) {
  for (const Named& n : kPatterns) {
    if (name == n.name) return n.pattern;
  }
  return std::nullopt;
}

const char* patternName(Pattern pattern) {
  for (const Named& n : kPatterns) {
    if (n.pattern == pattern) return n.name;
  }
  return "";
}

Plane makePattern(Pattern pattern, int width, int height) {
  Plane p{width, height,
          std::vector<uint8_t>(static_cast<std::size_t>(width) * static_cast<std::size_t>(height))};
  switch (pattern) {
    case Pattern::kZonePlate:
      // The lambda writes to p by reference and only in rows y0 to y1 - 1, so bands that do not
      // overlap need no locking.
      inRowBands(height, [&](int y0, int y1, int) { zonePlate(p, y0, y1); });
      break;
    case Pattern::kSweep:
      sweep(p);
      break;
    case Pattern::kEdge:
      inRowBands(height, [&](int y0, int y1, int) { edge(p, y0, y1); });
      break;
    case Pattern::kImpulses:
      impulses(p);
      break;
    case Pattern::kRamp:
      ramp(p);
      break;
  }
  return p;
}

}  // namespace swlut
