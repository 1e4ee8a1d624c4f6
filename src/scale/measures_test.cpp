#include "scale/measures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "swlut.h"

namespace swlut {
namespace {

ScalerTable swlutTable(int32_t cutOff, double gain) {
  return makeScalerTable(cutOff, gain, PhaseCount::k128);
}

ScalerTable identity() {
  ScalerTable t{PhaseCount::k128, {}};
  for (int p = 0; p < kPhases; ++p) t.weights[coefIndex(2, p)] = kUnitWeight;
  return t;
}

TEST(MeasuresTest, EdgeRingsOnlyWhenSharpened) {
  for (const Axis axis : {Axis::kHorizontal, Axis::kVertical}) {
    const EdgeFigures flat = measureEdge(256, 256, identity(), ScalerModel{}, axis);
    EXPECT_EQ(flat.overshootLevels, 0);
    EXPECT_EQ(flat.undershootLevels, 0);
    ASSERT_TRUE(flat.riseWidth);
    double previous = -1;
    for (const double gain : {1.0, 1.2, 1.4}) {
      const EdgeFigures e = measureEdge(256, 768, swlutTable(60, gain), ScalerModel{}, axis);
      EXPECT_GT(e.overshootPct, previous) << "gain " << gain;
      previous = e.overshootPct;
      EXPECT_DOUBLE_EQ(e.overshootPct, e.overshootLevels / 160 * 100);
    }
    EXPECT_GT(previous, 5.0);  // gain 1.4 overshoots clearly
  }
}

TEST(MeasuresTest, AliasingFallsWithTheCutOff) {
  const ScalerModel model;
  // At 1:1 through the identity only the pattern's own faded rings are left, where a
  // wide picture reaches past 1.1 rm across: the measure's floor.
  const auto floor = measureAliasing(512, 256, 512, 256, identity(), identity(), model);
  ASSERT_TRUE(floor);
  EXPECT_LT(*floor, -40);
  // 2:1 down: cut-off 100 aliases clearly more than 50.
  const ScalerTable full = swlutTable(100, 1.0);
  const ScalerTable half = swlutTable(50, 1.0);
  EXPECT_GT(*measureAliasing(512, 512, 256, 256, full, full, model),
            *measureAliasing(512, 512, 256, 256, half, half, model) + 6);
  // Over a ratio that visits every phase, the figure falls with the cut-off. (At
  // exactly 2:1 every sample is phase 127, where cut-off 100 is nearly a linear
  // interpolation and aliases a little less than 90.)
  double previous = INFINITY;
  for (const int32_t cutOff : {100, 90, 80, 70, 60, 50, 40, 30}) {
    const ScalerTable t = swlutTable(cutOff, 1.0);
    const auto alias = measureAliasing(512, 512, 200, 200, t, t, model);
    ASSERT_TRUE(alias);
    EXPECT_LT(*alias, previous) << "cut-off " << cutOff;
    previous = *alias;
  }
  // An upscale shows nothing above the output's Nyquist frequency: no figure.
  EXPECT_FALSE(measureAliasing(128, 128, 256, 256, identity(), identity(), model));
}

TEST(MeasuresTest, PsnrByHand) {
  const Picture a = pictureOf(Plane{2, 2, {10, 20, 30, 40}});
  Picture b = a;
  EXPECT_TRUE(std::isinf(psnr(a, b)));
  b.planes[0].samples[3] = 41;  // MSE 1/4: 10 log10(255^2 * 4) = 54.15 dB
  EXPECT_NEAR(psnr(a, b), 10 * std::log10(255.0 * 255.0 * 4), 1e-12);
  EXPECT_NEAR(psnr(a, b), 54.15, 0.005);
}

}  // namespace
}  // namespace swlut
