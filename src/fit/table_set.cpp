#include "fit/table_set.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "coef/coef_table.h"
#include "fit/table_fit.h"

namespace swlut {

namespace {

__extension__ typedef unsigned __int128 Wide;

constexpr int64_t kOne = 65536;  // the step of 1:1
constexpr int kMaxFractionDigits = 30;

// A plain decimal as numerator / 10^digits; false for anything else.
bool plainDecimal(std::string_view text, Wide& numerator, Wide& denominator) {
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  if (whole.empty() && fraction.empty()) return false;
  if (whole.size() > 12 || fraction.size() > kMaxFractionDigits) return false;
  numerator = 0;
  denominator = 1;
  for (const std::string_view part : {whole, fraction}) {
    for (const char c : part) {
      if (c < '0' || c > '9') return false;
      numerator = numerator * 10 + static_cast<unsigned>(c - '0');
    }
  }
  for (std::size_t i = 0; i < fraction.size(); ++i) denominator *= 10;
  return true;
}

struct Points {
  std::array<double, kSetLastCandidate - kSetFirstCandidate + 1> of{};
  Points() {
    for (int32_t c = kSetFirstCandidate; c <= kSetLastCandidate; ++c) {
      of[static_cast<std::size_t>(c - kSetFirstCandidate)] = meanResponseMinus6dB(c);
    }
  }
  double operator[](std::size_t k) const { return of[k]; }
  double lowest() const { return of.front(); }
  double highest() const { return of.back(); }
};

// The reachable steps of a range: those whose wanted point lies within the candidates'
// points, first..last (none when first > last).
StepRange reachableSteps(const StepRange& range, const Points& p) {
  // The wanted point falls as the step grows: find the ends near 6553600 / point, then
  // settle them by the comparison itself.
  auto firstAtMost = [](double point) {  // the smallest step whose wanted point <= point
    auto s = static_cast<int64_t>(std::floor(100.0 * kOne / point));
    while (s > 1 && wantedPoint(s - 1) <= point) --s;
    while (wantedPoint(s) > point) ++s;
    return s;
  };
  StepRange r;
  r.first = std::max(range.first, firstAtMost(p.highest()));
  // The largest step whose wanted point >= lowest: one before the first below it.
  int64_t below = firstAtMost(p.lowest());
  while (wantedPoint(below) >= p.lowest()) ++below;
  r.last = std::min(range.last, below - 1);
  return r;
}

// The wanted points of the reachable steps, rising (so by falling step), with their
// running sums.
struct Wanted {
  std::vector<double> w;
  std::vector<double> sums;  // sums[t]: w[0] + ... + w[t - 1]
  int64_t lastStep = 0;      // the step of w[0]
  explicit Wanted(const StepRange& reach) : lastStep(reach.last) {
    for (int64_t s = reach.last; s >= reach.first; --s) w.push_back(wantedPoint(s));
    sums.assign(w.size() + 1, 0.0);
    for (std::size_t t = 0; t < w.size(); ++t) sums[t + 1] = sums[t] + w[t];
  }
  std::size_t size() const { return w.size(); }
  int64_t stepOf(std::size_t t) const { return lastStep - static_cast<int64_t>(t); }
};

// The errors of one point over w[a..b): their sum and largest (-1 when there are none).
struct Part {
  double sum = 0;
  double largest = -1;
};

Part partOf(const Wanted& w, double point, std::size_t a, std::size_t b) {
  Part part;
  if (a >= b) return part;
  // The error |point - w| is largest at an end of the run.
  part.largest = std::max(std::abs(point - w.w[a]), std::abs(point - w.w[b - 1]));
  const auto n = static_cast<double>(b - a);
  const double total = w.sums[b] - w.sums[a];
  // A run lies on one side of its point: the caller splits it there.
  part.sum = std::abs(n * point - total);
  return part;
}

Part joined(const Part& x, const Part& y) {
  return {x.sum + y.sum, std::max(x.largest, y.largest)};
}

constexpr double kNone = std::numeric_limits<double>::infinity();

}  // namespace

double wantedPoint(int64_t step) {
  return 100.0 * static_cast<double>(kOne) / static_cast<double>(step);
}

std::string stepRangeOf(std::string_view low, std::string_view high, StepRange& range) {
  Wide ln = 0, ld = 1, hn = 0, hd = 1;
  const std::string plain = "a plain decimal (digits with an optional point)";
  if (!plainDecimal(low, ln, ld)) return "LOW '" + std::string(low) + "' is not " + plain;
  if (!plainDecimal(high, hn, hd)) return "HIGH '" + std::string(high) + "' is not " + plain;
  // 1/16384 <= LOW < HIGH <= 16384, compared exactly as fractions.
  constexpr Wide kLimit = 16384;
  if (ln * kLimit < ld || hn > kLimit * hd) {
    return "the scale factors must lie from 1/16384 (0.00006103515625) to 16384";
  }
  if (ln * hd >= hn * ld) return "LOW must be below HIGH";
  // r = 65536 / step in [LOW, HIGH]: step >= 65536 / HIGH, step <= 65536 / LOW.
  const Wide first = (Wide{kOne} * hd + hn - 1) / hn;
  const Wide last = Wide{kOne} * ld / ln;
  if (first > last) {
    return std::string(low) + ".." + std::string(high) +
           " holds no step a driver computes (65536 / step for a whole step)";
  }
  range.first = static_cast<int64_t>(first);
  range.last = static_cast<int64_t>(last);
  return "";
}

CollectionError collectionError(const StepRange& range, const std::vector<int32_t>& cutOffs) {
  const Points p;
  const StepRange reach = reachableSteps(range, p);
  CollectionError e;
  std::vector<double> points;
  for (const int32_t c : cutOffs) points.push_back(meanResponseMinus6dB(c));
  for (int64_t s = reach.first; s <= reach.last && !cutOffs.empty(); ++s) {
    const double wanted = wantedPoint(s);
    double best = kNone;
    for (const double point : points) best = std::min(best, std::abs(point - wanted));
    e.sum += best;
    e.largest = std::max(e.largest.value_or(0.0), best);
  }
  return e;
}

TableSet fitTableSet(const StepRange& range, int setSize, double sharpness) {
  const Points p;
  TableSet set;
  set.range = range;
  set.setSize = setSize;
  const StepRange reach = reachableSteps(range, p);

  // Upscales and 1:1, then the ratios just below 1 that no table reaches.
  if (range.first <= kOne) {
    SetBand b;
    b.kind = BandKind::kUpscale;
    b.firstStep = range.first;
    b.lastStep = std::min(range.last, kOne);
    b.cutOff = 100;
    b.gain = kMinGain + (kMaxGain - kMinGain) * sharpness;
    set.bands.push_back(b);
  }
  const int64_t nearFirst = std::max(range.first, kOne + 1);
  const int64_t nearLast = std::min(range.last, std::max(reach.first, range.first) - 1);
  if (nearFirst <= nearLast) {
    SetBand b;
    b.kind = BandKind::kNearOne;
    b.firstStep = nearFirst;
    b.lastStep = nearLast;
    b.cutOff = kSetLastCandidate;
    b.worstError = wantedPoint(nearFirst) - p.highest();
    b.worstStep = nearFirst;
    set.bands.push_back(b);
  }

  if (reach.first <= reach.last) {
    const Wanted w(reach);
    const std::size_t k = p.of.size();
    const std::size_t n = w.size();
    // Where each point splits the run: w below it, then w at or above it.
    std::vector<std::size_t> split(k);
    for (std::size_t i = 0; i < k; ++i) {
      split[i] =
          static_cast<std::size_t>(std::lower_bound(w.w.begin(), w.w.end(), p[i]) - w.w.begin());
    }
    // Between two points of the collection, next to each other: the steps go to the nearer,
    // a tie to the lower cut-off. seg[i][j] is i's part above its point and j's below.
    auto boundary = [&](std::size_t i, std::size_t j) {
      std::size_t a = split[i];
      std::size_t b = std::max(a, split[j]);
      while (a < b) {  // the first w nearer j
        const std::size_t m = a + (b - a) / 2;
        if (std::abs(w.w[m] - p[i]) <= std::abs(p[j] - w.w[m])) {
          a = m + 1;
        } else {
          b = m;
        }
      }
      return a;
    };
    std::vector<Part> low(k), high(k), seg(k * k);
    for (std::size_t i = 0; i < k; ++i) {
      low[i] = partOf(w, p[i], 0, split[i]);
      high[i] = partOf(w, p[i], split[i], n);
      for (std::size_t j = i + 1; j < k; ++j) {
        const std::size_t at = boundary(i, j);
        seg[i * k + j] = joined(partOf(w, p[i], split[i], at), partOf(w, p[j], at, split[j]));
      }
    }
    const auto size = static_cast<std::size_t>(setSize);
    // The least largest error of a collection that starts at i with at most `left` points.
    std::vector<double> most(k * (size + 1), kNone);
    for (std::size_t left = 1; left <= size; ++left) {
      for (std::size_t i = k; i-- > 0;) {
        double best = high[i].largest;
        if (left > 1) {
          for (std::size_t j = i + 1; j < k; ++j) {
            best =
                std::min(best, std::max(seg[i * k + j].largest, most[j * (size + 1) + left - 1]));
          }
        }
        most[i * (size + 1) + left] = best;
      }
    }
    double e = kNone;
    for (std::size_t i = 0; i < k; ++i) {
      e = std::min(e, std::max(low[i].largest, most[i * (size + 1) + size]));
    }
    // Within E, the least sum.
    std::vector<double> least(k * (size + 1), kNone);
    for (std::size_t left = 1; left <= size; ++left) {
      for (std::size_t i = k; i-- > 0;) {
        double best = high[i].largest <= e ? high[i].sum : kNone;
        if (left > 1) {
          for (std::size_t j = i + 1; j < k; ++j) {
            const double rest = least[j * (size + 1) + left - 1];
            if (seg[i * k + j].largest <= e && rest < kNone) {
              best = std::min(best, seg[i * k + j].sum + rest);
            }
          }
        }
        least[i * (size + 1) + left] = best;
      }
    }
    double sum = kNone;
    for (std::size_t i = 0; i < k; ++i) {
      if (low[i].largest <= e) sum = std::min(sum, low[i].sum + least[i * (size + 1) + size]);
    }
    // The lowest collection of that E and sum: the lowest first cut-off, then the lowest
    // next (ending as soon as it may, a collection before its extensions).
    std::vector<std::size_t> chosen;
    std::size_t i = 0;
    while (!(low[i].largest <= e && low[i].sum + least[i * (size + 1) + size] == sum)) ++i;
    chosen.push_back(i);
    for (std::size_t left = size; left > 1; --left) {
      const double here = least[i * (size + 1) + left];
      if (high[i].largest <= e && high[i].sum == here) break;
      std::size_t j = i + 1;
      while (!(seg[i * k + j].largest <= e &&
               seg[i * k + j].sum + least[j * (size + 1) + left - 1] == here)) {
        ++j;
      }
      chosen.push_back(j);
      i = j;
    }
    // Each point's steps, and the bands by increasing step (so the highest cut-off first).
    std::vector<std::pair<std::size_t, std::size_t>> owned;  // w indices [a, b)
    for (std::size_t c = 0; c < chosen.size(); ++c) {
      const std::size_t a = c == 0 ? 0 : boundary(chosen[c - 1], chosen[c]);
      const std::size_t b = c + 1 == chosen.size() ? n : boundary(chosen[c], chosen[c + 1]);
      owned.emplace_back(a, b);
    }
    set.error = e;
    for (std::size_t c = chosen.size(); c-- > 0;) {
      const auto [a, b] = owned[c];
      if (a >= b) continue;  // no step is nearest it: left out
      SetBand band;
      band.cutOff = kSetFirstCandidate + static_cast<int32_t>(chosen[c]);
      band.firstStep = w.stepOf(b - 1);
      band.lastStep = w.stepOf(a);
      double worst = -1;
      for (std::size_t t = b; t-- > a;) {  // by increasing step
        const double error = std::abs(p[chosen[c]] - w.w[t]);
        set.errorSum += error;
        if (error > worst) {
          worst = error;
          band.worstStep = w.stepOf(t);
        }
      }
      band.worstError = worst;
      set.bands.push_back(band);
    }
    for (std::size_t c = 0; c < chosen.size(); ++c) {
      if (owned[c].first < owned[c].second) {
        set.chosen.push_back(kSetFirstCandidate + static_cast<int32_t>(chosen[c]));
      }
    }
  }

  // Below cut-off 10's point: what lies between aliases.
  const int64_t belowFirst = std::max(range.first, std::max(reach.last, reach.first - 1) + 1);
  if (belowFirst <= range.last && wantedPoint(belowFirst) < p.lowest()) {
    SetBand b;
    b.kind = BandKind::kBelow;
    b.firstStep = belowFirst;
    b.lastStep = range.last;
    b.cutOff = kSetFirstCandidate;
    b.worstError = p.lowest() - wantedPoint(range.last);
    b.worstStep = range.last;
    set.bands.push_back(b);
  }
  return set;
}

}  // namespace swlut
