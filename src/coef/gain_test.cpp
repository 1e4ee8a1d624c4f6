#include "coef/gain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include "test_tables.h"

namespace swlut {
namespace {

using testing::normalizedKernel;
using testing::Phase;
using testing::phaseOf;
using testing::pipelineWeights;

TEST(GainTest, KneeAndLevelBoundaries) {
  const std::pair<int32_t, int32_t> knees[] = {{10, 30}, {39, 30}, {40, 50},  {70, 50},
                                               {71, 80}, {90, 80}, {91, 100}, {105, 100}};
  for (const auto& [cutOff, knee] : knees) {
    EXPECT_EQ(rampKnee(cutOff), knee) << "cut-off " << cutOff;
  }
  const std::pair<double, int32_t> levels[] = {{1.001, 1},
                                               {1.1, 1},
                                               {1.1000001, 2},
                                               {1.2, 2},
                                               {std::nextafter(1.2, 2.0), 3},
                                               {1.25, 3},
                                               {1.3, 3},
                                               {std::nextafter(1.3, 2.0), 4},
                                               {1.4, 4}};
  for (const auto& [gain, level] : levels) {
    EXPECT_EQ(gainLevel(gain), level) << "gain " << gain;
  }
  // The road of -f 62 -g 1.25: knee 50, level 3, start depth reduced by 184 - 151.
  EXPECT_EQ(rampKnee(62), 50);
  EXPECT_EQ(gainLevel(1.25), 3);
  EXPECT_EQ(kGainLevels[62 / 5 + 3] - kGainLevels[62 / 5], 33);
}

TEST(GainTest, SharpensTheKnownPhases) {
  struct Case {
    int32_t cutOff;
    double gain;
    int phase;
    Phase expected;
  };
  const Case cases[] = {
      // Cut-off 60 at 1.4: K 50, level 4, delta 45; g = trunc(205 a) - 45 = 81 - 45,
      // with trunc(205 a) = 81, not 82, because a is just below 0.4.
      {60, 1.4, 0, {-24, 18, 268, -6}},
      {60, 1.4, 16, {-28, 38, 260, -14}},
      {60, 1.4, 32, {-31, 58, 249, -20}},
      {60, 1.4, 48, {-35, 78, 238, -25}},
      {60, 1.4, 64, {-37, 97, 227, -31}},
      {60, 1.4, 80, {-38, 114, 214, -34}},
      {60, 1.4, 96, {-40, 132, 201, -37}},
      {60, 1.4, 112, {-41, 151, 186, -40}},
      {60, 1.4, 127, {-41, 167, 170, -40}},
      // Just above 1.0, level 1 applies already: g = 0 - (162 - 151) = -11, so the
      // ramp starts at +11 and the centre weight falls from 151 to 140.
      {60, 1.001, 0, {-3, 65, 140, 54}},
      // Cut-off 62 at 1.25 from coefNorm phase 0 (-4, 53, 155, 52) and phase 127
      // (5, 123, 123, 5): u = -38, t = 52, g = 52 - 33 = 19 at phase 0; h = 61 / 2 = 30,
      // ramp(127) = trunc(77 * 30 / 78 + 0.5) = 30, u = -30, t = 61 at phase 127.
      {62, 1.25, 0, {-18, 34, 226, 14}},
      {62, 1.25, 127, {-26, 153, 154, -25}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(phaseOf(pipelineWeights(c.cutOff, c.gain), c.phase), c.expected)
        << "cut-off " << c.cutOff << " gain " << c.gain << " phase " << c.phase;
  }
  EXPECT_EQ(phaseOf(normalizedKernel(62), 0), (Phase{-4, 53, 155, 52}));
  EXPECT_EQ(phaseOf(normalizedKernel(62), 127), (Phase{5, 123, 123, 5}));
}

TEST(GainTest, GainOfOneCopies) {
  for (int32_t cutOff = kMinCutOff; cutOff <= kMaxCutOff; ++cutOff) {
    EXPECT_EQ(pipelineWeights(cutOff, 1.0), normalizedKernel(cutOff)) << "cut-off " << cutOff;
  }
}

TEST(GainTest, LevelTableHoldsTheNormalizedCentreWeights) {
  // For 40 and 50..100 entry cut-off/5 is the phase-0 centre weight of the cut-off's
  // kernel after normalization; for 101..105 (21..25) it is that of kernels 101..105.
  std::vector<std::pair<int32_t, std::size_t>> facts = {{40, 8}};
  for (int32_t cutOff = 50; cutOff <= 100; cutOff += 5) {
    facts.emplace_back(cutOff, static_cast<std::size_t>(cutOff / 5));
  }
  for (int32_t cutOff = 101; cutOff <= 105; ++cutOff) {
    facts.emplace_back(cutOff, static_cast<std::size_t>(cutOff - 80));
  }
  for (const auto& [cutOff, entry] : facts) {
    EXPECT_EQ(normalizedKernel(cutOff)[coefIndex(2, 0)], kGainLevels[entry])
        << "cut-off " << cutOff;
  }
  EXPECT_TRUE(std::is_sorted(kGainLevels.begin(), kGainLevels.end()));
}

// Every accepted cut-off and a fine grid of gains: the phase sums stay 256 and the
// weights stay inside the 9-bit (taps 0, 3) and 11-bit (taps 1, 2) sign-magnitude
// fields. With this kernel bank the magnitudes peak at exactly 81 / 206 / 464 / 125,
// except at cut-off 105 above gain 1.3, which reads the table's last entry and goes
// a little beyond.
TEST(GainTest, SweepKeepsSumsAndStaysInsideTheCodeWidths) {
  std::vector<double> gains;
  for (int i = 0; i <= 400; ++i) gains.push_back(1.0 + i / 1000.0);
  for (const double bound : {1.1, 1.2, 1.3}) {
    gains.push_back(bound);
    gains.push_back(std::nextafter(bound, 2.0));
  }
  gains.push_back(kMaxGain);
  constexpr Phase kGeneralBound = {81, 206, 464, 125};
  constexpr Phase kFieldMax = {255, 1023, 1023, 255};
  Phase general{};
  Phase top{};  // cut-off 105 above gain 1.3
  for (int32_t cutOff = kMinCutOff; cutOff <= kMaxCutOff; ++cutOff) {
    const CoefTable coefNorm = normalizedKernel(cutOff);
    CoefTable coefTb;
    for (const double gain : gains) {
      applyGain(coefNorm, cutOff, gain, coefTb);
      Phase& peak = (cutOff == 105 && gain > 1.3) ? top : general;
      for (int p = 0; p < kPhases; ++p) {
        const Phase w = phaseOf(coefTb, p);
        ASSERT_EQ(w[0] + w[1] + w[2] + w[3], kUnitWeight)
            << "cut-off " << cutOff << " gain " << gain << " phase " << p;
        for (std::size_t t = 0; t < kTaps; ++t) peak[t] = std::max(peak[t], std::abs(w[t]));
      }
    }
  }
  EXPECT_EQ(general, kGeneralBound);
  for (std::size_t t = 0; t < kTaps; ++t) {
    EXPECT_LE(top[t], kFieldMax[t]) << "tap " << t;
  }
  // That case is where taps 2 and 3 go past the general bound.
  EXPECT_GT(top[2], kGeneralBound[2]);
  EXPECT_GT(top[3], kGeneralBound[3]);
  std::printf("cut-off 105 above gain 1.3 peaks at %d / %d / %d / %d\n", top[0], top[1], top[2],
              top[3]);
}

}  // namespace
}  // namespace swlut
