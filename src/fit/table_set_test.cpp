/*
 * Checks the parsing of scale ranges into steps and the choice of a table set over those steps.
 * Small sets are compared with an exhaustive search written separately from the fit; larger ones,
 * too many to enumerate, are only probed by single swaps and additions scored with
 * collectionError. The remaining tests cover what the fit rests on, points that rise with the
 * cut-off, and the bands it returns, including ranges where no step is reachable.
 */
#include "fit/table_set.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fit/table_fit.h"

namespace swlut {
namespace {

StepRange stepsOf(const char* low, const char* high) {
  StepRange r;
  EXPECT_EQ(stepRangeOf(low, high, r), "") << low << ".." << high;
  return r;
}

TEST(TableSet, RangesAreTheStepsADriverComputes) {
  struct Case {
    const char* low;
    const char* high;
    int64_t first, last;
  };
  // The low factor gives the last step, rounded down, and the high one the first, rounded up. In
  // the last case 65536 / 0.1 would be exactly 655360; the tiny excess in the 30th decimal must
  // bring it to 655359, which a double would lose.
  const Case cases[] = {
      {"0.5", "1", 65536, 131072},
      {"0.00006103515625", "16384", 4, int64_t{1} << 30},
      {".5", "2.", 32768, 131072},
      {"0.3", "0.7", 93623, 218453},  // 65536 / 0.7 = 93622.86 up, 65536 / 0.3 = 218453.3 down
      {"0.100000000000000000000000000001", "0.2", 327680, 655359},
  };
  for (const Case& c : cases) {
    const StepRange r = stepsOf(c.low, c.high);
    EXPECT_EQ(r.first, c.first) << c.low;
    EXPECT_EQ(r.last, c.last) << c.low;
  }
  // Each is refused for its form, its limits or its order, except the pair around 0.5: 65536 /
  // 0.500002 = 131071.48 rounds up to 131072 and 65536 / 0.500001 = 131071.74 rounds down to
  // 131071, so first passes last.
  const char* bad[][2] = {{"1", "1"},
                          {"2", "1"},
                          {"0", "1"},
                          {"1", "16384.5"},
                          {"0.00006", "1"},
                          {"1e-3", "1"},
                          {"", "1"},
                          {".", "1"},
                          {"-1", "2"},
                          {"0x1", "2"},
                          {"0.5", "0.5 "},
                          {"1.2.3", "4"},
                          {"0.500001", "0.500002"},  // no whole step between
                          {"0.1000000000000000000000000000001", "1"}};
  for (const auto& b : bad) {
    StepRange r;
    EXPECT_NE(stepRangeOf(b[0], b[1], r), "") << b[0] << ".." << b[1];
  }
}

// The fit takes the first and last candidates' points as the ends of the reachable range and gives
// each table one unbroken run, which holds only while the points strictly rise.
TEST(TableSet, TheCandidatesPointsRiseSoEachTableHoldsOneRunOfSteps) {
  for (int32_t c = kSetFirstCandidate; c < kSetLastCandidate; ++c) {
    EXPECT_LT(meanResponseMinus6dB(c), meanResponseMinus6dB(c + 1)) << c;
  }
  EXPECT_LT(meanResponseMinus6dB(kSetLastCandidate + 1), 0);  // 93..100 never fall to -6 dB
}

// Every collection of at most `size` candidates, as a plain search: each reachable
// step's distance to every candidate's point is worked out once, then every collection's
// largest and summed nearest distance.
struct Search {
  std::vector<std::vector<double>> distance;  // [candidate][step]
  double bestE = INFINITY, bestSum = INFINITY;

  explicit Search(const StepRange& range) {
    const double low = meanResponseMinus6dB(kSetFirstCandidate);
    const double high = meanResponseMinus6dB(kSetLastCandidate);
    std::vector<double> wanted;
    for (int64_t s = range.first; s <= range.last; ++s) {
      const double w = 100.0 * 65536.0 / static_cast<double>(s);
      // Both ends count as reachable, as in the fit; steps outside would add errors that no choice
      // of tables can remove.
      if (w >= low && w <= high) wanted.push_back(w);
    }
    for (int32_t c = kSetFirstCandidate; c <= kSetLastCandidate; ++c) {
      std::vector<double> d;
      for (const double w : wanted) d.push_back(std::abs(meanResponseMinus6dB(c) - w));
      distance.push_back(std::move(d));
    }
  }
  // Scores the collection in `now`, then extends it with candidates from `from` on, so indices
  // only rise and each subset comes up once. With 83 candidates, size 3 already means 83 + 3403 +
  // 91881 = 95367 collections, each scored over every reachable step.
  void run(int size, std::vector<std::size_t>& now, std::size_t from) {
    if (!now.empty()) {
      double e = 0, sum = 0;
      for (std::size_t t = 0; t < distance[0].size(); ++t) {
        double nearest = INFINITY;
        for (const std::size_t c : now) nearest = std::min(nearest, distance[c][t]);
        e = std::max(e, nearest);
        sum += nearest;
      }
      if (e < bestE || (e == bestE && sum < bestSum)) {
        bestE = e;
        bestSum = sum;
      }
    }
    if (static_cast<int>(now.size()) == size) return;
    for (std::size_t c = from; c < distance.size(); ++c) {
      now.push_back(c);
      run(size, now, c + 1);
      now.pop_back();
    }
  }
};

TEST(TableSet, SmallSetsAreTheBestOfEveryCollection) {
  struct Case {
    const char* low;
    const char* high;
    int size;
  };
  for (const Case& c : {Case{"0.2", "1.5", 1}, Case{"0.45", "0.47", 2}, Case{"0.9", "0.99", 2},
                        Case{"0.5", "0.502", 3}, Case{"0.3", "0.32", 3}}) {
    const StepRange range = stepsOf(c.low, c.high);
    const TableSet set = fitTableSet(range, c.size, 0);
    Search search(range);
    std::vector<std::size_t> now;
    search.run(c.size, now, 0);
    const double bestE = search.bestE;
    const double bestSum = search.bestSum;
    ASSERT_TRUE(set.error) << c.low;
    // E is one of the same point-to-step distances on both sides, so it must match exactly. Sums
    // get a tolerance because the fit ranks collections by differences of running totals, which
    // round differently from adding distances one by one.
    EXPECT_EQ(*set.error, bestE) << c.low;
    EXPECT_NEAR(set.errorSum, bestSum, 1e-9 * bestSum) << c.low;
    const CollectionError mine = collectionError(range, set.chosen);
    EXPECT_EQ(*mine.largest, *set.error) << c.low;
    EXPECT_NEAR(mine.sum, set.errorSum, 1e-9 * bestSum) << c.low;
    EXPECT_LE(static_cast<int>(set.chosen.size()), c.size);
  }
}

// Five of 83 candidates already make over 29 million collections, so this tests a necessary
// condition only: no one-table change may lower E, or keep E and lower the sum.
TEST(TableSet, NoSingleChangeImprovesALargerSet) {
  for (const auto& [low, high, size] :
       {std::tuple{"0.4", "0.8", 5}, std::tuple{"0.25", "0.6", 8}}) {
    const StepRange range = stepsOf(low, high);
    const TableSet set = fitTableSet(range, size, 0);
    const CollectionError mine = collectionError(range, set.chosen);
    ASSERT_TRUE(set.error);
    EXPECT_EQ(*mine.largest, *set.error);
    auto better = [&](const std::vector<int32_t>& other) {
      const CollectionError e = collectionError(range, other);
      return *e.largest < *set.error ||
             (*e.largest == *set.error && e.sum < mine.sum * (1 - 1e-12));
    };
    for (std::size_t i = 0; i < set.chosen.size(); ++i) {
      for (int32_t c = kSetFirstCandidate; c <= kSetLastCandidate; c += 1) {
        // A swap may repeat a cut-off already in the set; that only amounts to dropping a table,
        // since collectionError takes the nearest point whatever the order or duplicates.
        std::vector<int32_t> swapped = set.chosen;
        swapped[i] = c;
        EXPECT_FALSE(better(swapped)) << low << ": " << set.chosen[i] << " for " << c;
        if (static_cast<int>(set.chosen.size()) < size) {
          std::vector<int32_t> added = set.chosen;
          added.push_back(c);
          EXPECT_FALSE(better(added)) << low << ": adding " << c;
        }
      }
    }
  }
}

TEST(TableSet, BandsCoverTheRangeInOrderWithTheOutsideBandsApart) {
  const TableSet set = fitTableSet(stepsOf("0.1", "4"), 4, 0.5);
  ASSERT_GE(set.bands.size(), 5u);
  EXPECT_EQ(set.bands.front().firstStep, set.range.first);
  EXPECT_EQ(set.bands.back().lastStep, set.range.last);
  for (std::size_t b = 1; b < set.bands.size(); ++b) {
    EXPECT_EQ(set.bands[b].firstStep, set.bands[b - 1].lastStep + 1) << b;
  }
  const SetBand& up = set.bands.front();
  EXPECT_EQ(up.kind, BandKind::kUpscale);
  EXPECT_EQ(up.lastStep, 65536);  // 1:1 is an upscale's table
  EXPECT_EQ(up.cutOff, 100);
  EXPECT_DOUBLE_EQ(up.gain, 1.2);
  EXPECT_FALSE(up.worstError);
  const SetBand& near = set.bands[1];
  EXPECT_EQ(near.kind, BandKind::kNearOne);
  EXPECT_EQ(near.firstStep, 65537);
  EXPECT_EQ(near.cutOff, 92);
  // Wanted points fall as steps grow, so these two checks pin the border: the band's last step is
  // still above 92's point and the next one is not.
  EXPECT_GT(wantedPoint(near.lastStep), meanResponseMinus6dB(92));
  EXPECT_LE(wantedPoint(near.lastStep + 1), meanResponseMinus6dB(92));
  const SetBand& below = set.bands.back();
  EXPECT_EQ(below.kind, BandKind::kBelow);
  EXPECT_EQ(below.cutOff, 10);
  EXPECT_LT(wantedPoint(below.firstStep), meanResponseMinus6dB(10));
  EXPECT_GE(wantedPoint(below.firstStep - 1), meanResponseMinus6dB(10));
  EXPECT_EQ(below.worstStep, set.range.last);
  // The reachable bands: the highest cut-off first, every error within E, and E met.
  double worst = 0;
  for (std::size_t b = 2; b + 1 < set.bands.size(); ++b) {
    const SetBand& band = set.bands[b];
    EXPECT_EQ(band.kind, BandKind::kReachable);
    // For b = 2 the band before is the near-1:1 one with cut-off 92, so the highest chosen cut-off
    // must lie below 92 here.
    EXPECT_LT(band.cutOff, set.bands[b - 1].cutOff);
    // Every 97th step is enough here, as worstError below already covers the whole band.
    for (int64_t s = band.firstStep; s <= band.lastStep; s += 97) {
      EXPECT_LE(std::abs(meanResponseMinus6dB(band.cutOff) - wantedPoint(s)), *set.error);
    }
    worst = std::max(worst, *band.worstError);
  }
  EXPECT_EQ(worst, *set.error);
  EXPECT_LE(set.chosen.size(), 4u);
}

// From 0.01 to 0.3 the wanted points run from 1 % to just under 30 %, below cut-off 10's point;
// from 0.99 up they start at 99 %, above cut-off 92's. E must then be absent, not 0, while the
// outside bands still cover the steps.
TEST(TableSet, ARangeOutsideTheReachableOneHasNoE) {
  for (const auto& [low, high] : {std::pair{"0.01", "0.3"}, std::pair{"0.99", "3"}}) {
    const TableSet set = fitTableSet(stepsOf(low, high), 8, 0);
    EXPECT_FALSE(set.error) << low;
    EXPECT_TRUE(set.chosen.empty()) << low;
    EXPECT_FALSE(set.bands.empty()) << low;
  }
}

}  // namespace
}  // namespace swlut
