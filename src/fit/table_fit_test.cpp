#include "fit/table_fit.h"

#include <gtest/gtest.h>

#include <vector>

namespace swlut {
namespace {

TEST(ClosestPoint, TheClosestPointWinsAndATieKeepsTheLowerCutOff) {
  // -6 dB points of five made-up cut-offs; -1: a table that never falls that far.
  const std::vector<double> points = {-1, 30, 40, 50, -1};
  const struct {
    double target;
    int index;
  } cases[] = {
      {35, 1},                                      // exactly between 30 and 40: the lower
      {45, 2},                                      // exactly between 40 and 50
      {36, 2}, {34, 1}, {10, 1}, {99, 3}, {-5, 1},  // the -1 entries are never "closest"
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(closestPoint(points, c.target), c.index);
  }
}

TEST(ChooseTable, DownscalesPickTheCutOffWhosePointIsClosest) {
  // 1920 -> 1366 (71.15 %): the README's example, cut-off 72 at gain 1.0.
  const TableChoice c = chooseTable(1920, 1366, 0.5);
  EXPECT_TRUE(c.downscale);
  EXPECT_EQ(c.cutOff, 72);
  EXPECT_EQ(c.gain, 1.0);
  // Upscales take the widest table, sharpened by the sharpness.
  const TableChoice up = chooseTable(1366, 1920, 0.5);
  EXPECT_FALSE(up.downscale);
  EXPECT_EQ(up.cutOff, 100);
  EXPECT_DOUBLE_EQ(up.gain, 1.2);
}

}  // namespace
}  // namespace swlut
