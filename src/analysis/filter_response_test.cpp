#include "analysis/filter_response.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "test_tables.h"

namespace swlut {
namespace {

TEST(FilterResponseTest, IdentityPhaseIsFlatWithoutRinging) {
  const PhaseWeights identity = {0, 0, 256, 0};
  for (const int phase : {0, 64, 127}) {
    const PhaseMetrics m = measurePhase(identity, phase);
    EXPECT_LT(m.minus3dB, 0);  // never falls
    EXPECT_LT(m.minus6dB, 0);
    EXPECT_NEAR(m.peakDb, 0.0, 1e-12);
    EXPECT_NEAR(m.nyquistDb, 0.0, 1e-12);
    EXPECT_EQ(m.overshoot, 0.0);
    EXPECT_EQ(m.undershoot, 0.0);
    // The output sits on tap 2, not p/256 towards tap 1.
    EXPECT_DOUBLE_EQ(m.delayError, phase / 256.0);
  }
}

// Two-tap linear interpolation between taps 1 and 2: w1 = p, w2 = 256 - p, so with
// a = w2/256 and b = w1/256, |H|^2 = a^2 + b^2 + 2ab cos(omega), and the delay is exact.
TEST(FilterResponseTest, LinearInterpolationMatchesClosedForm) {
  for (const int phase : {16, 64, 100, 127}) {
    SCOPED_TRACE("phase " + std::to_string(phase));
    const PhaseWeights w = {0, phase, 256 - phase, 0};
    const double a = (256 - phase) / 256.0;
    const double b = phase / 256.0;
    for (const double f : {0.0, 12.5, 50.0, 77.0, 100.0}) {
      const double omega = std::numbers::pi * f / 100;
      EXPECT_NEAR(magnitudeAt(w, f), std::sqrt(a * a + b * b + 2 * a * b * std::cos(omega)), 1e-12);
    }
    const PhaseMetrics m = measurePhase(w, phase);
    auto fallTo = [&](double db) {
      const double level = std::pow(10.0, db / 20);
      const double c = (level * level - a * a - b * b) / (2 * a * b);
      return c < -1 ? -1.0 : std::acos(c) / std::numbers::pi * 100;
    };
    EXPECT_NEAR(m.minus3dB, fallTo(-3), 1e-6);
    EXPECT_NEAR(m.minus6dB, fallTo(-6), 1e-6);
    EXPECT_NEAR(m.peakDb, 0.0, 1e-12);
    EXPECT_NEAR(m.peakFrequency, 0.0, 1e-12);
    EXPECT_NEAR(m.nyquistDb, decibels(std::abs(a - b)), 1e-12);
    EXPECT_EQ(m.overshoot, 0.0);
    EXPECT_EQ(m.undershoot, 0.0);
    EXPECT_NEAR(m.delayError, 0.0, 1e-15);
  }
  EXPECT_EQ(decibels(0.0), kDecibelFloor);  // phase 128 would null Nyquist exactly
}

TEST(FilterResponseTest, StepResponseIsThePartialSums) {
  const auto s = stepResponse({-24, 18, 268, -6});
  EXPECT_DOUBLE_EQ(s[0], -24 / 256.0);
  EXPECT_DOUBLE_EQ(s[1], -6 / 256.0);
  EXPECT_DOUBLE_EQ(s[2], 262 / 256.0);
  EXPECT_DOUBLE_EQ(s[3], 1.0);
  const PhaseMetrics m = measurePhase({-24, 18, 268, -6}, 0);
  EXPECT_DOUBLE_EQ(m.overshoot, 6 / 256.0 * 100);
  EXPECT_DOUBLE_EQ(m.undershoot, 24 / 256.0 * 100);
}

PhaseMetrics phaseZero(int32_t cutOff, double gain) {
  return measurePhase(phaseWeights(testing::pipelineWeights(cutOff, gain), 0), 0);
}

TEST(FilterResponseTest, MetricsMoveWithCutOffAndGain) {
  // A lower cut-off passes less: the -3 dB point and the gain at Nyquist fall. (Below
  // 45 the 4-tap window no longer nulls Nyquist, so that gain rises again.)
  const int32_t cutOffs[] = {30, 45, 60, 75};
  for (std::size_t i = 1; i < std::size(cutOffs); ++i) {
    const PhaseMetrics lower = phaseZero(cutOffs[i - 1], 1.0);
    const PhaseMetrics higher = phaseZero(cutOffs[i], 1.0);
    EXPECT_LT(lower.minus3dB, higher.minus3dB) << cutOffs[i];
    EXPECT_LT(lower.minus6dB, higher.minus6dB) << cutOffs[i];
    if (i > 1) {
      EXPECT_LT(lower.nyquistDb, higher.nyquistDb) << cutOffs[i];
    }
  }
  EXPECT_LT(phaseZero(75, 1.0).nyquistDb, phaseZero(90, 1.0).nyquistDb);
  // More gain sharpens: more high frequencies, a boost above 0 dB, more undershoot.
  const double gains[] = {1.0, 1.1, 1.2, 1.3, 1.4};
  for (std::size_t i = 1; i < std::size(gains); ++i) {
    const PhaseMetrics softer = phaseZero(60, gains[i - 1]);
    const PhaseMetrics sharper = phaseZero(60, gains[i]);
    EXPECT_LT(softer.nyquistDb, sharper.nyquistDb) << gains[i];
    EXPECT_LE(softer.peakDb, sharper.peakDb) << gains[i];
    EXPECT_LT(softer.undershoot, sharper.undershoot) << gains[i];
  }
  EXPECT_LT(phaseZero(60, 1.0).minus3dB, phaseZero(60, 1.1).minus3dB);
  EXPECT_LT(phaseZero(60, 1.1).minus3dB, phaseZero(60, 1.2).minus3dB);
  EXPECT_NEAR(phaseZero(60, 1.0).peakDb, 0.0, 1e-12);
  EXPECT_GT(phaseZero(60, 1.4).peakDb, 1.0);
  EXPECT_GT(phaseZero(60, 1.4).peakFrequency, 30.0);
}

TEST(FilterResponseTest, AFlatResponsePeaksAtZero) {
  // A single tap passes every frequency at exactly the same magnitude; rounding in
  // the sums must not move the peak off 0.
  for (int tap = 0; tap < kTaps; ++tap) {
    for (const int32_t weight : {256, 255, 200, 100, 7, 3, -100}) {
      PhaseWeights w{};
      w[static_cast<std::size_t>(tap)] = weight;
      const PhaseMetrics m = measurePhase(w, 0);
      EXPECT_EQ(m.peakFrequency, 0.0) << "tap " << tap << " weight " << weight;
      EXPECT_NEAR(m.peakDb, decibels(std::abs(weight) / 256.0), 1e-9) << weight;
    }
  }
}

TEST(FilterResponseTest, FiguresWithoutMeaningAreUndefined) {
  struct Case {
    const char* name;
    PhaseWeights w;
    bool pointsDefined, stepDefined, delayDefined;
  };
  const Case cases[] = {
      {"all zero", {0, 0, 0, 0}, false, false, false},
      {"sum zero", {-128, 0, 128, 0}, false, false, false},
      {"negative sum", {0, 0, -256, 0}, true, false, true},
      {"sum 255", {0, 0, 255, 0}, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PhaseMetrics m = measurePhase(c.w, 0);
    EXPECT_EQ(std::isnan(m.minus3dB), !c.pointsDefined);
    EXPECT_EQ(std::isnan(m.minus6dB), !c.pointsDefined);
    EXPECT_EQ(std::isnan(m.overshoot), !c.stepDefined);
    EXPECT_EQ(std::isnan(m.undershoot), !c.stepDefined);
    EXPECT_EQ(std::isnan(m.delayError), !c.delayDefined);
    // Whatever is defined is finite.
    for (const double v : {m.minus3dB, m.minus6dB, m.peakDb, m.peakFrequency, m.nyquistDb,
                           m.overshoot, m.undershoot, m.delayError}) {
      EXPECT_FALSE(std::isinf(v));
    }
  }
}

}  // namespace
}  // namespace swlut
