// The two passes of the scaler model, as templates over the sample types. This file
// is compiled twice: scale_passes_portable.cpp (the definition, vectorizer off) and
// scale_passes_vector.cpp (the same code, vectorized for the vector unit); both must
// give the same bytes. The including file defines SWLUT_PASSES to the namespace to
// put them in. Nothing here instantiates a standard library template, whose one copy
// the linker keeps could otherwise be the vector unit's.
#include <cstdint>
#include <cstring>
#include <type_traits>
#if defined(__AVX2__)
#include <immintrin.h>
#endif

#include "scale/scale_passes_api.h"

namespace swlut::SWLUT_PASSES {

template <Round R, typename Acc = int32_t>
inline Acc rounded(Acc a, Acc b, int shift) {
  if constexpr (R == Round::kNearest) return (a + b + (Acc{1} << (shift - 1))) >> shift;
  if constexpr (R == Round::kFloor) return (a + b) >> shift;
  if constexpr (R == Round::kPairFloor) return ((a >> 1) + (b >> 1)) >> (shift - 1);
  return a + b;
}

// A sum as the next stage keeps it: 8-bit samples clamped to 0..255, deeper ones to
// 0..top (2^d - 1 at depth d), whole sums as they are.
template <typename Out, typename Acc = int32_t>
inline Out stored(Acc v, int32_t top = 255) {
  if constexpr (sizeof(Out) == 1) {
    return static_cast<Out>(v < 0 ? 0 : v > 255 ? 255 : v);
  } else if constexpr (sizeof(Out) == 2) {
    return static_cast<Out>(v < 0 ? 0 : v > top ? top : v);
  } else {
    return static_cast<Out>(v);
  }
}

// The weights as the vector unit likes them: decoded weights fit 16 bits (the widest
// field holds 1023), and so do 8-bit samples, so a pair of products and their sum is
// one widening multiply-add.
template <typename In>
using Narrow = std::conditional_t<sizeof(In) == 1, int16_t, int32_t>;

// The sum of a pass. Samples of up to 16 bits times weights with sum |w| <= 2556 (any
// decodable entry) stay within 65535 * 2556 < 2^28, and so does a whole first-pass sum;
// a second pass over whole sums reaches 2556 times that, which fits 32 bits only for
// 8-bit samples (255 * 2556 * 2556 < 2^31), so deeper samples sum in 64 bits there.
template <typename In, typename Out>
using Accumulator = std::conditional_t<sizeof(In) == 4 && sizeof(Out) == 2, int64_t, int32_t>;

#if defined(__AVX2__)
// rounded<R> on 8 pairs of sums at once, the shifts set up once per row.
template <Round R>
struct VectorRounding {
  explicit VectorRounding(int shift)
      : half(_mm256_set1_epi32(int32_t{1} << (shift - 1))),
        bits(_mm_cvtsi32_si128(shift)),
        bitsLess1(_mm_cvtsi32_si128(shift - 1)),
        one(_mm_cvtsi32_si128(1)) {}
  __m256i operator()(__m256i a, __m256i b) const {
    if constexpr (R == Round::kNearest) {
      return _mm256_sra_epi32(_mm256_add_epi32(_mm256_add_epi32(a, b), half), bits);
    } else if constexpr (R == Round::kFloor) {
      return _mm256_sra_epi32(_mm256_add_epi32(a, b), bits);
    } else {
      return _mm256_sra_epi32(_mm256_add_epi32(_mm256_sra_epi32(a, one), _mm256_sra_epi32(b, one)),
                              bitsLess1);
    }
  }
  __m256i half;
  __m128i bits, bitsLess1, one;
};
#endif

#if defined(__AVX2__)
// The 8-bit case of verticalRow for AVX2, 32 samples at a time: each pair of rows is
// widened to 16-bit pairs (s0, s1) and multiplied and added by the pair (w0, w1) in
// one instruction, exactly the 32-bit sums of the portable loop; the packs clamp to
// 0..255 as stored<uint8_t> does. Returns how many samples it did.
template <Round R>
int verticalRowAvx2(const uint8_t* r0, const uint8_t* r1, const uint8_t* r2, const uint8_t* r3,
                    const int32_t* w, int width, int shift, uint8_t* dst) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i w01 = _mm256_set1_epi32(static_cast<int32_t>(
      static_cast<uint32_t>(w[1]) << 16 | (static_cast<uint32_t>(w[0]) & 0xFFFF)));
  const __m256i w23 = _mm256_set1_epi32(static_cast<int32_t>(
      static_cast<uint32_t>(w[3]) << 16 | (static_cast<uint32_t>(w[2]) & 0xFFFF)));
  const VectorRounding<R> roundSums(shift);
  // The four groups of 8 sums of one pair of rows.
  auto pairSums = [&](__m256i a, __m256i b, __m256i weights, __m256i* out) {
    const __m256i alo = _mm256_unpacklo_epi8(a, zero), ahi = _mm256_unpackhi_epi8(a, zero);
    const __m256i blo = _mm256_unpacklo_epi8(b, zero), bhi = _mm256_unpackhi_epi8(b, zero);
    out[0] = _mm256_madd_epi16(_mm256_unpacklo_epi16(alo, blo), weights);
    out[1] = _mm256_madd_epi16(_mm256_unpackhi_epi16(alo, blo), weights);
    out[2] = _mm256_madd_epi16(_mm256_unpacklo_epi16(ahi, bhi), weights);
    out[3] = _mm256_madd_epi16(_mm256_unpackhi_epi16(ahi, bhi), weights);
  };
  int x = 0;
  for (; x + 32 <= width; x += 32) {
    auto load = [&](const uint8_t* r) {
      return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r + x));
    };
    __m256i a[4];
    __m256i b[4];
    pairSums(load(r0), load(r1), w01, a);
    pairSums(load(r2), load(r3), w23, b);
    __m256i v[4];
    for (int k = 0; k < 4; ++k) {
      v[k] = roundSums(a[k], b[k]);
    }
    const __m256i packed =
        _mm256_packus_epi16(_mm256_packs_epi32(v[0], v[1]), _mm256_packs_epi32(v[2], v[3]));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x), packed);
  }
  return x;
}
#endif

#if defined(__AVX2__)
// The same 32 samples in 16-bit lanes, for the two rules that round one sum. Each
// weight is split as w = 32 h + l with l in -16..15, so |h| <= 32: a pair of rows,
// its bytes interleaved, is multiplied by the byte pair (h0, h1) and by (l0, l1) in
// one multiply-add of unsigned by signed bytes each, with no saturation (a pair is at
// most 255 * 64). Over the four taps |H| <= 255 * 81 and |L| <= 255 * 64, which fit
// 16 bits, and floor((32 H + L + c) / 256) = floor((H + floor((L + c) / 32)) / 8)
// exactly, with c = 128 to round to nearest and 0 to floor. Pair-floor takes the
// 32-bit kernel above. Returns how many samples it did.
template <Round R>
int verticalRowBytesAvx2(const uint8_t* r0, const uint8_t* r1, const uint8_t* r2, const uint8_t* r3,
                         const int32_t* w, int width, uint8_t* dst) {
  auto split = [](int32_t weight, int32_t& high, int32_t& low) {
    high = (weight + 16) >> 5;
    low = weight - 32 * high;
  };
  int32_t h[4], l[4];
  for (int t = 0; t < 4; ++t) split(w[t], h[t], l[t]);
  auto bytePair = [](int32_t first, int32_t second) {
    return _mm256_set1_epi16(static_cast<int16_t>(static_cast<uint16_t>(
        (static_cast<uint32_t>(second) & 0xFF) << 8 | (static_cast<uint32_t>(first) & 0xFF))));
  };
  const __m256i h01 = bytePair(h[0], h[1]), l01 = bytePair(l[0], l[1]);
  const __m256i h23 = bytePair(h[2], h[3]), l23 = bytePair(l[2], l[3]);
  const __m256i carry = _mm256_set1_epi16(R == Round::kNearest ? 128 : 0);
  int x = 0;
  for (; x + 32 <= width; x += 32) {
    auto load = [&](const uint8_t* r) {
      return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r + x));
    };
    const __m256i a = load(r0), b = load(r1), c = load(r2), d = load(r3);
    __m256i half[2];
    for (int k = 0; k < 2; ++k) {
      const __m256i ab = k == 0 ? _mm256_unpacklo_epi8(a, b) : _mm256_unpackhi_epi8(a, b);
      const __m256i cd = k == 0 ? _mm256_unpacklo_epi8(c, d) : _mm256_unpackhi_epi8(c, d);
      const __m256i high =
          _mm256_add_epi16(_mm256_maddubs_epi16(ab, h01), _mm256_maddubs_epi16(cd, h23));
      const __m256i low =
          _mm256_add_epi16(_mm256_maddubs_epi16(ab, l01), _mm256_maddubs_epi16(cd, l23));
      half[k] = _mm256_srai_epi16(
          _mm256_add_epi16(high, _mm256_srai_epi16(_mm256_add_epi16(low, carry), 5)), 3);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x), _mm256_packus_epi16(half[0], half[1]));
  }
  return x;
}
#endif

#if defined(__AVX2__)
// The 16-bit case of verticalRow for AVX2, 16 samples at a time, for samples of up to
// 15 bits (they are then signed 16-bit values): each pair of rows interleaved is
// multiplied and added by the pair of weights in one instruction, the 32-bit sums of
// the portable loop; the pack clamps below at 0 and the minimum at top. Returns how
// many samples it did.
template <Round R>
int verticalRowWordsAvx2(const uint16_t* r0, const uint16_t* r1, const uint16_t* r2,
                         const uint16_t* r3, const int32_t* w, int width, int shift, int32_t top,
                         uint16_t* dst) {
  const __m256i w01 = _mm256_set1_epi32(static_cast<int32_t>(
      static_cast<uint32_t>(w[1]) << 16 | (static_cast<uint32_t>(w[0]) & 0xFFFF)));
  const __m256i w23 = _mm256_set1_epi32(static_cast<int32_t>(
      static_cast<uint32_t>(w[3]) << 16 | (static_cast<uint32_t>(w[2]) & 0xFFFF)));
  const __m256i most = _mm256_set1_epi16(static_cast<int16_t>(top));
  const VectorRounding<R> roundSums(shift);
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    auto load = [&](const uint16_t* r) {
      return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r + x));
    };
    const __m256i a = load(r0), b = load(r1), c = load(r2), d = load(r3);
    const __m256i lo = roundSums(_mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), w01),
                                 _mm256_madd_epi16(_mm256_unpacklo_epi16(c, d), w23));
    const __m256i hi = roundSums(_mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), w01),
                                 _mm256_madd_epi16(_mm256_unpackhi_epi16(c, d), w23));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x),
                        _mm256_min_epu16(_mm256_packus_epi32(lo, hi), most));
  }
  return x;
}
#endif

// One output row down: every sample of it from the same four input rows and weights.
template <Round R, typename In, typename Out>
void verticalRow(const In* __restrict r0, const In* __restrict r1, const In* __restrict r2,
                 const In* __restrict r3, const int32_t* w, int width, int shift, int32_t top,
                 Out* __restrict dst) {
  using N = Narrow<In>;
  using Acc = Accumulator<In, Out>;
  int x = 0;
#if defined(__AVX2__)
  if constexpr (sizeof(In) == 1 && sizeof(Out) == 1 && R != Round::kKeep) {
    if constexpr (R == Round::kPairFloor) {
      x = verticalRowAvx2<R>(r0, r1, r2, r3, w, width, shift, dst);
    } else {
      x = shift == 8 ? verticalRowBytesAvx2<R>(r0, r1, r2, r3, w, width, dst)
                     : verticalRowAvx2<R>(r0, r1, r2, r3, w, width, shift, dst);
    }
  }
  if constexpr (sizeof(In) == 2 && sizeof(Out) == 2 && R != Round::kKeep) {
    if (top <= 32767) x = verticalRowWordsAvx2<R>(r0, r1, r2, r3, w, width, shift, top, dst);
  }
#endif
  const auto w0 = static_cast<N>(w[0]), w1 = static_cast<N>(w[1]), w2 = static_cast<N>(w[2]),
             w3 = static_cast<N>(w[3]);
  for (; x < width; ++x) {
    const Acc a = Acc{w0} * static_cast<N>(r0[x]) + Acc{w1} * static_cast<N>(r1[x]);
    const Acc b = Acc{w2} * static_cast<N>(r2[x]) + Acc{w3} * static_cast<N>(r3[x]);
    dst[x] = stored<Out, Acc>(rounded<R, Acc>(a, b, shift), top);
  }
}

#if defined(__AVX2__)
// 16 x 16 bytes turned in registers. One round interleaves register i with register
// i + 8: an element at (register R, byte B), written as the 8 bits R3..R0 B3..B0,
// moves to the rotation of those bits by one place; four rounds swap R and B.
__attribute__((always_inline)) inline void transposeTile16(const uint8_t* src,
                                                           std::size_t srcStride, uint8_t* dst,
                                                           std::size_t dstStride) {
  __m128i v[16];
#pragma GCC unroll 16
  for (int i = 0; i < 16; ++i) {
    v[i] = _mm_loadu_si128(
        reinterpret_cast<const __m128i*>(src + static_cast<std::size_t>(i) * srcStride));
  }
#pragma GCC unroll 4
  for (int round = 0; round < 4; ++round) {
    __m128i next[16];
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
      next[2 * i] = _mm_unpacklo_epi8(v[i], v[i + 8]);
      next[2 * i + 1] = _mm_unpackhi_epi8(v[i], v[i + 8]);
    }
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) v[i] = next[i];
  }
#pragma GCC unroll 16
  for (int i = 0; i < 16; ++i) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + static_cast<std::size_t>(i) * dstStride),
                     v[i]);
  }
}
#endif

// Rows become columns: dst[x][y] = src[y][x], in tiles that stay in the cache.
template <typename T>
void transpose(const T* src, int width, int height, T* dst) {
  constexpr int kTile = 32;
  const auto w = static_cast<std::size_t>(width);
  const auto h = static_cast<std::size_t>(height);
  for (int y0 = 0; y0 < height; y0 += kTile) {
    for (int x0 = 0; x0 < width; x0 += kTile) {
      const int y1 = height < y0 + kTile ? height : y0 + kTile;
      const int x1 = width < x0 + kTile ? width : x0 + kTile;
#if defined(__AVX2__)
      if constexpr (sizeof(T) == 1) {
        if (y1 - y0 == kTile && x1 - x0 == kTile) {
          for (int ty = y0; ty < y1; ty += 16) {
            for (int tx = x0; tx < x1; tx += 16) {
              transposeTile16(
                  src + static_cast<std::size_t>(ty) * w + static_cast<std::size_t>(tx), w,
                  dst + static_cast<std::size_t>(tx) * h + static_cast<std::size_t>(ty), h);
            }
          }
          continue;
        }
      }
#endif
      for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
          dst[static_cast<std::size_t>(x) * h + static_cast<std::size_t>(y)] =
              src[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)];
        }
      }
    }
  }
}

// The columns of a plane through the vertical plan, a whole output row at a time.
// `zeros` is a row of `width` zero samples, read for a zero edge.
template <Round R, typename In, typename Out>
void verticalPass(const In* src, int width, const AxisPlan& plan, EdgeMode edges, int shift,
                  int32_t top, Out* dst, const In* zeros) {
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
                   weight + 4 * static_cast<std::size_t>(y), width, shift, top,
                   dst + static_cast<std::size_t>(y) * static_cast<std::size_t>(width));
  }
}

// The rows of a plane through the horizontal plan: the plane is turned so that its
// rows are columns, filtered like the columns of the vertical pass (every output
// column from four input columns, a whole column at a time, which vectorizes), and
// turned back. Edges are picked whole columns, so the inner loop never tests a bound.
// It goes kHorizontalStrip rows at a time, so that the turned strip stays in the cache.

#if defined(__AVX2__)
// How far the taps of a horizontal plan reach past the row: returns the samples they
// read before it (the padding of a row buffer) and sets `high` to the last index read.
inline int reachOf(const AxisPlan& plan, int& high) {
  int low = 0;
  high = plan.in - 1;
  for (int k = 0; k < 4 * plan.out; ++k) {
    const int32_t i = plan.index[static_cast<std::size_t>(k)];
    low = i < low ? i : low;
    high = i > high ? i : high;
  }
  return -low;
}

// Outputs [first, plan.out) of a padded row (`row` is its sample 0), one at a time, as
// the portable loop makes them.
template <Round R, typename T>
void scalarTail(const T* row, const AxisPlan& plan, int first, int shift, int32_t top, T* out) {
  for (int x = first; x < plan.out; ++x) {
    const int32_t* idx = &plan.index[4 * static_cast<std::size_t>(x)];
    const int32_t* w = &plan.weight[4 * static_cast<std::size_t>(x)];
    const int32_t a = w[0] * row[idx[0]] + w[1] * row[idx[1]];
    const int32_t b = w[2] * row[idx[2]] + w[3] * row[idx[3]];
    out[x] = stored<T>(rounded<R>(a, b, shift), top);
  }
}
#endif

#if defined(__AVX2__)
// The 8-bit rows of the horizontal pass for AVX2 when every 4 neighbouring outputs read
// within 16 neighbouring samples (upscaling, and downscaling to about 1/4): the four
// samples an output reads are neighbours, so a 16-byte load of the row for each half of
// 8 outputs and two byte shuffles give the 16-bit pairs of the 8, and the weights, put in
// that memory order once, multiply the lower and the upper pair in one multiply-add
// each. The pairs are taps {0, 1} and {2, 3} in either half, so the sums are those of
// the portable loop (A and B perhaps swapped, which no rounding rule tells apart).
// Returns false, having done nothing, when the outputs spread wider. `rowBuffer` holds
// plan.in + the reach + 16, `table` 17 bytes per output.
template <Round R>
bool horizontalShuffleAvx2(const uint8_t* src, int rows, const AxisPlan& plan, EdgeMode edges,
                           int shift, uint8_t* dst, uint8_t* rowBuffer, uint8_t* table) {
  const int blocks = plan.out / 8;
  int high = 0;
  const int pad = reachOf(plan, high);
  // Per block: 32 bytes of lower-pair shuffle, 32 of upper-pair shuffle, 8 lower and 8
  // upper weight pairs; then the starts of the two windows, one a 128-bit lane.
  uint8_t* controls = table;
  auto* weightPairs = reinterpret_cast<int32_t*>(table + 64 * static_cast<std::size_t>(blocks));
  auto* starts = weightPairs + 16 * blocks;
  for (int b = 0; b < blocks; ++b) {
    int32_t first[8] = {};
    int32_t start[2] = {INT32_MAX, INT32_MAX};  // outputs 0..3 in lane 0, 4..7 in lane 1
    for (int k = 0; k < 8; ++k) {
      const int32_t* idx = &plan.index[4 * static_cast<std::size_t>(8 * b + k)];
      first[k] = idx[0];
      for (int t = 1; t < 4; ++t) first[k] = idx[t] < first[k] ? idx[t] : first[k];
      start[k / 4] = first[k] < start[k / 4] ? first[k] : start[k / 4];
    }
    for (int k = 0; k < 8; ++k) {
      const int offset = first[k] - start[k / 4];
      if (offset > 12) return false;
      const int32_t* idx = &plan.index[4 * static_cast<std::size_t>(8 * b + k)];
      const int32_t* w = &plan.weight[4 * static_cast<std::size_t>(8 * b + k)];
      int32_t inOrder[4] = {};
      for (int t = 0; t < 4; ++t) inOrder[idx[t] - first[k]] = w[t];
      uint8_t* lowControl = controls + 64 * b + 4 * k;  // lane k / 4, place k % 4
      uint8_t* highControl = lowControl + 32;
      const uint8_t lanes[4] = {static_cast<uint8_t>(offset), 0x80,
                                static_cast<uint8_t>(offset + 1), 0x80};
      const uint8_t upper[4] = {static_cast<uint8_t>(offset + 2), 0x80,
                                static_cast<uint8_t>(offset + 3), 0x80};
      for (int j = 0; j < 4; ++j) {
        lowControl[j] = lanes[j];
        highControl[j] = upper[j];
      }
      weightPairs[16 * b + k] = static_cast<int32_t>(static_cast<uint32_t>(inOrder[1]) << 16 |
                                                     (static_cast<uint32_t>(inOrder[0]) & 0xFFFF));
      weightPairs[16 * b + 8 + k] = static_cast<int32_t>(
          static_cast<uint32_t>(inOrder[3]) << 16 | (static_cast<uint32_t>(inOrder[2]) & 0xFFFF));
    }
    starts[2 * b] = start[0] + pad;
    starts[2 * b + 1] = start[1] + pad;
  }
  const VectorRounding<R> roundSums(shift);
  for (int y = 0; y < rows; ++y) {
    const uint8_t* row = src + static_cast<std::size_t>(y) * static_cast<std::size_t>(plan.in);
    // The row with its edges around it, [low, high + 16]: the samples copied whole, the
    // edge samples (or zeros) filled in before and after.
    const uint8_t before = edges == EdgeMode::kZero ? 0 : row[0];
    const uint8_t after = edges == EdgeMode::kZero ? 0 : row[plan.in - 1];
    std::memset(rowBuffer, before, static_cast<std::size_t>(pad));
    std::memcpy(rowBuffer + pad, row, static_cast<std::size_t>(plan.in));
    std::memset(rowBuffer + pad + plan.in, after, static_cast<std::size_t>(high + 17 - plan.in));
    uint8_t* out = dst + static_cast<std::size_t>(y) * static_cast<std::size_t>(plan.out);
    for (int b = 0; b < blocks; ++b) {
      const __m256i window = _mm256_inserti128_si256(
          _mm256_castsi128_si256(
              _mm_loadu_si128(reinterpret_cast<const __m128i*>(rowBuffer + starts[2 * b]))),
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(rowBuffer + starts[2 * b + 1])), 1);
      const uint8_t* c = controls + 64 * b;
      const __m256i lowSamples =
          _mm256_shuffle_epi8(window, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c)));
      const __m256i highSamples =
          _mm256_shuffle_epi8(window, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + 32)));
      const __m256i a = _mm256_madd_epi16(
          lowSamples, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weightPairs + 16 * b)));
      const __m256i bsum = _mm256_madd_epi16(
          highSamples,
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weightPairs + 16 * b + 8)));
      const __m256i v = roundSums(a, bsum);
      const __m256i words = _mm256_packs_epi32(v, v);
      const __m256i bytes = _mm256_packus_epi16(words, words);
      _mm_storel_epi64(
          reinterpret_cast<__m128i*>(out + 8 * b),
          _mm_unpacklo_epi32(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1)));
    }
    scalarTail<R>(rowBuffer + pad, plan, 8 * blocks, shift, 255, out);
  }
  return true;
}
#endif

#if defined(__AVX2__)
// The same for the two rules that round one sum, in 16-bit lanes as in
// verticalRowBytesAvx2: one byte shuffle puts the four samples of each output in memory
// order, and one multiply-add of unsigned by signed bytes each by the split weights
// (w = 32 h + l) gives its two pair sums of h and of l; a horizontal add of two blocks
// makes H and L of 16 outputs, rounded in 16 bits. Returns false, having done nothing,
// when the outputs spread wider. `rowBuffer` holds plan.in + the reach + 16, `table`
// 13 bytes per output.
template <Round R>
bool horizontalShuffleBytesAvx2(const uint8_t* src, int rows, const AxisPlan& plan, EdgeMode edges,
                                uint8_t* dst, uint8_t* rowBuffer, uint8_t* table) {
  const int blocks = plan.out / 16 * 2;
  int high = 0;
  const int pad = reachOf(plan, high);
  // Per block of 8 outputs: 32 bytes of shuffle, 32 of h and 32 of l weights, in the
  // order of the samples; then the starts of the two windows, one a 128-bit lane.
  uint8_t* controls = table;
  uint8_t* highs = table + 32 * static_cast<std::size_t>(blocks);
  uint8_t* lows = highs + 32 * static_cast<std::size_t>(blocks);
  auto* starts = reinterpret_cast<int32_t*>(lows + 32 * static_cast<std::size_t>(blocks));
  for (int b = 0; b < blocks; ++b) {
    int32_t first[8] = {};
    int32_t start[2] = {INT32_MAX, INT32_MAX};
    for (int k = 0; k < 8; ++k) {
      const int32_t* idx = &plan.index[4 * static_cast<std::size_t>(8 * b + k)];
      first[k] = idx[0];
      for (int t = 1; t < 4; ++t) first[k] = idx[t] < first[k] ? idx[t] : first[k];
      start[k / 4] = first[k] < start[k / 4] ? first[k] : start[k / 4];
    }
    for (int k = 0; k < 8; ++k) {
      const int offset = first[k] - start[k / 4];
      if (offset > 12) return false;
      const int32_t* idx = &plan.index[4 * static_cast<std::size_t>(8 * b + k)];
      const int32_t* w = &plan.weight[4 * static_cast<std::size_t>(8 * b + k)];
      int32_t inOrder[4] = {};
      for (int t = 0; t < 4; ++t) inOrder[idx[t] - first[k]] = w[t];
      for (int j = 0; j < 4; ++j) {
        const int32_t h = (inOrder[j] + 16) >> 5;
        const std::size_t at = 32 * static_cast<std::size_t>(b) + 4 * static_cast<std::size_t>(k) +
                               static_cast<std::size_t>(j);
        controls[at] = static_cast<uint8_t>(offset + j);
        highs[at] = static_cast<uint8_t>(static_cast<uint32_t>(h) & 0xFF);
        lows[at] = static_cast<uint8_t>(static_cast<uint32_t>(inOrder[j] - 32 * h) & 0xFF);
      }
    }
    starts[2 * b] = start[0] + pad;
    starts[2 * b + 1] = start[1] + pad;
  }
  const __m256i carry = _mm256_set1_epi16(R == Round::kNearest ? 128 : 0);
  auto load = [](const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  };
  for (int y = 0; y < rows; ++y) {
    const uint8_t* row = src + static_cast<std::size_t>(y) * static_cast<std::size_t>(plan.in);
    const uint8_t before = edges == EdgeMode::kZero ? 0 : row[0];
    const uint8_t after = edges == EdgeMode::kZero ? 0 : row[plan.in - 1];
    std::memset(rowBuffer, before, static_cast<std::size_t>(pad));
    std::memcpy(rowBuffer + pad, row, static_cast<std::size_t>(plan.in));
    std::memset(rowBuffer + pad + plan.in, after, static_cast<std::size_t>(high + 17 - plan.in));
    uint8_t* out = dst + static_cast<std::size_t>(y) * static_cast<std::size_t>(plan.out);
    for (int b = 0; b < blocks; b += 2) {
      __m256i sums[2][2];  // [block][h, l]
      for (int k = 0; k < 2; ++k) {
        const int c = b + k;
        const __m256i window = _mm256_inserti128_si256(
            _mm256_castsi128_si256(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(rowBuffer + starts[2 * c]))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(rowBuffer + starts[2 * c + 1])), 1);
        const __m256i samples = _mm256_shuffle_epi8(window, load(controls + 32 * c));
        sums[k][0] = _mm256_maddubs_epi16(samples, load(highs + 32 * c));
        sums[k][1] = _mm256_maddubs_epi16(samples, load(lows + 32 * c));
      }
      // Lane 0: outputs 0..3 of block b, then of block b + 1; lane 1: outputs 4..7.
      const __m256i highSum = _mm256_hadd_epi16(sums[0][0], sums[1][0]);
      const __m256i lowSum = _mm256_hadd_epi16(sums[0][1], sums[1][1]);
      const __m256i v = _mm256_srai_epi16(
          _mm256_add_epi16(highSum, _mm256_srai_epi16(_mm256_add_epi16(lowSum, carry), 5)), 3);
      const __m256i bytes = _mm256_packus_epi16(v, v);
      _mm_storeu_si128(
          reinterpret_cast<__m128i*>(out + 8 * b),
          _mm_unpacklo_epi32(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1)));
    }
    scalarTail<R>(rowBuffer + pad, plan, 8 * blocks, 8, 255, out);
  }
  return true;
}
#endif

#if defined(__AVX2__)
// The 16-bit rows of the horizontal pass for AVX2, for samples of up to 15 bits: the
// four samples an output reads are neighbours, 8 bytes of the padded row, and the
// weights put in their memory order once multiply and add them in pairs; a horizontal
// add of the pairs gives the sums of 8 outputs (pair-floor halves each pair first).
// Any ratio: where neighbouring outputs spread too wide for a window of 8 samples,
// each output's samples are loaded on their own. `rowBuffer` holds plan.in + the reach
// + 8 samples, `table` 24 bytes per output.
template <Round R>
void horizontalWordsAvx2(const uint16_t* src, int rows, const AxisPlan& plan, EdgeMode edges,
                         int shift, int32_t top, uint16_t* dst, uint16_t* rowBuffer,
                         uint8_t* table) {
  int high = 0;
  const int pad = reachOf(plan, high);
  auto* weights = reinterpret_cast<int16_t*>(table);  // 4 an output, in memory order
  auto* starts = reinterpret_cast<int32_t*>(table + 8 * static_cast<std::size_t>(plan.out));
  // Where every 4 neighbouring outputs read within 8 samples (upscaling, and downscaling
  // to about 2/3), one 16-byte window a 4 and a byte shuffle give their samples in
  // order: 32 bytes of shuffle and the window's start a 4.
  const int groups = plan.out / 4;
  uint8_t* controls = table + 12 * static_cast<std::size_t>(plan.out);
  auto* windows = reinterpret_cast<int32_t*>(controls + 32 * static_cast<std::size_t>(groups));
  for (int x = 0; x < plan.out; ++x) {
    const int32_t* idx = &plan.index[4 * static_cast<std::size_t>(x)];
    int32_t first = idx[0];
    for (int t = 1; t < 4; ++t) first = idx[t] < first ? idx[t] : first;
    for (int t = 0; t < 4; ++t) {
      weights[4 * x + idx[t] - first] = static_cast<int16_t>(
          plan.weight[4 * static_cast<std::size_t>(x) + static_cast<std::size_t>(t)]);
    }
    starts[x] = first + pad;
  }
  bool windowed = true;
  for (int g = 0; g < groups && windowed; ++g) {
    const int32_t* st = starts + 4 * g;
    int32_t start = st[0];
    for (int k = 1; k < 4; ++k) start = st[k] < start ? st[k] : start;
    windows[g] = start;
    for (int k = 0; k < 4; ++k) {
      const int offset = st[k] - start;
      if (offset > 4) windowed = false;
      for (int j = 0; j < 8; ++j) {
        controls[32 * g + 8 * k + j] = static_cast<uint8_t>(2 * (offset < 4 ? offset : 4) + j);
      }
    }
  }
  const int blocks = plan.out / 8;
  const __m256i most = _mm256_set1_epi16(static_cast<int16_t>(top));
  const __m256i half = _mm256_set1_epi32(int32_t{1} << (shift - 1));
  const __m128i bits = _mm_cvtsi32_si128(R == Round::kPairFloor ? shift - 1 : shift);
  for (int y = 0; y < rows; ++y) {
    const uint16_t* row = src + static_cast<std::size_t>(y) * static_cast<std::size_t>(plan.in);
    const uint16_t before = edges == EdgeMode::kZero ? 0 : row[0];
    const uint16_t after = edges == EdgeMode::kZero ? 0 : row[plan.in - 1];
    for (int i = 0; i < pad; ++i) rowBuffer[i] = before;
    std::memcpy(rowBuffer + pad, row, 2 * static_cast<std::size_t>(plan.in));
    for (int i = pad + plan.in; i < pad + high + 9; ++i) rowBuffer[i] = after;
    uint16_t* out = dst + static_cast<std::size_t>(y) * static_cast<std::size_t>(plan.out);
    // The rounded sums of block b's 8 outputs, in the order 0 1 4 5 | 2 3 6 7.
    auto sumsOf = [&](int b) {
      __m256i x01;  // outputs 0, 1 | 2, 3
      __m256i x23;  // outputs 4, 5 | 6, 7
      if (windowed) {
        auto group = [&](int g) {
          const __m256i window = _mm256_broadcastsi128_si256(
              _mm_loadu_si128(reinterpret_cast<const __m128i*>(rowBuffer + windows[g])));
          return _mm256_shuffle_epi8(
              window, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(controls + 32 * g)));
        };
        x01 = group(2 * b);
        x23 = group(2 * b + 1);
      } else {
        const int32_t* st = starts + 8 * b;
        auto four = [&](int k) {
          return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rowBuffer + st[k]));
        };
        auto two = [&](int k) { return _mm_unpacklo_epi64(four(k), four(k + 1)); };
        x01 = _mm256_set_m128i(two(2), two(0));
        x23 = _mm256_set_m128i(two(6), two(4));
      }
      const auto* wb = reinterpret_cast<const __m256i*>(weights + 32 * b);
      __m256i m0 = _mm256_madd_epi16(x01, _mm256_loadu_si256(wb));
      __m256i m1 = _mm256_madd_epi16(x23, _mm256_loadu_si256(wb + 1));
      if constexpr (R == Round::kPairFloor) {
        m0 = _mm256_srai_epi32(m0, 1);
        m1 = _mm256_srai_epi32(m1, 1);
      }
      __m256i sums = _mm256_hadd_epi32(m0, m1);
      if constexpr (R == Round::kNearest) sums = _mm256_add_epi32(sums, half);
      return _mm256_sra_epi32(sums, bits);
    };
    // Two blocks a step: one pack of both to words (0 1 4 5 8 9 12 13 | 2 3 6 7 10 11 14
    // 15), one clamp, one move of the word pairs into order, one store of 16 outputs.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    int b = 0;
    for (; b + 1 < blocks; b += 2) {
      const __m256i words = _mm256_min_epu16(_mm256_packus_epi32(sumsOf(b), sumsOf(b + 1)), most);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * b),
                          _mm256_permutevar8x32_epi32(words, order));
    }
    if (b < blocks) {
      const __m256i sums = _mm256_permute4x64_epi64(sumsOf(b), 0xD8);
      const __m256i words =
          _mm256_permute4x64_epi64(_mm256_min_epu16(_mm256_packus_epi32(sums, sums), most), 0xD8);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * b), _mm256_castsi256_si128(words));
    }
    scalarTail<R>(rowBuffer + pad, plan, 8 * blocks, shift, top, out);
  }
}
#endif

template <Round R, typename In, typename Out>
void horizontalPass(const In* src, int rows, const AxisPlan& plan, EdgeMode edges, int shift,
                    int32_t top, Out* dst, In* turned, Out* filtered, const In* zeros) {
#if defined(__AVX2__)
  if constexpr (sizeof(In) == 1 && sizeof(Out) == 1 && R != Round::kKeep) {
    if constexpr (R != Round::kPairFloor) {
      if (shift == 8 &&
          horizontalShuffleBytesAvx2<R>(src, rows, plan, edges, dst, turned, filtered)) {
        return;
      }
    }
    if (horizontalShuffleAvx2<R>(src, rows, plan, edges, shift, dst, turned, filtered)) return;
  }
  if constexpr (sizeof(In) == 2 && sizeof(Out) == 2 && R != Round::kKeep) {
    if (top <= 32767) {
      horizontalWordsAvx2<R>(src, rows, plan, edges, shift, top, dst, turned,
                             reinterpret_cast<uint8_t*>(filtered));
      return;
    }
  }
#endif
  for (int y0 = 0; y0 < rows; y0 += kHorizontalStrip) {
    const int strip = rows - y0 < kHorizontalStrip ? rows - y0 : kHorizontalStrip;
    transpose(src + static_cast<std::size_t>(y0) * static_cast<std::size_t>(plan.in), plan.in,
              strip, turned);
    verticalPass<R>(turned, strip, plan, edges, shift, top, filtered, zeros);
    transpose(filtered, strip, plan.out,
              dst + static_cast<std::size_t>(y0) * static_cast<std::size_t>(plan.out));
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

template <typename In, typename Out>
void horizontal(const In* src, int rows, const AxisPlan& plan, EdgeMode edges, Round round,
                int shift, int32_t top, Out* dst, In* turned, Out* filtered, const In* zeros) {
  withRounding<In, Out>(round, [&]<Round R>() {
    horizontalPass<R, In, Out>(src, rows, plan, edges, shift, top, dst, turned, filtered, zeros);
  });
}

template <typename In, typename Out>
void vertical(const In* src, int width, const AxisPlan& plan, EdgeMode edges, Round round,
              int shift, int32_t top, Out* dst, const In* zeros) {
  withRounding<In, Out>(round, [&]<Round R>() {
    verticalPass<R, In, Out>(src, width, plan, edges, shift, top, dst, zeros);
  });
}

}  // namespace swlut::SWLUT_PASSES
