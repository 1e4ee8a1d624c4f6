#include "scale/scaler_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "scale/kernel_recovery.h"
#include "scale/patterns.h"
#include "swlut.h"

namespace swlut {
namespace {

// Every phase the same four weights.
ScalerTable uniformTable(std::array<int32_t, 4> w, PhaseCount phases = PhaseCount::k128) {
  ScalerTable table{phases, {}};
  for (int t = 0; t < kTaps; ++t) {
    for (int p = 0; p < kPhases; ++p)
      table.weights[coefIndex(t, p)] = w[static_cast<std::size_t>(t)];
  }
  return table;
}

const ScalerTable kIdentity = uniformTable({0, 0, 256, 0});

// Linear interpolation: phase p puts p/256 on tap 1 and the rest on tap 2.
ScalerTable linearTable() {
  ScalerTable table{PhaseCount::k128, {}};
  for (int p = 0; p < kPhases; ++p) {
    table.weights[coefIndex(1, p)] = p;
    table.weights[coefIndex(2, p)] = 256 - p;
  }
  return table;
}

// A table as swlut makes it, decoded from its entries.
ScalerTable swlutTable(int32_t cutOff, double gain, PhaseCount phases) {
  return makeScalerTable(cutOff, gain, phases);
}

Plane randomPlane(int width, int height, unsigned seed) {
  std::mt19937 random(seed);
  Plane p{width, height, std::vector<uint8_t>(static_cast<std::size_t>(width * height))};
  for (uint8_t& v : p.samples) v = static_cast<uint8_t>(random() & 0xFF);
  return p;
}

std::vector<ScalerModel> everyModel() {
  std::vector<ScalerModel> models;
  for (const auto mapping : {SourceMapping::kCentre, SourceMapping::kCorner, SourceMapping::kEnd})
    for (const auto rounding : {Rounding::kNearest, Rounding::kFloor, Rounding::kPairFloor})
      for (const auto precision : {Precision::kEightBit, Precision::kFull})
        for (const auto order : {PassOrder::kHorizontalFirst, PassOrder::kVerticalFirst})
          for (const auto edges : {EdgeMode::kReplicate, EdgeMode::kZero})
            models.push_back({mapping, rounding, precision, order, edges});
  return models;
}

std::string describe(const ScalerModel& m) {
  return "mapping " + std::to_string(static_cast<int>(m.mapping)) + " rounding " +
         std::to_string(static_cast<int>(m.rounding)) + " precision " +
         std::to_string(static_cast<int>(m.precision)) + " order " +
         std::to_string(static_cast<int>(m.order)) + " edges " +
         std::to_string(static_cast<int>(m.edges));
}

TEST(ScalerModelTest, IdentityAtOneToOneUnderEverySwitch) {
  for (const auto& [w, h] : {std::pair{1, 1}, std::pair{7, 5}, std::pair{64, 3}}) {
    const Plane input = randomPlane(w, h, 7);
    for (const ScalerModel& model : everyModel()) {
      const Plane out = scalePlane(input, w, h, kIdentity, kIdentity, model);
      ASSERT_EQ(out.samples, input.samples) << w << "x" << h << " " << describe(model);
    }
  }
}

// Pair-floor on a flat field v: each pair sum is halved down on its own, so
// out = (floor((w0 + w1) v / 2) + floor((w2 + w3) v / 2)) >> 7, one level short of v
// where both pair sums are odd.
int32_t pairFloorOfFlat(const int32_t* w, int32_t v) {
  return std::clamp((((w[0] + w[1]) * v >> 1) + ((w[2] + w[3]) * v >> 1)) >> 7, 0, 255);
}

TEST(ScalerModelTest, FlatFieldsComeThroughRealTables) {
  const ScalerTable tables[] = {
      swlutTable(60, 1.0, PhaseCount::k128), swlutTable(62, 1.25, PhaseCount::k64),
      swlutTable(105, 1.4, PhaseCount::k128), swlutTable(10, 1.0, PhaseCount::k64)};
  ScalerModel pairFloor;
  pairFloor.rounding = Rounding::kPairFloor;
  int lost = 0;
  for (const ScalerTable& table : tables) {
    for (int level = 0; level < 256; ++level) {
      const Plane flat{16, 9, std::vector<uint8_t>(16 * 9, static_cast<uint8_t>(level))};
      for (const auto& [w, h] : {std::pair{37, 4}, std::pair{5, 23}, std::pair{16, 9}}) {
        const Plane out = scalePlane(flat, w, h, table, table, ScalerModel{});
        for (const uint8_t v : out.samples) ASSERT_EQ(v, level) << w << "x" << h;
        const Plane floored = scalePlane(flat, w, h, table, table, pairFloor);
        const AxisPlan across = planAxis(16, w, table, pairFloor);
        const AxisPlan down = planAxis(9, h, table, pairFloor);
        for (int y = 0; y < h; ++y) {
          for (int x = 0; x < w; ++x) {
            const int32_t first =
                pairFloorOfFlat(&across.weight[4 * static_cast<std::size_t>(x)], level);
            const int32_t expected =
                pairFloorOfFlat(&down.weight[4 * static_cast<std::size_t>(y)], first);
            ASSERT_EQ(floored.at(x, y), expected) << "level " << level << " at " << x << "," << y;
            lost += expected < level ? 1 : 0;
          }
        }
      }
    }
  }
  EXPECT_GT(lost, 0);  // the rule does bite on real tables
}

TEST(ScalerModelTest, SixSamplesToThreeAndToNine) {
  // Worked out by hand with linear interpolation (tap 1 gets p, tap 2 256 - p); a
  // mirrored phase reads i-1..i+2, so pixel i gets 256 - q and pixel i+1 gets q.
  // 6 -> 3, centre: X = 2x + 1/2, q = 128 -> phase 127 on pixels 2x + 1 and 2x:
  //   x = 0: 127*60 + 129*40 = 12780 -> nearest 50 (12908 >> 8), floor 49, pair
  //   (3810 + 2580) >> 7 = 49.  6 -> 9, centre: X = (4x - 1)/6, e.g. x = 0: P = -10923,
  //   i = -1, q = 213, mirrored phase 43: 43*s[-1] + 213*s[0], which is 40 with the
  //   edge replicated and (8520 + 128) >> 8 = 33 with zeros.
  const Plane row{6, 1, {40, 60, 120, 180, 240, 200}};
  struct Case {
    int out;
    SourceMapping mapping;
    Rounding rounding;
    EdgeMode edges;
    std::vector<uint8_t> expected;
  };
  const auto R = EdgeMode::kReplicate;
  const auto Z = EdgeMode::kZero;
  const Case cases[] = {
      {3, SourceMapping::kCentre, Rounding::kNearest, R, {50, 150, 220}},
      {3, SourceMapping::kCentre, Rounding::kFloor, R, {49, 149, 220}},
      {3, SourceMapping::kCentre, Rounding::kPairFloor, R, {49, 149, 220}},
      {3, SourceMapping::kCorner, Rounding::kNearest, R, {40, 120, 240}},
      {3, SourceMapping::kEnd, Rounding::kNearest, R, {40, 150, 200}},
      {3, SourceMapping::kEnd, Rounding::kFloor, R, {40, 149, 200}},
      {9,
       SourceMapping::kCentre,
       Rounding::kNearest,
       R,
       {40, 50, 70, 110, 150, 190, 230, 220, 200}},
      {9,
       SourceMapping::kCentre,
       Rounding::kNearest,
       Z,
       {33, 50, 70, 110, 150, 190, 230, 220, 167}},
      {9, SourceMapping::kCentre, Rounding::kFloor, R, {40, 49, 69, 109, 149, 189, 229, 220, 200}},
      {9,
       SourceMapping::kCentre,
       Rounding::kPairFloor,
       R,
       {40, 49, 69, 109, 149, 189, 229, 220, 200}},
      // corner: X = 2x/3; x = 1: q = 170, mirrored phase 86: 86*40 + 170*60 = 13640 -> 53;
      // x = 2: q = 85: 85*120 + 171*60 = 20460 -> 80; x = 7: 86*240 + 170*200 -> 213.
      {9,
       SourceMapping::kCorner,
       Rounding::kNearest,
       R,
       {40, 53, 80, 120, 160, 200, 240, 213, 200}},
      // end: X = 5x/8, P = 40960 x; x = 1: q = 160, mirrored phase 96: 96*40 + 160*60 =
      // 13440 -> 53; x = 2: q = 64: 64*120 + 192*60 = 19200 -> 75 (19328 >> 8).
      {9, SourceMapping::kEnd, Rounding::kNearest, R, {40, 53, 75, 113, 150, 188, 225, 225, 200}},
  };
  for (const Case& c : cases) {
    ScalerModel model;
    model.mapping = c.mapping;
    model.rounding = c.rounding;
    model.edges = c.edges;
    const Plane out = scalePlane(row, c.out, 1, linearTable(), kIdentity, model);
    EXPECT_EQ(out.samples, c.expected) << "6 -> " << c.out << " " << describe(model);
  }
}

TEST(ScalerModelTest, TheSecondHalfReversesTheTaps) {
  // A lopsided table: a wrong tap order cannot go unseen.
  const ScalerTable lopsided = uniformTable({1, 2, 250, 3});
  const Plane row{6, 1, {0, 255, 0, 0, 0, 0}};
  // 6 -> 9, centre. x = 0: q = 213 (mirrored), taps 0..3 on samples -2, -1, 0, 1:
  // 3 * 255 = 765 -> 3. x = 2: q = 42, taps 0..3 on 3, 2, 1, 0: 250 * 255 -> 249.
  // x = 3: q = 213, taps on 0, 1, 2, 3: 2 * 255 = 510 -> 2.
  const Plane out = scalePlane(row, 9, 1, lopsided, kIdentity, ScalerModel{});
  EXPECT_EQ(out.samples[0], 3);
  EXPECT_EQ(out.samples[2], 249);
  EXPECT_EQ(out.samples[3], 2);
  const SourcePoint mirrored = sourcePoint(0, 6, 9, SourceMapping::kCentre, PhaseCount::k128);
  EXPECT_EQ(mirrored.sample, -1);
  EXPECT_EQ(mirrored.q, 213);
  EXPECT_EQ(mirrored.phase, 43);
  EXPECT_TRUE(mirrored.mirrored);
  // q = 128 still takes the first half, at phase 127; a 64-phase table rounds the
  // phase down to an even one in both halves.
  EXPECT_EQ(sourcePoint(0, 6, 3, SourceMapping::kCentre, PhaseCount::k128).phase, 127);
  EXPECT_FALSE(sourcePoint(0, 6, 3, SourceMapping::kCentre, PhaseCount::k128).mirrored);
  EXPECT_EQ(sourcePoint(0, 6, 3, SourceMapping::kCentre, PhaseCount::k64).phase, 126);
  EXPECT_EQ(sourcePoint(0, 6, 9, SourceMapping::kCentre, PhaseCount::k64).phase, 42);
}

TEST(ScalerModelTest, KernelRecoveryGivesBackTheTable) {
  for (const PhaseCount phases : {PhaseCount::k64, PhaseCount::k128}) {
    const ScalerTable table = swlutTable(62, 1.4, phases);  // negative weights too
    for (const auto& [in, out] :
         {std::pair{300, 997}, std::pair{401, 150}, std::pair{256, 512}, std::pair{200, 207}}) {
      SCOPED_TRACE(std::to_string(in) + " -> " + std::to_string(out));
      const std::vector<RecoveredPhase> exact = recoverKernelExactly(in, out, table, ScalerModel{});
      ASSERT_GT(exact.size(), 1u);
      for (const RecoveredPhase& r : exact) {
        for (int t = 0; t < kTaps; ++t) {
          ASSERT_EQ(r.weights[static_cast<std::size_t>(t)], table.weights[coefIndex(t, r.phase)])
              << "q " << r.q << " tap " << t;
        }
      }
      const std::vector<RecoveredPhase> seen =
          recoverKernelFromPicture(in, out, table, ScalerModel{});
      ASSERT_EQ(seen.size(), exact.size());
      for (std::size_t k = 0; k < seen.size(); ++k) {
        for (int t = 0; t < kTaps; ++t) {
          EXPECT_NEAR(seen[k].weights[static_cast<std::size_t>(t)],
                      table.weights[coefIndex(t, seen[k].phase)], kEightBitRecoveryBound);
        }
      }
    }
  }
}

TEST(ScalerModelTest, VectorAndPortablePassesGiveTheSameBytes) {
  const ScalerTable sharp = swlutTable(75, 1.4, PhaseCount::k128);
  const ScalerTable soft = swlutTable(30, 1.0, PhaseCount::k64);
  const Plane input = randomPlane(203, 150, 3);
  for (const ScalerModel& model : everyModel()) {
    for (const auto& [w, h] : {std::pair{157, 91}, std::pair{23, 17}, std::pair{333, 257}}) {
      setVectorPassesEnabled(true);
      const Plane vector = scalePlane(input, w, h, sharp, soft, model);
      setVectorPassesEnabled(false);
      const Plane portable = scalePlane(input, w, h, sharp, soft, model);
      setVectorPassesEnabled(true);
      ASSERT_EQ(vector.samples, portable.samples) << describe(model);
    }
  }
}

TEST(ScalerModelTest, VectorPassesMatchOverASweepOfRatiosAndEveryTail) {
  // Output widths 1..72 reach every tail of the 8- and 32-sample vector loops; the
  // downscales from 2:1 to 1.65:1 are where 8 neighbouring outputs just fit, or just
  // fail to fit, in the 16-sample window of the shuffling horizontal pass.
  const ScalerTable sharp = swlutTable(75, 1.4, PhaseCount::k128);
  const ScalerTable soft = swlutTable(30, 1.0, PhaseCount::k64);
  for (const int in : {61, 100}) {
    const Plane input = randomPlane(in, 19, static_cast<unsigned>(in));
    std::vector<int> widths;
    for (int w = 1; w <= 72; ++w) widths.push_back(w);
    for (int w = in / 2; w <= in * 61 / 100; ++w) widths.push_back(w);
    widths.push_back(3 * in + 5);
    for (const ScalerModel& model : everyModel()) {
      for (const int w : widths) {
        setVectorPassesEnabled(true);
        const Plane vector = scalePlane(input, w, 1 + w % 37, sharp, soft, model);
        setVectorPassesEnabled(false);
        const Plane portable = scalePlane(input, w, 1 + w % 37, sharp, soft, model);
        setVectorPassesEnabled(true);
        ASSERT_EQ(vector.samples, portable.samples) << describe(model) << " " << in << " -> " << w;
      }
    }
    // The same for 10-bit samples, through the 16-bit kernels.
    Plane16 deep{in, 19, std::vector<uint16_t>(static_cast<std::size_t>(in) * 19)};
    std::mt19937 random(static_cast<unsigned>(in));
    for (uint16_t& v : deep.samples) v = static_cast<uint16_t>(random() % 1024);
    std::vector<ScaleWorkspace> workspaces;
    for (const ScalerModel& model : everyModel()) {
      for (const int w : widths) {
        setVectorPassesEnabled(true);
        const Plane16 vector =
            scalePlane(deep, w, 1 + w % 37, sharp, soft, model, 10, {}, workspaces);
        setVectorPassesEnabled(false);
        const Plane16 portable =
            scalePlane(deep, w, 1 + w % 37, sharp, soft, model, 10, {}, workspaces);
        setVectorPassesEnabled(true);
        ASSERT_EQ(vector.samples, portable.samples)
            << describe(model) << " 10-bit " << in << " -> " << w;
      }
    }
  }
}

TEST(ScalerModelTest, VectorPassesMatchAtTheLargestWeights) {
  // The vector kernels split or pair the weights in 16-bit lanes; the widest fields
  // (255 on taps 0 and 3, 1023 on 1 and 2), sums of |w| up to 2556 and random weights
  // within the fields, on samples that are mostly 0 and 255, reach their bounds.
  std::mt19937 random(5);
  ScalerTable mixed{PhaseCount::k128, {}};
  for (int t = 0; t < kTaps; ++t) {
    const int limit = t == 0 || t == 3 ? 255 : 1023;
    for (int p = 0; p < kPhases; ++p) {
      mixed.weights[coefIndex(t, p)] =
          static_cast<int32_t>(random() % static_cast<unsigned>(2 * limit + 1)) - limit;
    }
  }
  Plane input = randomPlane(70, 45, 8);
  for (uint8_t& v : input.samples) v = v < 100 ? 0 : v > 155 ? 255 : v;
  for (const ScalerTable& table :
       {uniformTable({255, 1023, -1023, 1}), uniformTable({-255, 1023, 1023, -255}),
        uniformTable({255, -1023, -1023, 255}), uniformTable({-255, -1023, 1023, 255}), mixed}) {
    for (const ScalerModel& model : everyModel()) {
      for (const auto& [w, h] : {std::pair{151, 97}, std::pair{33, 20}}) {
        setVectorPassesEnabled(true);
        const Plane vector = scalePlane(input, w, h, table, table, model);
        setVectorPassesEnabled(false);
        const Plane portable = scalePlane(input, w, h, table, table, model);
        setVectorPassesEnabled(true);
        ASSERT_EQ(vector.samples, portable.samples) << describe(model) << " " << w << "x" << h;
      }
    }
  }
}

TEST(ScalerModelTest, BandsOfRowsMakeTheSamePlane) {
  // Output rows in bands of odd heights, scaled in reverse order with one workspace:
  // every band must come out as the whole plane's rows do, for every switch.
  const ScalerTable sharp = swlutTable(75, 1.4, PhaseCount::k128);
  const ScalerTable soft = swlutTable(30, 1.0, PhaseCount::k64);
  const Plane input = randomPlane(47, 53, 9);
  for (const ScalerModel& model : everyModel()) {
    for (const auto& [w, h] : {std::pair{31, 97}, std::pair{60, 20}, std::pair{5, 1}}) {
      const Plane whole = scalePlane(input, w, h, sharp, soft, model);
      Plane banded{w, h, std::vector<uint8_t>(whole.samples.size(), 0xA5)};
      std::vector<int> cuts = {0};
      for (int step = 1; cuts.back() < h; step += 2)
        cuts.push_back(std::min(h, cuts.back() + step));
      ScaleWorkspace workspace;
      for (std::size_t k = cuts.size() - 1; k > 0; --k) {
        scalePlaneRows(input, sharp, soft, model, workspace, banded, cuts[k - 1], cuts[k]);
      }
      ASSERT_EQ(banded.samples, whole.samples) << describe(model) << " " << w << "x" << h;
    }
  }
}

// Samples of `depth` bits through both passes, horizontal first, rounding to nearest
// with replicated edges, summed in 64 bits: a plain reading of the model's rules for
// the deep tests, written pixel by pixel.
Plane16 referenceDeep(const Plane16& in, int width, int height, const ScalerTable& table,
                      Precision precision, int depth) {
  const int64_t top = (int64_t{1} << depth) - 1;
  const ScalerModel model{};
  const AxisPlan h = planAxis(in.width, width, table, model);
  const AxisPlan v = planAxis(in.height, height, table, model);
  auto clampIndex = [](int32_t i, int n) { return std::clamp(i, 0, n - 1); };
  auto clampSample = [&](int64_t x) { return std::clamp<int64_t>(x, 0, top); };
  std::vector<int64_t> mid(static_cast<std::size_t>(width) * static_cast<std::size_t>(in.height));
  for (int y = 0; y < in.height; ++y) {
    for (int x = 0; x < width; ++x) {
      int64_t acc = 0;
      for (int t = 0; t < 4; ++t) {
        const auto k = static_cast<std::size_t>(4 * x + t);
        acc += int64_t{h.weight[k]} * in.at(clampIndex(h.index[k], in.width), y);
      }
      mid[static_cast<std::size_t>(y * width + x)] =
          precision == Precision::kFull ? acc : clampSample((acc + 128) >> 8);
    }
  }
  Plane16 out{width, height, std::vector<uint16_t>(static_cast<std::size_t>(width * height))};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int64_t acc = 0;
      for (int t = 0; t < 4; ++t) {
        const auto k = static_cast<std::size_t>(4 * y + t);
        acc += int64_t{v.weight[k]} *
               mid[static_cast<std::size_t>(clampIndex(v.index[k], in.height) * width + x)];
      }
      const int64_t value = precision == Precision::kFull ? (acc + 32768) >> 16 : (acc + 128) >> 8;
      out.samples[static_cast<std::size_t>(y * width + x)] =
          static_cast<uint16_t>(clampSample(value));
    }
  }
  return out;
}

TEST(ScalerModelTest, DeepSamplesAtDepthEightAreTheEightBitModel) {
  const ScalerTable sharp = swlutTable(75, 1.4, PhaseCount::k128);
  const ScalerTable soft = swlutTable(30, 1.0, PhaseCount::k64);
  const Plane input = randomPlane(61, 43, 4);
  const Plane16 deep{input.width, input.height,
                     std::vector<uint16_t>(input.samples.begin(), input.samples.end())};
  std::vector<ScaleWorkspace> workspaces;
  for (const ScalerModel& model : everyModel()) {
    // Up, down, and around 3:2, where 4 neighbouring outputs stop fitting 8 samples.
    for (const auto& [w, h] : {std::pair{97, 70}, std::pair{23, 17}, std::pair{39, 29},
                               std::pair{41, 30}, std::pair{44, 31}}) {
      const Plane narrow = scalePlane(input, w, h, sharp, soft, model);
      const Plane16 wide = scalePlane(deep, w, h, sharp, soft, model, 8, {}, workspaces);
      ASSERT_EQ(std::vector<uint16_t>(narrow.samples.begin(), narrow.samples.end()), wide.samples)
          << describe(model);
    }
  }
}

TEST(ScalerModelTest, FullScaleSixteenBitSamplesDoNotOverflow) {
  // Samples of 0 and 65535 under the largest weights: sum |w| 2302, as an accepted
  // table may hold, and 2556, the most any decodable entry holds. A first-pass sum
  // reaches 65535 * 1279; the second pass of full precision 2556 times that again.
  std::mt19937 random(12);
  for (const int depth : {10, 12, 16}) {
    const auto top = static_cast<uint16_t>((1u << depth) - 1);
    Plane16 input{37, 29, std::vector<uint16_t>(37 * 29)};
    for (uint16_t& v : input.samples) v = random() & 1 ? top : 0;
    for (const ScalerTable& table :
         {uniformTable({255, 1023, -1023, 1}), uniformTable({-255, 1023, 1023, -255}),
          uniformTable({255, -1023, 1023, -255})}) {
      for (const Precision precision : {Precision::kEightBit, Precision::kFull}) {
        for (const auto& [w, h] : {std::pair{80, 61}, std::pair{20, 13}}) {
          ScalerModel model;
          model.precision = precision;
          std::vector<ScaleWorkspace> workspaces;
          const Plane16 expected = referenceDeep(input, w, h, table, precision, depth);
          for (const bool vector : {true, false}) {
            setVectorPassesEnabled(vector);
            const Plane16 got = scalePlane(input, w, h, table, table, model, depth, {}, workspaces);
            setVectorPassesEnabled(true);
            ASSERT_EQ(got.samples, expected.samples)
                << "depth " << depth << " precision " << static_cast<int>(precision) << " " << w
                << "x" << h << (vector ? " vector" : " portable");
          }
        }
      }
    }
  }
}

TEST(ScalerModelTest, ChromaAxesSitWhereTheirSitingSays) {
  // Worked by hand: output chroma j sits at output luma s j + sigma, which centre mapping
  // takes to input luma X, and so to input chroma (X - sigma) / s. For 4 -> 8 luma,
  // cosited, j = 0: X = 0.5 * 4/8 - 0.5 = -0.25, chroma -0.125, so i = -1 and q = 224:
  // the mirrored half, phase 32, taps 0..3 on -2..1, and the linear table puts 224/256 on
  // chroma sample 0. Centred (sigma 1/2), j = 1 of 4 -> 8: luma 2.5, X = 3 * 0.5 - 0.5 = 1,
  // chroma (1 - 0.5) / 2 = 0.25, q = 64 in the direct half, taps on 2, 1, 0, -1.
  // Cosited 5 -> 3, j = 1: X = 2.5 * 5/3 - 0.5 = 3.6667, chroma 1.8333: i = 1, q = 213.
  struct Case {
    ChromaAxis axis;
    int j;
    std::array<int32_t, 4> index;
    int32_t tap1;  // the linear table's weight on tap 1: the phase
  };
  const Case cases[] = {
      {{2, true, 4, 8}, 0, {-2, -1, 0, 1}, 32},
      {{2, false, 4, 8}, 1, {2, 1, 0, -1}, 64},
      {{2, true, 5, 3}, 1, {0, 1, 2, 3}, 43},
  };
  const ScalerTable linear = linearTable();
  for (const Case& c : cases) {
    const AxisPlan plan = planChromaAxis(c.axis, linear, ScalerModel{});
    const auto k = 4 * static_cast<std::size_t>(c.j);
    EXPECT_EQ(plan.in, (c.axis.lumaIn + 1) / 2);
    EXPECT_EQ(plan.out, (c.axis.lumaOut + 1) / 2);
    EXPECT_EQ((std::array<int32_t, 4>{plan.index[k], plan.index[k + 1], plan.index[k + 2],
                                      plan.index[k + 3]}),
              c.index)
        << c.axis.lumaIn << " -> " << c.axis.lumaOut << " j " << c.j;
    EXPECT_EQ(plan.weight[k + 1], c.tap1);
  }
  // Centred on even sizes is the plain rule on the chroma plane's own sizes; no
  // subsampling is the plain rule; corner mapping ignores the siting.
  for (const auto& [in, out] : {std::pair{8, 20}, std::pair{30, 12}, std::pair{6, 6}}) {
    const AxisPlan centred = planChromaAxis({2, false, in, out}, linear, ScalerModel{});
    const AxisPlan own = planAxis(in / 2, out / 2, linear, ScalerModel{});
    EXPECT_EQ(centred.index, own.index);
    EXPECT_EQ(centred.weight, own.weight);
    EXPECT_EQ(planChromaAxis({1, false, in, out}, linear, ScalerModel{}).index,
              planAxis(in, out, linear, ScalerModel{}).index);
    ScalerModel corner;
    corner.mapping = SourceMapping::kCorner;
    EXPECT_EQ(planChromaAxis({2, true, in, out}, linear, corner).index,
              planAxis(in / 2, out / 2, linear, corner).index);
  }
}

// A workspace keeps the plans it made, keyed by what they were made from: the same
// plane at the same sizes under another siting (or a shared plan handed on) must be
// planned again, and give what a fresh workspace gives.
TEST(ScalerModelTest, AWorkspacesPlansFollowTheSiting) {
  const ScalerTable linear = linearTable();
  Plane16 chroma{9, 5, {}};
  for (int i = 0; i < 45; ++i) chroma.samples.push_back(static_cast<uint16_t>((i * 37) % 1024));
  auto sited = [](bool cosited) {
    ChromaSiting s;
    s.horizontal = {2, cosited, 18, 50};
    s.vertical = {2, cosited, 10, 14};
    return s;
  };
  std::vector<ScaleWorkspace> fresh;
  const Plane16 centred =
      scalePlane(chroma, 25, 7, linear, linear, ScalerModel{}, 10, sited(false), fresh);
  fresh.clear();
  const Plane16 cosited =
      scalePlane(chroma, 25, 7, linear, linear, ScalerModel{}, 10, sited(true), fresh);
  ASSERT_NE(centred.samples, cosited.samples);
  std::vector<ScaleWorkspace> kept;
  EXPECT_EQ(
      scalePlane(chroma, 25, 7, linear, linear, ScalerModel{}, 10, sited(false), kept).samples,
      centred.samples);
  EXPECT_EQ(scalePlane(chroma, 25, 7, linear, linear, ScalerModel{}, 10, sited(true), kept).samples,
            cosited.samples);
}

TEST(PatternsTest, DeterministicFunctionsAreAccurate) {
  for (double x = -4000; x < 4000; x += 0.37) {
    ASSERT_NEAR(patternSin(x), std::sin(x), 1e-12) << x;
  }
  for (double x = -40; x < 40; x += 0.013) {
    ASSERT_NEAR(patternExp(x) / std::exp(x), 1.0, 1e-14) << x;
  }
}

TEST(PatternsTest, EveryPatternIsWhatItSays) {
  const Plane ramp = makePattern(Pattern::kRamp, 256, 2);
  for (int x = 0; x < 256; ++x) EXPECT_EQ(ramp.at(x, 1), x);
  const Plane impulses = makePattern(Pattern::kImpulses, 40, 40);
  int bright = 0;
  for (const uint8_t v : impulses.samples) bright += v == 255 ? 1 : v == 0 ? 0 : 1000;
  EXPECT_EQ(bright, 4);  // at 8 and 24 across and down
  EXPECT_EQ(impulses.at(8, 24), 255);
  const Plane edge = makePattern(Pattern::kEdge, 64, 64);
  EXPECT_EQ(edge.at(0, 32), 48);
  EXPECT_EQ(edge.at(63, 32), 208);
  // 1 in 12 off the vertical: the edge moves one pixel right every 12 rows.
  auto edgeAt = [&](int y) {
    int x = 0;
    while (edge.at(x, y) < 128) ++x;
    return x;
  };
  EXPECT_EQ(edgeAt(56) - edgeAt(8), 4);
  const Plane zone = makePattern(Pattern::kZonePlate, 128, 128);
  EXPECT_GE(zone.at(64, 64), 127);       // sin 0 = 0 at the centre: mid grey
  EXPECT_NEAR(zone.at(0, 0), 127.5, 1);  // beyond rm the envelope fades to grey
  const Plane sweep = makePattern(Pattern::kSweep, 100, 3);
  EXPECT_EQ(sweep.at(0, 2), 128);
}

}  // namespace
}  // namespace swlut
