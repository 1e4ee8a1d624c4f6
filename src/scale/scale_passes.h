// The two passes of the scaler model, as templates over the sample types. This file
// is compiled twice: scale_passes_portable.cpp (the definition, vectorizer off) and
// scale_passes_vector.cpp (the same code, vectorized for the vector unit); both must
// give the same bytes. The including file defines SWLUT_PASSES to the namespace to
// put them in. Nothing here instantiates a standard library template, whose one copy
// the linker keeps could otherwise be the vector unit's.
#include <cstdint>
#include <type_traits>

#include "scale/scale_passes_api.h"

namespace swlut::SWLUT_PASSES {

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
    return static_cast<Out>(v < 0 ? 0 : v > 255 ? 255 : v);
  } else {
    return static_cast<Out>(v);
  }
}

// The weights as the vector unit likes them: decoded weights fit 16 bits (the widest
// field holds 1023), and so do 8-bit samples, so a pair of products and their sum is
// one widening multiply-add.
template <typename In>
using Narrow = std::conditional_t<sizeof(In) == 1, int16_t, int32_t>;

// One output row down: every sample of it from the same four input rows and weights.
template <Round R, typename In, typename Out>
void verticalRow(const In* __restrict r0, const In* __restrict r1, const In* __restrict r2,
                 const In* __restrict r3, const int32_t* w, int width, int shift,
                 Out* __restrict dst) {
  using N = Narrow<In>;
  const auto w0 = static_cast<N>(w[0]), w1 = static_cast<N>(w[1]), w2 = static_cast<N>(w[2]),
             w3 = static_cast<N>(w[3]);
  for (int x = 0; x < width; ++x) {
    const int32_t a = int32_t{w0} * static_cast<N>(r0[x]) + int32_t{w1} * static_cast<N>(r1[x]);
    const int32_t b = int32_t{w2} * static_cast<N>(r2[x]) + int32_t{w3} * static_cast<N>(r3[x]);
    dst[x] = stored<Out>(rounded<R>(a, b, shift));
  }
}

// Rows become columns: dst[x][y] = src[y][x], in tiles that stay in the cache.
template <typename T>
void transpose(const T* src, int width, int height, T* dst) {
  constexpr int kTile = 32;
  for (int y0 = 0; y0 < height; y0 += kTile) {
    for (int x0 = 0; x0 < width; x0 += kTile) {
      const int y1 = height < y0 + kTile ? height : y0 + kTile;
      const int x1 = width < x0 + kTile ? width : x0 + kTile;
      for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
          dst[static_cast<std::size_t>(x) * static_cast<std::size_t>(height) +
              static_cast<std::size_t>(y)] =
              src[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
        }
      }
    }
  }
}

// The columns of a plane through the vertical plan, a whole output row at a time.
// `zeros` is a row of `width` zero samples, read for a zero edge.
template <Round R, typename In, typename Out>
void verticalPass(const In* src, int width, const AxisPlan& plan, EdgeMode edges, int shift,
                  Out* dst, const In* zeros) {
  const int32_t* index = plan.index.data();
  const int32_t* weight = plan.weight.data();
  auto rowAt = [&](int32_t i) {
    if (i < 0 || i >= plan.in) {
      if (edges == EdgeMode::kZero) return zeros;
      i = i < 0 ? 0 : plan.in - 1;
    }
    return src + static_cast<std::size_t>(i) * static_cast<std::size_t>(width);
  };
  for (int y = 0; y < plan.out; ++y) {
    const int32_t* i = index + 4 * static_cast<std::size_t>(y);
    verticalRow<R>(rowAt(i[0]), rowAt(i[1]), rowAt(i[2]), rowAt(i[3]),
                   weight + 4 * static_cast<std::size_t>(y), width, shift,
                   dst + static_cast<std::size_t>(y) * static_cast<std::size_t>(width));
  }
}

// The rows of a plane through the horizontal plan: the plane is turned so that its
// rows are columns, filtered like the columns of the vertical pass (every output
// column from four input columns, a whole column at a time, which vectorizes), and
// turned back. Edges are picked whole columns, so the inner loop never tests a bound.
// `turned` holds plan.in x rows samples, `filtered` plan.out x rows.
template <Round R, typename In, typename Out>
void horizontalPass(const In* src, int rows, const AxisPlan& plan, EdgeMode edges, int shift,
                    Out* dst, In* turned, Out* filtered, const In* zeros) {
  transpose(src, plan.in, rows, turned);
  verticalPass<R>(turned, rows, plan, edges, shift, filtered, zeros);
  transpose(filtered, rows, plan.out, dst);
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

template <typename In, typename Out>
void horizontal(const In* src, int rows, const AxisPlan& plan, EdgeMode edges, Round round,
                int shift, Out* dst, In* turned, Out* filtered, const In* zeros) {
  withRounding<In, Out>(round, [&]<Round R>() {
    horizontalPass<R, In, Out>(src, rows, plan, edges, shift, dst, turned, filtered, zeros);
  });
}

template <typename In, typename Out>
void vertical(const In* src, int width, const AxisPlan& plan, EdgeMode edges, Round round,
              int shift, Out* dst, const In* zeros) {
  withRounding<In, Out>(round, [&]<Round R>() {
    verticalPass<R, In, Out>(src, width, plan, edges, shift, dst, zeros);
  });
}

}  // namespace swlut::SWLUT_PASSES
