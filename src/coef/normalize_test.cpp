#include "coef/normalize.h"

#include <gtest/gtest.h>

#include <array>

#include "test_tables.h"

namespace swlut {
namespace {

using testing::normalizedKernel;
using testing::Phase;
using testing::phaseOf;

TEST(NormalizeCurveTest, StoredKernelsGiveTheKnownWeights) {
  struct Case {
    int32_t cutOff;
    int phase;
    Phase expected;
  };
  const Case cases[] = {
      {10, 0, {57, 66, 68, 65}},  // sums to 255 after rounding; tap 1 takes the 1
      // Cut-off 60, every 16th phase and the last.
      {60, 0, {-3, 54, 151, 54}},
      {60, 16, {-3, 62, 151, 46}},
      {60, 32, {-3, 71, 149, 39}},
      {60, 48, {-3, 79, 147, 33}},
      {60, 64, {-2, 88, 144, 26}},
      {60, 80, {0, 96, 139, 21}},
      {60, 96, {2, 104, 134, 16}},
      {60, 112, {4, 113, 128, 11}},
      {60, 127, {7, 120, 121, 8}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(phaseOf(normalizedKernel(c.cutOff), c.phase), c.expected)
        << "cut-off " << c.cutOff << " phase " << c.phase;
  }
}

TEST(NormalizeCurveTest, RoundsHalvesAwayFromZeroAndTapOneAbsorbs) {
  // Phase sums of exactly 256 make each scaled value equal to the stored value.
  struct Case {
    std::array<double, kTaps> curve;
    Phase expected;
  };
  const Case cases[] = {
      // 3.5 -> 4 and 152.5 -> 153 leave 257: tap 1, which rounded nothing, gives 1.
      {{3.5, 100.0, 152.5, 0.0}, {4, 99, 153, 0}},
      // -3.5 -> -4 and -0.5 -> -1 leave 255: tap 1 takes it.
      {{-3.5, 130.0, 130.0, -0.5}, {-4, 131, 130, -1}},
      {{64.0, 64.0, 64.0, 64.0}, {64, 64, 64, 64}},
      {{0.0, 0.0, 256.0, 0.0}, {0, 0, 256, 0}},  // no negative zero from the -0.5
      // Any scale: only the ratios within a phase matter.
      {{1e-3, 1e-3, 2e-3, 0.0}, {64, 64, 128, 0}},
  };
  CurveTable curve{};
  for (int p = 0; p < kPhases; ++p) {
    const Case& c = cases[static_cast<std::size_t>(p) % std::size(cases)];
    for (int t = 0; t < kTaps; ++t) curve[coefIndex(t, p)] = c.curve[static_cast<std::size_t>(t)];
  }
  CoefTable coefNorm;
  normalizeCurve(curve, coefNorm);
  for (int p = 0; p < kPhases; ++p) {
    EXPECT_EQ(phaseOf(coefNorm, p), cases[static_cast<std::size_t>(p) % std::size(cases)].expected)
        << "phase " << p;
  }
}

}  // namespace
}  // namespace swlut
