// A driver's set of tables for a range of scaling ratios.
//
// A driver picks a table by the scaling step, the input samples per output sample in
// 16.16 fixed point: step = (in << 16) / out, truncated, so that the scale factor it acts
// on is r = 65536 / step. The set is chosen over the integer steps of a range, never over
// real ratios, so that it is the same on every machine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace swlut {

// The candidates of the reachable range: cut-offs 10..92 at gain 1.0, each judged by the
// -6 dB point of its 128-phase table (meanResponseMinus6dB). 92's is the highest point
// any table has; 93..100 never fall to -6 dB.
inline constexpr int32_t kSetFirstCandidate = 10;
inline constexpr int32_t kSetLastCandidate = 92;
inline constexpr int kMaxSetSize = 64;

// The steps whose scale factor lies in [LOW, HIGH], LOW and HIGH given as plain decimals
// (digits with an optional point, at most 30 after it), 1/16384 <= LOW < HIGH <= 16384.
// "" or what is wrong, in words a message can follow "--fit-set " with.
struct StepRange {
  int64_t first = 0;  // the smallest step: HIGH's
  int64_t last = 0;   // the largest: LOW's
};
std::string stepRangeOf(std::string_view low, std::string_view high, StepRange& range);

// The point a step wants: the output's Nyquist frequency, 100 r, in % of the input's.
double wantedPoint(int64_t step);

enum class BandKind {
  kUpscale,    // r >= 1: cut-off 100 at gain 1.0 + 0.4 sharpness, as --fit takes it
  kNearOne,    // 100 r above cut-off 92's point, r < 1: cut-off 92, the nearest any comes
  kReachable,  // a table of the set
  kBelow,      // 100 r below cut-off 10's point: cut-off 10, which cannot reach it
};

struct SetBand {
  BandKind kind = BandKind::kReachable;
  int64_t firstStep = 0;
  int64_t lastStep = 0;
  int32_t cutOff = 0;
  double gain = 1.0;
  // The largest distance of the table's point from a step's wanted point, and the step
  // where it falls (the first such); none for an upscale, which wants no point.
  std::optional<double> worstError;
  int64_t worstStep = 0;
};

struct TableSet {
  StepRange range;
  int setSize = 8;
  std::vector<SetBand> bands;   // in the order of increasing step
  std::vector<int32_t> chosen;  // the reachable range's cut-offs, increasing
  std::optional<double> error;  // E: none when no step of the range is reachable
  double errorSum = 0;          // over the reachable steps
};

// The set: at most `setSize` cut-offs for the reachable steps, each step going to the one
// whose point is nearest its wanted point (the lower on a tie); the least largest error
// E, then the least sum of errors, then the lowest cut-offs compared in order (a
// collection before its extensions). Cut-offs that no step goes to are left out.
TableSet fitTableSet(const StepRange& range, int setSize, double sharpness);

// The error a collection of cut-offs gives over the reachable steps of a range, as the
// set's rule assigns them: E (none without a reachable step) and the sum. For checks.
struct CollectionError {
  std::optional<double> largest;
  double sum = 0;
};
CollectionError collectionError(const StepRange& range, const std::vector<int32_t>& cutOffs);

}  // namespace swlut
