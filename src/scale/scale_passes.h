// The two passes of the scaler model, as templates over the sample types. This file
// is compiled twice: scale_passes_portable.cpp (the definition, vectorizer off) and
// scale_passes_vector.cpp (the same code, vectorized); both must give the same bytes.
// The including file defines SWLUT_PASSES to the namespace to put them in.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "scale/scaler_model.h"

namespace swlut::SWLUT_PASSES {

// How a pass turns its pair sums A and B into a sample: rounded by the model's rule
// with the shift given, or kept whole (the first pass at full precision).
enum class Round { kNearest, kFloor, kPairFloor, kKeep };

template <Round R>
inline int32_t rounded(int32_t a, int32_t b, int shift) {
  if constexpr (R == Round::kNearest) return (a + b + (int32_t{1} << (shift - 1))) >> shift;
  if constexpr (R == Round::kFloor) return (a + b) >> shift;
  if constexpr (R == Round::kPairFloor) return ((a >> 1) + (b >> 1)) >> (shift - 1);
  return a + b;
}

template <typename Out>
inline Out stored(int32_t v) {
  if constexpr (sizeof(Out) == 1) {
    return static_cast<Out>(std::clamp(v, int32_t{0}, int32_t{255}));
  } else {
    return static_cast<Out>(v);
  }
}

// One row across: output x reads four samples of the padded row at plan indices.
template <Round R, typename In, typename Out>
void horizontalRow(const In* row, const int32_t* index, const int32_t* weight, int out, int shift,
                   Out* dst) {
  for (int x = 0; x < out; ++x) {
    const int32_t* i = index + 4 * x;
    const int32_t* w = weight + 4 * x;
    const int32_t a =
        w[0] * static_cast<int32_t>(row[i[0]]) + w[1] * static_cast<int32_t>(row[i[1]]);
    const int32_t b =
        w[2] * static_cast<int32_t>(row[i[2]]) + w[3] * static_cast<int32_t>(row[i[3]]);
    dst[x] = stored<Out>(rounded<R>(a, b, shift));
  }
}

// One output row down: every sample of it from the same four input rows and weights.
template <Round R, typename In, typename Out>
void verticalRow(const In* r0, const In* r1, const In* r2, const In* r3, const int32_t* w,
                 int width, int shift, Out* dst) {
  const int32_t w0 = w[0], w1 = w[1], w2 = w[2], w3 = w[3];
  for (int x = 0; x < width; ++x) {
    const int32_t a = w0 * static_cast<int32_t>(r0[x]) + w1 * static_cast<int32_t>(r1[x]);
    const int32_t b = w2 * static_cast<int32_t>(r2[x]) + w3 * static_cast<int32_t>(r3[x]);
    dst[x] = stored<Out>(rounded<R>(a, b, shift));
  }
}

// The rows of a plane through the horizontal plan. Each row is copied once into a
// buffer padded by the filter's reach (edge samples repeated, or zeros), so the inner
// loop never tests a bound.
template <Round R, typename In, typename Out>
void horizontalPass(const In* src, int rows, const AxisPlan& plan, EdgeMode edges, int shift,
                    Out* dst) {
  const int low = std::min(0, *std::min_element(plan.index.begin(), plan.index.end()));
  const int high = std::max(plan.in - 1, *std::max_element(plan.index.begin(), plan.index.end()));
  const int pad = -low;
  std::vector<In> padded(static_cast<std::size_t>(high - low + 1));
  std::vector<int32_t> index(plan.index.size());
  for (std::size_t k = 0; k < index.size(); ++k) index[k] = plan.index[k] + pad;
  for (int y = 0; y < rows; ++y) {
    const In* row = src + static_cast<std::size_t>(y) * static_cast<std::size_t>(plan.in);
    for (int k = low; k <= high; ++k) {
      const bool inside = k >= 0 && k < plan.in;
      const In edge = edges == EdgeMode::kZero ? In{0} : row[std::clamp(k, 0, plan.in - 1)];
      padded[static_cast<std::size_t>(k + pad)] = inside ? row[k] : edge;
    }
    horizontalRow<R>(padded.data(), index.data(), plan.weight.data(), plan.out, shift,
                     dst + static_cast<std::size_t>(y) * static_cast<std::size_t>(plan.out));
  }
}

// The columns of a plane through the vertical plan, a whole output row at a time.
template <Round R, typename In, typename Out>
void verticalPass(const In* src, int width, const AxisPlan& plan, EdgeMode edges, int shift,
                  Out* dst) {
  const std::vector<In> zeros(static_cast<std::size_t>(width), In{0});
  auto rowAt = [&](int32_t i) {
    if (i < 0 || i >= plan.in) {
      if (edges == EdgeMode::kZero) return zeros.data();
      i = std::clamp(i, 0, plan.in - 1);
    }
    return src + static_cast<std::size_t>(i) * static_cast<std::size_t>(width);
  };
  for (int y = 0; y < plan.out; ++y) {
    const int32_t* i = &plan.index[4 * static_cast<std::size_t>(y)];
    verticalRow<R>(rowAt(i[0]), rowAt(i[1]), rowAt(i[2]), rowAt(i[3]),
                   &plan.weight[4 * static_cast<std::size_t>(y)], width, shift,
                   dst + static_cast<std::size_t>(y) * static_cast<std::size_t>(width));
  }
}

template <typename In, typename Out, typename Pass>
void withRounding(Round round, Pass pass) {
  switch (round) {
    case Round::kNearest:
      pass.template operator()<Round::kNearest>();
      break;
    case Round::kFloor:
      pass.template operator()<Round::kFloor>();
      break;
    case Round::kPairFloor:
      pass.template operator()<Round::kPairFloor>();
      break;
    case Round::kKeep:
      pass.template operator()<Round::kKeep>();
      break;
  }
}

// The entry points, one per pair of sample types the model uses.
template <typename In, typename Out>
void horizontal(const In* src, int rows, const AxisPlan& plan, EdgeMode edges, Round round,
                int shift, Out* dst) {
  withRounding<In, Out>(
      round, [&]<Round R>() { horizontalPass<R, In, Out>(src, rows, plan, edges, shift, dst); });
}

template <typename In, typename Out>
void vertical(const In* src, int width, const AxisPlan& plan, EdgeMode edges, Round round,
              int shift, Out* dst) {
  withRounding<In, Out>(
      round, [&]<Round R>() { verticalPass<R, In, Out>(src, width, plan, edges, shift, dst); });
}

}  // namespace swlut::SWLUT_PASSES
