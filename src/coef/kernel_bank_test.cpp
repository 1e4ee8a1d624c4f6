/*
 * Checks the stored kernels and the curves blended from them against two text files under
 * data/kernel_bank. One file lists numeric acceptance bounds, read once and looked up by name; the
 * other lists sample values that must match the bank exactly. The shape tests first rearrange a
 * tap-major kernel into one run ordered by distance, so that zeros, smoothness and joins can be
 * examined along a single curve. The last tests call selectCurve and compare its results with the
 * stored kernels it copies or blends.
 */
#include "coef/kernel_bank.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace swlut {
namespace {

// SWLUT_SOURCE_DIR has to be a string literal, because the path is built by joining adjacent
// literals; a file name must follow the macro as a literal too.
#define SWLUT_BANK_DATA SWLUT_SOURCE_DIR "/data/kernel_bank/"

// The bank's acceptance bounds, which the generator checks too: name -> rows.
using Bounds = std::map<std::string, std::vector<std::vector<double>>>;

const Bounds& bounds() {
  // Parsed on the first call and then shared by all tests. A file that fails to open leaves the
  // map empty, which shows up as a failure at each lookup.
  static const Bounds table = [] {
    Bounds read;
    std::ifstream file(SWLUT_BANK_DATA "acceptance.txt");
    for (std::string line; std::getline(file, line);) {
      std::istringstream cols(line);
      std::string name;
      if (!(cols >> name) || name[0] == '#') continue;
      std::vector<double> row;
      for (double v; cols >> v;) row.push_back(v);
      // A name may occur on several lines: its rows pile up in file order, which is how the
      // per-range bounds are held.
      read[name].push_back(row);
    }
    return read;
  }();
  return table;
}

// Reads only the first row of `name`. A missing entry records a failure and yields NaN, which
// makes any later EXPECT_LE, EXPECT_GE or EXPECT_NEAR against it fail as well.
double bound(const std::string& name, std::size_t column = 0) {
  const auto it = bounds().find(name);
  if (it == bounds().end() || it->second[0].size() <= column) {
    ADD_FAILURE() << "acceptance.txt has no " << name;
    return std::nan("");
  }
  return it->second[0][column];
}

// The numbers after FROM TO of the per-range bound that covers `cutOff`.
std::vector<double> boundFor(const std::string& name, int32_t cutOff) {
  // Rows are FROM TO followed by the values, both ends inclusive, and the first row that covers
  // the cut-off wins. The fallback has two NaNs because callers read elements 0 and 1.
  const auto it = bounds().find(name);
  if (it != bounds().end()) {
    for (const std::vector<double>& row : it->second) {
      if (row.size() > 2 && row[0] <= cutOff && cutOff <= row[1]) {
        return {row.begin() + 2, row.end()};
      }
    }
  }
  ADD_FAILURE() << "acceptance.txt: no " << name << " line covers cut-off " << cutOff;
  return {std::nan(""), std::nan("")};
}

// A kernel read in order of distance: sample k is K(k/256), k = 0..512. Samples 128
// and 384 (d = 0.5 and 1.5) are not stored and read as NaN.
std::vector<double> byDistance(const CurveTable& kernel) {
  // From |t - 2 + p/256|, tap 2 fills 0..127, tap 1 runs backwards over 256..129, tap 3 fills
  // 256..383 and tap 0 runs backwards over 512..385. Sample 256 is written by both tap 1 and tap
  // 3.
  std::vector<double> k(513, std::nan(""));
  for (int p = 0; p < kPhases; ++p) {
    k[static_cast<std::size_t>(p)] = kernel[coefIndex(2, p)];
    k[static_cast<std::size_t>(256 - p)] = kernel[coefIndex(1, p)];
    k[static_cast<std::size_t>(256 + p)] = kernel[coefIndex(3, p)];
    k[static_cast<std::size_t>(512 - p)] = kernel[coefIndex(0, p)];
  }
  return k;
}

bool stored(int k) { return k != 128 && k != 384; }

// Distances where the curve, linearly interpolated between stored samples, crosses 0.
std::vector<double> zeroCrossings(const std::vector<double>& k) {
  std::vector<double> zeros;
  int previous = 0;
  for (int i = 1; i <= 512; ++i) {
    if (!stored(i)) continue;
    const double a = k[static_cast<std::size_t>(previous)];
    const double b = k[static_cast<std::size_t>(i)];
    // An exact 0 counts as not positive, so a curve passing through a sample of 0 is counted once,
    // and a - b cannot be 0 here. Across the gap at 128, a = 3 at 127 and b = -1 at 129 give (127
    // + 2 * 3 / 4) / 256 = 128.5/256.
    if ((a > 0) != (b > 0)) {
      zeros.push_back((previous + (i - previous) * a / (a - b)) / 256.0);
    }
    previous = i;
  }
  return zeros;
}

TEST(KernelBankTest, PublishedValuesAreStoredExactlyAsWritten) {
  std::ifstream rows(SWLUT_BANK_DATA "telling_rows.txt");
  ASSERT_TRUE(rows) << "telling_rows.txt not found";
  std::string line;
  std::string section;
  int checked = 0;
  while (std::getline(rows, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      section = line;
      continue;
    }
    std::istringstream cols(line);
    int key = 0;
    cols >> key;
    std::vector<std::string> text;
    for (std::string v; cols >> v;) text.push_back(v);
    // (kernel cut-off, tap, phase) of each column, by section.
    struct Place {
      int cutOff, tap, phase;
    };
    std::vector<Place> places;
    // The key is a cut-off in the first two sections but a phase in the third. An unknown section
    // leaves `places` empty, so the size check below stops the test on any row with values.
    if (section == "[phase0_127]") {
      places = {{key, 0, 0},   {key, 1, 0},   {key, 2, 0},  {key, 0, 127},
                {key, 1, 127}, {key, 2, 127}, {key, 3, 127}};
    } else if (section == "[phase64]") {
      places = {{key, 0, 64}, {key, 1, 64}, {key, 2, 64}, {key, 3, 64}};
    } else if (section == "[kernel60]") {
      places = {{60, 0, key}, {60, 1, key}, {60, 2, key}, {60, 3, key}};
    }
    ASSERT_EQ(places.size(), text.size()) << line;
    for (std::size_t i = 0; i < places.size(); ++i) {
      const Place& at = places[i];
      EXPECT_EQ(storedKernel(at.cutOff)[coefIndex(at.tap, at.phase)],
                std::strtod(text[i].c_str(), nullptr))
          << "kernel " << at.cutOff << " tap " << at.tap << " phase " << at.phase;
      ++checked;
    }
  }
  // 168 + 96 + 36 = 300 values; the count catches rows or whole sections lost from the file, which
  // would otherwise pass unnoticed.
  EXPECT_EQ(checked, 24 * 7 + 24 * 4 + 9 * 4);
}

TEST(KernelBankTest, CutOffsAreTheListedOnes) {
  const std::vector<double>& listed = bounds().at("cut_offs").at(0);
  ASSERT_EQ(listed.size(), kKernelCutOffs.size());
  for (std::size_t i = 0; i < listed.size(); ++i) EXPECT_EQ(listed[i], kKernelCutOffs[i]);
}

TEST(KernelBankTest, ZeroCrossings) {
  for (const int32_t cutOff : kKernelCutOffs) {
    SCOPED_TRACE("kernel " + std::to_string(cutOff));
    const std::vector<double> k = byDistance(storedKernel(cutOff));
    const std::vector<double> zeros = zeroCrossings(k);
    if (cutOff <= bound("positive_up_to")) {
      EXPECT_TRUE(zeros.empty());
      for (int i = 0; i <= 512; ++i) {
        if (stored(i)) {
          EXPECT_GT(k[static_cast<std::size_t>(i)], 0.0) << "d = " << i << "/256";
        }
      }
    } else if (cutOff == 55) {
      ASSERT_EQ(zeros.size(), 1u);
      EXPECT_NEAR(zeros[0], bound("zero_of_55", 0), bound("zero_of_55", 1));
    } else {
      ASSERT_GE(zeros.size(), 1u);
      // The first zero is expected near 100 / cut-off tap spacings, for example 1.25 for kernel
      // 80.
      EXPECT_NEAR(zeros[0] * cutOff / 100.0, 1.0, bound("first_zero_tolerance"));
      if (cutOff >= bound("second_zero", 0)) {
        ASSERT_EQ(zeros.size(), 2u);
        EXPECT_GE(zeros[1], bound("second_zero", 1));
        EXPECT_LE(zeros[1], bound("second_zero", 2));
      } else {
        EXPECT_EQ(zeros.size(), 1u);
      }
    }
  }
}

TEST(KernelBankTest, ScaleOfCentreValueAndPhaseSums) {
  for (const int32_t cutOff : kKernelCutOffs) {
    SCOPED_TRACE("kernel " + std::to_string(cutOff));
    const CurveTable& kernel = storedKernel(cutOff);
    // A unit-area kernel sampled at 1/256 has K(0) near cut-off/25600.
    const double centreRatio = kernel[coefIndex(2, 0)] / (cutOff / 25600.0);
    const std::vector<double> centre = boundFor("centre_ratio", cutOff);
    EXPECT_NEAR(centreRatio, centre[0], centre[1]);
    // Checking the two extremes covers all 128 phases. These are the sums normalizeCurve divides
    // by.
    double low = 1.0;
    double high = 0.0;
    for (int p = 0; p < kPhases; ++p) {
      const double sum = kernel[coefIndex(0, p)] + kernel[coefIndex(1, p)] +
                         kernel[coefIndex(2, p)] + kernel[coefIndex(3, p)];
      low = std::min(low, sum);
      high = std::max(high, sum);
    }
    const std::vector<double> sums = boundFor("phase_sums", cutOff);
    EXPECT_GE(low, sums[0]);
    EXPECT_LE(high, sums[1]);
  }
}

TEST(KernelBankTest, OneSmoothCurveInOrderOfDistance) {
  for (const int32_t cutOff : kKernelCutOffs) {
    SCOPED_TRACE("kernel " + std::to_string(cutOff));
    const CurveTable& kernel = storedKernel(cutOff);
    const std::vector<double> k = byDistance(kernel);
    EXPECT_EQ(kernel[coefIndex(1, 0)], kernel[coefIndex(3, 0)]);  // both K(1)
    // Even about d = 0: the second difference there is 2 K(1/256) - 2 K(0).
    EXPECT_LE(std::abs(2 * k[1] - 2 * k[0]), bound("second_difference_bound"));
    for (std::size_t i = 1; i < 512; ++i) {
      const int j = static_cast<int>(i);
      // Triples that touch a missing sample would bring in NaN, so they are skipped; the joins are
      // checked separately below. The triple around 256 is kept and tests the join of taps 1 and
      // 3.
      if (stored(j - 1) && stored(j) && stored(j + 1)) {
        EXPECT_LE(std::abs(k[i - 1] - 2 * k[i] + k[i + 1]), bound("second_difference_bound"))
            << "d = " << i << "/256";
      }
    }
    // Where the tap runs meet, the missing sample extrapolated from either side
    // must agree: no step.
    for (const std::size_t gap : {std::size_t{128}, std::size_t{384}}) {
      // Each side extends its last two samples in a straight line: 127 and 126 from below, 129 and
      // 130 from above, for the gap at 128.
      const double fromBelow = 2 * k[gap - 1] - k[gap - 2];
      const double fromAbove = 2 * k[gap + 1] - k[gap + 2];
      EXPECT_LE(std::abs(fromBelow - fromAbove), bound("join_step_bound"))
          << "join at " << gap << "/256";
    }
  }
}

TEST(SelectCurveTest, CopiesStoredKernels) {
  CurveTable curve;
  for (const int32_t cutOff : kKernelCutOffs) {
    selectCurve(cutOff, curve);
    EXPECT_EQ(curve, storedKernel(cutOff)) << "cut-off " << cutOff;
  }
  // 104 has its own kernel; it is not a blend of 100 and 105.
  selectCurve(104, curve);
  // 104 leaves remainder 4, so without selectCurve's test for cut-offs above 100 it would be
  // blended with exactly these weights, 4 and 1.
  const CurveTable& k100 = storedKernel(100);
  const CurveTable& k105 = storedKernel(105);
  const std::size_t centre = coefIndex(2, 0);
  EXPECT_NE(curve[centre], (k105[centre] * 4 + k100[centre] * 1) / 5.0);
}

TEST(SelectCurveTest, BlendsTheBracketingKernels) {
  struct Case {
    int32_t cutOff;
    int32_t lower, upper;
    double upperWeight;
  };
  // The cases cover remainders 1 to 4, including the last interval, whose upper kernel is 100. For
  // 62 the remainder is 2, so kernel 65 weighs 2 and kernel 60 weighs 3.
  const Case cases[] = {
      {11, 10, 15, 1},  {14, 10, 15, 4},  {62, 60, 65, 2},  {96, 95, 100, 1},
      {97, 95, 100, 2}, {98, 95, 100, 3}, {99, 95, 100, 4},
  };
  CurveTable curve;
  for (const Case& c : cases) {
    selectCurve(c.cutOff, curve);
    const CurveTable& lower = storedKernel(c.lower);
    const CurveTable& upper = storedKernel(c.upper);
    for (std::size_t i = 0; i < curve.size(); ++i) {
      // Exact equality relies on the same products, sum and division as in selectCurve; another
      // order of operations could differ in the last bit.
      ASSERT_EQ(curve[i], (upper[i] * c.upperWeight + lower[i] * (5 - c.upperWeight)) / 5.0)
          << "cut-off " << c.cutOff << " element " << i;
    }
  }
}

// Taps 1 and 3 both lie at distance 1 in phase 0. Blending applies the same arithmetic to equal
// inputs, so the equality must be exact, not merely close.
TEST(SelectCurveTest, PhaseZeroIsSymmetricForEveryCutOff) {
  CurveTable curve;
  for (int32_t cutOff = kMinCutOff; cutOff <= kMaxCutOff; ++cutOff) {
    selectCurve(cutOff, curve);
    EXPECT_EQ(curve[coefIndex(1, 0)], curve[coefIndex(3, 0)]) << "cut-off " << cutOff;
  }
}

}  // namespace
}  // namespace swlut
