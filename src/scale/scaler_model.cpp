/*
 * Resamples image planes with four weighted taps per output sample on each axis, in two passes
 * whose order, rounding and precision the model sets. An axis is first turned into a plan, four
 * input indices and four weights per output sample, and kept in a workspace so that later bands
 * reuse it. The passes then run over a band of output rows, through the vector or the portable
 * build, with an intermediate buffer between them. Whole-plane calls size and share the workspaces
 * before the bands start, because a band writes to the workspace of its worker. The build switch
 * and the band runner are unsynchronised globals, to be set while no scaling runs.
 */
#include "scale/scaler_model.h"

#include <algorithm>

// Both builds of the passes, declared only: they are instantiated in
// scale_passes_portable.cpp and scale_passes_vector.cpp, each with its own flags.
#define SWLUT_PASSES portable_passes
#include "scale/scale_passes_api.h"
#undef SWLUT_PASSES
// The header has no include guard, so this second inclusion declares the same templates again in
// another namespace. Its two Round enumerations are therefore distinct types with equal values,
// which the casts further down rely on.
#define SWLUT_PASSES vector_passes
#include "scale/scale_passes_api.h"
#undef SWLUT_PASSES

namespace swlut {

namespace {

// The vector build runs only where the processor can run it.
bool vectorUnitPresent() {
#if defined(SWLUT_VECTOR_NEEDS_AVX2)
  return __builtin_cpu_supports("avx2");
#else
  return true;
#endif
}

// Read at every pass without synchronisation, so it must not change while another thread is
// scaling.
bool useVector = vectorUnitPresent();

// Being 64-bit, it also keeps the products in the position formulas 64 bits wide.
constexpr int64_t kFractionOne = 65536;

// C++ division truncates toward zero, so a quotient with a remainder and operands of opposite sign
// is lowered by one: -3 / 2 gives -1 and becomes -2. Positions left of the first sample need this,
// or their fraction would come out negative. b must not be zero.
int64_t floorDiv(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// P, the source position of output sample x in 1/65536 of an input sample.
int64_t sourcePosition(int64_t x, int64_t in, int64_t out, SourceMapping mapping) {
  // Going from 4 samples to 8, output 1 under kCorner lies at 1 * 4 * 65536 / 8 = 32768, half a
  // sample in. Output 0 under kCentre lies at (4 - 8) * 65536 / 16 = -16384, a quarter sample
  // before the first input, so negative results are normal.
  switch (mapping) {
    case SourceMapping::kCorner:
      return floorDiv(x * in * kFractionOne, out);
    case SourceMapping::kEnd:
      // A single output has no span to divide by, since out - 1 is 0; it takes the middle of the
      // input instead. For in = 4 that is 3 * 65536 / 2 = 98304, or sample 1.5.
      if (out == 1) return floorDiv((in - 1) * kFractionOne, 2);
      return floorDiv(x * (in - 1) * kFractionOne, out - 1);
    case SourceMapping::kCentre:
      break;
  }
  return floorDiv(((2 * x + 1) * in - out) * kFractionOne, 2 * out);
}

// The result is in the portable build's enumeration, which the code here uses throughout;
// runHorizontal and runVertical cast it for the vector build. kKeep is never returned, as callers
// choose it themselves for a full-precision first pass.
portable_passes::Round roundOf(Rounding rounding) {
  switch (rounding) {
    case Rounding::kFloor:
      return portable_passes::Round::kFloor;
    case Rounding::kPairFloor:
      return portable_passes::Round::kPairFloor;
    case Rounding::kNearest:
      break;
  }
  return portable_passes::Round::kNearest;
}

// A buffer of `count` samples of type T out of the workspace's slot `k`.
template <typename T>
T* scratch(ScaleWorkspace& own, int k, std::size_t count) {
  // A workspace may borrow another's buffers through buffersOf while its plans stay its own. Two
  // workspaces that share buffers this way must not scale at the same time.
  ScaleWorkspace& w = own.buffersOf != nullptr ? *own.buffersOf : own;
  // The vector is picked by sample size as well as by slot, so one slot number can serve an 8-bit
  // and a 32-bit buffer at once without overlap.
  auto& buffer = [&]() -> std::vector<T>& {
    if constexpr (sizeof(T) == 1) {
      return w.bytes[k];
    } else if constexpr (sizeof(T) == 2) {
      return w.halves[k];
    } else {
      return w.words[k];
    }
  }();
  // Buffers only grow, and old contents are not cleared, so a caller must write before it reads.
  // Growing can move the storage, which invalidates earlier pointers to the same slot and sample
  // size.
  if (buffer.size() < count) buffer.resize(count);
  return buffer.data();
}

// The passes as the model chooses them: the vector build unless it is turned off.
template <typename In, typename Out>
void runHorizontal(const In* src, int rows, const AxisPlan& plan, EdgeMode edges,
                   portable_passes::Round round, int shift, int32_t top, Out* dst,
                   ScaleWorkspace& w) {
  constexpr auto kStrip = static_cast<std::size_t>(portable_passes::kHorizontalStrip);
  // Slots 1 and 2 are used here because slot 0 holds the intermediate of the two passes, which is
  // this pass's source or destination and may have the same sample type.
  In* turned = scratch<In>(w, 1, static_cast<std::size_t>(plan.in) * kStrip);
  Out* filtered = scratch<Out>(w, 2, static_cast<std::size_t>(plan.out) * kStrip);
  const std::vector<In> zeros(kStrip, In{0});
  if (useVector) {
    vector_passes::horizontal(src, rows, plan, edges, static_cast<vector_passes::Round>(round),
                              shift, top, dst, turned, filtered, zeros.data());
  } else {
    portable_passes::horizontal(src, rows, plan, edges, round, shift, top, dst, turned, filtered,
                                zeros.data());
  }
}

template <typename In, typename Out>
void runVertical(const In* src, int width, const AxisPlan& plan, EdgeMode edges,
                 portable_passes::Round round, int shift, int32_t top, Out* dst) {
  // One zero per column, so that a whole row of zeros can stand in for an input row outside the
  // plane.
  const std::vector<In> zeros(static_cast<std::size_t>(width), In{0});
  if (useVector) {
    vector_passes::vertical(src, width, plan, edges, static_cast<vector_passes::Round>(round),
                            shift, top, dst, zeros.data());
  } else {
    portable_passes::vertical(src, width, plan, edges, round, shift, top, dst, zeros.data());
  }
}

std::size_t area(int width, int height) {
  // Both factors are widened before multiplying: 50000 x 50000 is 2.5 billion samples, too many
  // for a 32-bit int.
  return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

// Rows [a, b) of a vertical plan, reading the same input rows as in the whole plan.
AxisPlan rowsOf(const AxisPlan& v, int a, int b) {
  // Each output row owns four consecutive entries in both arrays, so rows 2 to 5 (5 excluded) are
  // entries 8 to 20. The band keeps v.in, and its indices still count from the first row of the
  // whole input.
  const auto begin = static_cast<std::ptrdiff_t>(4 * static_cast<std::size_t>(a));
  const auto end = static_cast<std::ptrdiff_t>(4 * static_cast<std::size_t>(b));
  return {v.in, b - a, std::vector<int32_t>(v.index.begin() + begin, v.index.begin() + end),
          std::vector<int32_t>(v.weight.begin() + begin, v.weight.begin() + end)};
}

// The same band reading only the window of input rows it touches: `first` is the
// window's first row and the band's `in` its height. Indices are taken into the window
// as the edge rule reads them (clamped for replicate; outside stays outside, -1, for
// zero), so the band's rows come out as the whole plan's do.
void keepToWindow(AxisPlan& band, EdgeMode edges, int& first) {
  // The old height is saved because band.in is overwritten before the last loop, which still tests
  // indices against it.
  const int32_t in = band.in;
  int32_t low = in;
  int32_t high = -1;
  for (int32_t& i : band.index) {
    // Clamping before the window is measured makes the edge row part of it. With 10 input rows and
    // taps 8, 9, 10, 11, replicate gives 8, 9, 9, 9, so the window starts at 8, is 2 high, and the
    // taps become 0, 1, 1, 1. The zero rule gives 0, 1, -1, -1.
    if (edges == EdgeMode::kReplicate) i = std::clamp(i, 0, in - 1);
    if (i >= 0 && i < in) {
      low = std::min(low, i);
      high = std::max(high, i);
    }
  }
  // high stays -1 when no tap falls inside the input. The window is then empty, and every index
  // becomes -1.
  first = high < 0 ? 0 : low;
  band.in = high < 0 ? 0 : high - low + 1;
  // Outside taps must become -1 and not merely be shifted: with first = 8, an index of -1 left to
  // the subtraction would be -9, but one of 10 would be 2 and could pass for a row of a taller
  // window.
  for (int32_t& i : band.index) i = i >= 0 && i < in ? i - first : -1;
}

// Horizontal first for output rows [a, b): only the window of input rows the band's
// vertical taps read is filtered across; `rowsAt(first, count)` gives those rows, one
// after another.
template <typename Mid, typename T, typename RowsAt>
void horizontalFirst(const RowsAt& rowsAt, const AxisPlan& h, const AxisPlan& v,
                     const ScalerModel& model, int32_t top, ScaleWorkspace& w, int width, T* rows,
                     int a, int b) {
  const bool full = model.precision == Precision::kFull;
  const auto first = full ? portable_passes::Round::kKeep : roundOf(model.rounding);
  int firstRow = 0;
  AxisPlan band = rowsOf(v, a, b);
  keepToWindow(band, model.edges, firstRow);
  // At least one sample is asked for, so mid points at real storage even when the window is empty.
  Mid* mid = scratch<Mid>(w, 0, std::max<std::size_t>(1, area(width, band.in)));
  // rowsAt is not called for an empty window; the horizontal pass then gets a null source and zero
  // rows.
  const T* in = band.in > 0 ? rowsAt(firstRow, band.in) : nullptr;
  runHorizontal(in, band.in, h, model.edges, first, 8, top, mid, w);
  // At full precision the first pass leaves its sums unshifted, so this one removes both scalings
  // together, 16 bits in place of 8 and 8. With weights adding up to 256, a sample of 100 becomes
  // 25600, then 6553600, and shifting by 16 gives 100 again.
  runVertical(static_cast<const Mid*>(mid), width, band, model.edges, roundOf(model.rounding),
              full ? 16 : 8, top, rows);
}

// Both passes in the model's order for output rows [a, b), the intermediate kept as
// `Mid`: 8-bit samples rounded by the first pass, or its whole sums. Horizontal first,
// only the input rows the band's vertical taps read are filtered; vertical first, the
// band's rows are filtered down, then across.
// `rows` takes the band's rows of `width` samples one after another.
template <typename Mid, typename T>
void twoPasses(const BasicPlane<T>& input, const AxisPlan& h, const AxisPlan& v,
               const ScalerModel& model, int32_t top, ScaleWorkspace& w, int width, T* rows, int a,
               int b) {
  const bool full = model.precision == Precision::kFull;
  const auto first = full ? portable_passes::Round::kKeep : roundOf(model.rounding);
  const auto second = roundOf(model.rounding);
  const int secondShift = full ? 16 : 8;
  if (model.order == PassOrder::kHorizontalFirst) {
    // The plane stores its rows one after another, so a pointer to the window's first row is
    // enough and the count is ignored.
    horizontalFirst<Mid>(
        [&input](int firstRow, int) { return input.samples.data() + area(input.width, firstRow); },
        h, v, model, top, w, width, rows, a, b);
  } else {
    // No window is needed in this order: the vertical pass reads the whole input plane through the
    // band's original indices, and only b - a rows of the input's width reach the intermediate.
    const AxisPlan band = rowsOf(v, a, b);
    Mid* mid = scratch<Mid>(w, 0, std::max<std::size_t>(1, area(input.width, b - a)));
    runVertical(input.samples.data(), input.width, band, model.edges, first, 8, top, mid);
    runHorizontal(static_cast<const Mid*>(mid), b - a, h, model.edges, second, secondShift, top,
                  rows, w);
  }
}

}  // namespace

namespace {

// Rule 2 from a source position P.
SourcePoint pointAt(int64_t position, PhaseCount phases) {
  SourcePoint point;
  // Flooring leaves a fraction of 0 to 65535 for negative positions too, so q is always 0 to 255.
  // Position -16384 gives sample -1 and a fraction of 49152, hence q = 192.
  point.sample = floorDiv(position, kFractionOne);
  point.q = static_cast<int>((position - point.sample * kFractionOne) / 256);
  point.mirrored = point.q > 128;
  // Past the midpoint the distance is measured from the next sample instead, so q = 192 becomes
  // phase 64, mirrored. A q of 128 or less is kept but capped at the last phase the table holds.
  point.phase = point.mirrored ? 256 - point.q : std::min(point.q, kPhases - 1);
  // Clearing the low bit leaves the even phases only, so 127 becomes 126.
  if (phases == PhaseCount::k64) point.phase &= ~1;
  return point;
}

}  // namespace

// in and out are widened to 64 bits on the way into sourcePosition. out must be positive, as it is
// a divisor there.
SourcePoint sourcePoint(int64_t x, int in, int out, SourceMapping mapping, PhaseCount phases) {
  return pointAt(sourcePosition(x, in, out, mapping), phases);
}

namespace {

// Rule 1 for output sample x, or rule 7's position where a chroma axis is subsampled.
SourcePoint pointOf(int64_t x, const ChromaAxis& axis, int in, int out, const ScalerModel& model,
                    PhaseCount phases) {
  // Only the centre mapping takes siting into account; under the others a subsampled axis is
  // mapped by its own sizes, in and out.
  if (axis.subsampling == 1 || model.mapping != SourceMapping::kCentre) {
    return sourcePoint(x, in, out, model.mapping, phases);
  }
  const int64_t s = axis.subsampling;
  const int64_t twoSigma = axis.cosited ? 0 : s - 1;
  // The scale comes from the luma sizes, not from the rounded-up chroma sizes. For s = 2, luma 8
  // to 16 and x = 0, a sample that is not cosited has twoSigma = 1 and lands at -16384, a quarter
  // sample before the first; a cosited one lands at -8192, an eighth.
  const int64_t position = floorDiv(
      ((2 * s * x + 1 + twoSigma) * axis.lumaIn - (1 + twoSigma) * axis.lumaOut) * kFractionOne,
      2 * s * axis.lumaOut);
  return pointAt(position, phases);
}

AxisPlan planOf(int in, int out, const ChromaAxis& axis, const ScalerTable& table,
                const ScalerModel& model) {
  // The stride of four entries per output sample is also written out in rowsOf, and must stay
  // equal to kTaps.
  AxisPlan plan{in, out, std::vector<int32_t>(4 * static_cast<std::size_t>(out)),
                std::vector<int32_t>(4 * static_cast<std::size_t>(out))};
  for (int x = 0; x < out; ++x) {
    const SourcePoint s = pointOf(x, axis, in, out, model, table.phases);
    const auto i = static_cast<int32_t>(s.sample);
    // Indices may fall below 0 or beyond in - 1 here; the edge rule deals with them later, so a
    // plan does not depend on the edge mode.
    const int32_t direct[kTaps] = {i + 2, i + 1, i, i - 1};
    // Mirroring swaps the sides, so that the same weights serve both halves of the interval. Tap 2
    // reads sample i in the direct order and i + 1 in the reversed one, the sample from which the
    // mirrored phase is measured.
    const int32_t reversed[kTaps] = {i - 1, i, i + 1, i + 2};
    for (int t = 0; t < kTaps; ++t) {
      const std::size_t k = 4 * static_cast<std::size_t>(x) + static_cast<std::size_t>(t);
      plan.index[k] = s.mirrored ? reversed[t] : direct[t];
      plan.weight[k] = table.weights[coefIndex(t, s.phase)];
    }
  }
  return plan;
}

// Divides by any s, not just 2, and rounds up: 5 luma samples at s = 2 have 3 chroma samples.
int ceilHalf(int n, int s) { return s == 1 ? n : (n + s - 1) / s; }

}  // namespace

AxisPlan planAxis(int in, int out, const ScalerTable& table, const ScalerModel& model) {
  return planOf(in, out, ChromaAxis{}, table, model);
}

namespace {

// The plan of an axis from the workspace's slot `k` when it was made from the same
// axis, mapping and table, else made now and kept there: the bands and frames of a run
// plan each axis once.
const AxisPlan& cachedPlan(ScaleWorkspace& workspace, int k, const ChromaAxis& axis,
                           const ScalerTable& table, const ScalerModel& model) {
  ScaleWorkspace::CachedPlan& c = workspace.plans[k];
  // The key holds everything planOf reads. Edge mode, rounding, precision and pass order are left
  // out because they do not change a plan; a new setting that does must be added here, or stale
  // plans would be reused.
  const bool same = c.plan && c.axis.subsampling == axis.subsampling &&
                    c.axis.cosited == axis.cosited && c.axis.lumaIn == axis.lumaIn &&
                    c.axis.lumaOut == axis.lumaOut && c.mapping == model.mapping &&
                    c.table.phases == table.phases && c.table.weights == table.weights;
  if (!same) {
    // Replacing the slot drops only this workspace's share of the old plan, so others that hold it
    // are unaffected. A reference returned earlier for this slot is no longer backed by it.
    c = {axis, model.mapping, table,
         std::make_shared<const AxisPlan>(planChromaAxis(axis, table, model))};
  }
  return *c.plan;
}

}  // namespace

AxisPlan planChromaAxis(const ChromaAxis& axis, const ScalerTable& table,
                        const ScalerModel& model) {
  // The plan's sizes come from the axis, not from a plane, so a plane scaled with it must have
  // exactly these rounded-up sizes.
  return planOf(ceilHalf(axis.lumaIn, axis.subsampling), ceilHalf(axis.lumaOut, axis.subsampling),
                axis, table, model);
}

void scalePlaneRows(const Plane& input, const ScalerTable& horizontalTable,
                    const ScalerTable& verticalTable, const ScalerModel& model,
                    ScaleWorkspace& workspace, Plane& output, int rowBegin, int rowEnd) {
  // An empty band returns before any plan is made or pointer formed.
  if (rowBegin >= rowEnd) return;
  const AxisPlan& h = cachedPlan(workspace, 0, ChromaAxis{1, false, input.width, output.width},
                                 horizontalTable, model);
  const AxisPlan& v = cachedPlan(workspace, 1, ChromaAxis{1, false, input.height, output.height},
                                 verticalTable, model);
  // output.samples must already have its full size, since bands write straight into it and do not
  // resize it.
  uint8_t* rows = output.samples.data() + area(output.width, rowBegin);
  if (model.precision == Precision::kFull) {
    twoPasses<int32_t>(input, h, v, model, 255, workspace, output.width, rows, rowBegin, rowEnd);
  } else {
    twoPasses<uint8_t>(input, h, v, model, 255, workspace, output.width, rows, rowBegin, rowEnd);
  }
}

namespace {

// A plane's axis: the siting's where it is subsampled, else the plain one of its sizes.
ChromaAxis axisOf(const ChromaAxis& axis, int in, int out) {
  // For a subsampled axis the plane's own sizes are ignored, and the luma sizes in the siting
  // decide.
  if (axis.subsampling != 1) return axis;
  return ChromaAxis{1, false, in, out};
}

}  // namespace

template <typename T>
void sharePlans(const BasicPlane<T>& input, int width, int height,
                const ScalerTable& horizontalTable, const ScalerTable& verticalTable,
                const ScalerModel& model, const ChromaSiting& siting,
                std::vector<ScaleWorkspace>& workspaces) {
  if (workspaces.empty()) return;
  ScaleWorkspace& first = workspaces[0];
  // Only the first workspace plans. The others take shares of its two plans, so each band's own
  // cachedPlan lookup finds a match instead of planning again.
  cachedPlan(first, 0, axisOf(siting.horizontal, input.width, width), horizontalTable, model);
  cachedPlan(first, 1, axisOf(siting.vertical, input.height, height), verticalTable, model);
  for (std::size_t w = 1; w < workspaces.size(); ++w) {
    for (int k = 0; k < 2; ++k) {
      // Comparing pointers skips copying the key and its table when a workspace already holds the
      // same plan, as it does from the second frame of a run on.
      if (workspaces[w].plans[k].plan != first.plans[k].plan) {
        workspaces[w].plans[k] = first.plans[k];
      }
    }
  }
}

// The template bodies are in this .cpp, so callers elsewhere can link only against the sample
// types instantiated explicitly here and below.
template void sharePlans(const BasicPlane<uint8_t>&, int, int, const ScalerTable&,
                         const ScalerTable&, const ScalerModel&, const ChromaSiting&,
                         std::vector<ScaleWorkspace>&);
template void sharePlans(const BasicPlane<uint16_t>&, int, int, const ScalerTable&,
                         const ScalerTable&, const ScalerModel&, const ChromaSiting&,
                         std::vector<ScaleWorkspace>&);

template <typename T>
void scalePlaneRowsTo(const BasicPlane<T>& input, int width, int height,
                      const ScalerTable& horizontalTable, const ScalerTable& verticalTable,
                      const ScalerModel& model, int depth, const ChromaSiting& siting,
                      ScaleWorkspace& workspace, T* rows, int rowBegin, int rowEnd) {
  if (rowBegin >= rowEnd) return;
  const AxisPlan& h = cachedPlan(workspace, 0, axisOf(siting.horizontal, input.width, width),
                                 horizontalTable, model);
  const AxisPlan& v =
      cachedPlan(workspace, 1, axisOf(siting.vertical, input.height, height), verticalTable, model);
  // The largest sample value of the depth: 255 for 8 bits, 1023 for 10. The depth must be below 32
  // for the shift to be defined.
  const auto top = static_cast<int32_t>((uint32_t{1} << depth) - 1);
  if (model.precision == Precision::kFull) {
    twoPasses<int32_t>(input, h, v, model, top, workspace, width, rows, rowBegin, rowEnd);
  } else {
    // With T as the intermediate type, the first pass is already rounded to sample precision
    // before the second reads it.
    twoPasses<T>(input, h, v, model, top, workspace, width, rows, rowBegin, rowEnd);
  }
}

template <typename T>
void scalePlaneRows(const BasicPlane<T>& input, const ScalerTable& horizontalTable,
                    const ScalerTable& verticalTable, const ScalerModel& model, int depth,
                    const ChromaSiting& siting, ScaleWorkspace& workspace, BasicPlane<T>& output,
                    int rowBegin, int rowEnd) {
  scalePlaneRowsTo(input, output.width, output.height, horizontalTable, verticalTable, model, depth,
                   siting, workspace, output.samples.data() + area(output.width, rowBegin),
                   rowBegin, rowEnd);
}

template <typename T>
BasicPlane<T> scalePlane(const BasicPlane<T>& input, int width, int height,
                         const ScalerTable& horizontalTable, const ScalerTable& verticalTable,
                         const ScalerModel& model, int depth, const ChromaSiting& siting,
                         std::vector<ScaleWorkspace>& workspaces) {
  BasicPlane<T> output{width, height, std::vector<T>(area(width, height))};
  // Worker numbers index this vector, so it needs one entry per worker. It is never shrunk, which
  // keeps the caller's buffers and plans for the next frame.
  if (workspaces.size() < static_cast<std::size_t>(rowBandWorkers())) {
    workspaces.resize(static_cast<std::size_t>(rowBandWorkers()));
  }
  // Must come before the bands, because it writes to every workspace while a band expects to have
  // its own to itself.
  sharePlans(input, width, height, horizontalTable, verticalTable, model, siting, workspaces);
  // Bands cover separate output rows, so they can write to one plane together. Calls that overlap
  // in time must carry different worker numbers, or they would share scratch buffers.
  inRowBands(height, [&](int begin, int end, int worker) {
    scalePlaneRows(input, horizontalTable, verticalTable, model, depth, siting,
                   workspaces[static_cast<std::size_t>(worker)], output, begin, end);
  });
  return output;
}

template <typename T>
BasicPlane<int32_t> firstPass(const BasicPlane<T>& input, int width, int height,
                              const ScalerTable& horizontalTable, const ScalerTable& verticalTable,
                              const ScalerModel& model, int depth, const ChromaSiting& siting) {
  auto axisOf = [](const ChromaAxis& axis, int in, int out) {
    return axis.subsampling != 1 ? axis : ChromaAxis{1, false, in, out};
  };
  const AxisPlan h =
      planChromaAxis(axisOf(siting.horizontal, input.width, width), horizontalTable, model);
  const AxisPlan v =
      planChromaAxis(axisOf(siting.vertical, input.height, height), verticalTable, model);
  const bool full = model.precision == Precision::kFull;
  const auto round = full ? portable_passes::Round::kKeep : roundOf(model.rounding);
  const auto top = static_cast<int32_t>((uint32_t{1} << depth) - 1);
  const bool across = model.order == PassOrder::kHorizontalFirst;
  // Only one axis has its final size after the first pass: 4 x 4 going to 8 x 8 gives 8 wide and 4
  // high when horizontal is first, else 4 wide and 8 high.
  BasicPlane<int32_t> mid{across ? width : input.width, across ? input.height : height, {}};
  mid.samples.resize(area(mid.width, mid.height));
  ScaleWorkspace w;
  // Rounded results pass through a buffer of type T, so they get the same rounding and limits as
  // in real scaling, and are widened to 32 bits at the end. Full-precision sums go straight into
  // mid, and this buffer stays empty.
  std::vector<T> samples(full ? 0 : mid.samples.size());
  if (across) {
    if (full) {
      runHorizontal(input.samples.data(), input.height, h, model.edges, round, 8, top,
                    mid.samples.data(), w);
    } else {
      runHorizontal(input.samples.data(), input.height, h, model.edges, round, 8, top,
                    samples.data(), w);
    }
  } else if (full) {
    runVertical(input.samples.data(), input.width, v, model.edges, round, 8, top,
                mid.samples.data());
  } else {
    runVertical(input.samples.data(), input.width, v, model.edges, round, 8, top, samples.data());
  }
  if (!full) std::copy(samples.begin(), samples.end(), mid.samples.begin());
  return mid;
}

template BasicPlane<int32_t> firstPass(const Plane&, int, int, const ScalerTable&,
                                       const ScalerTable&, const ScalerModel&, int,
                                       const ChromaSiting&);
template BasicPlane<int32_t> firstPass(const Plane16&, int, int, const ScalerTable&,
                                       const ScalerTable&, const ScalerModel&, int,
                                       const ChromaSiting&);

template void scalePlaneRows(const Plane&, const ScalerTable&, const ScalerTable&,
                             const ScalerModel&, int, const ChromaSiting&, ScaleWorkspace&, Plane&,
                             int, int);
template void scalePlaneRows(const Plane16&, const ScalerTable&, const ScalerTable&,
                             const ScalerModel&, int, const ChromaSiting&, ScaleWorkspace&,
                             Plane16&, int, int);
template <typename T>
void scaleRowsFrom(int inWidth, int inHeight, const InputRows<T>& inputRows, int width, int height,
                   const ScalerTable& horizontalTable, const ScalerTable& verticalTable,
                   const ScalerModel& model, int depth, const ChromaSiting& siting,
                   ScaleWorkspace& workspace, T* rows, int rowBegin, int rowEnd) {
  if (rowBegin >= rowEnd) return;
  const AxisPlan& h =
      cachedPlan(workspace, 0, axisOf(siting.horizontal, inWidth, width), horizontalTable, model);
  const AxisPlan& v =
      cachedPlan(workspace, 1, axisOf(siting.vertical, inHeight, height), verticalTable, model);
  const auto top = static_cast<int32_t>((uint32_t{1} << depth) - 1);
  if (model.precision == Precision::kFull) {
    // Horizontal goes first whatever model.order says. The input is asked for once per band, as
    // one run of consecutive rows, and not at all when the band's taps all fall outside it.
    horizontalFirst<int32_t>(inputRows, h, v, model, top, workspace, width, rows, rowBegin, rowEnd);
  } else {
    horizontalFirst<T>(inputRows, h, v, model, top, workspace, width, rows, rowBegin, rowEnd);
  }
}

template void scaleRowsFrom(int, int, const InputRows<uint8_t>&, int, int, const ScalerTable&,
                            const ScalerTable&, const ScalerModel&, int, const ChromaSiting&,
                            ScaleWorkspace&, uint8_t*, int, int);
template void scaleRowsFrom(int, int, const InputRows<uint16_t>&, int, int, const ScalerTable&,
                            const ScalerTable&, const ScalerModel&, int, const ChromaSiting&,
                            ScaleWorkspace&, uint16_t*, int, int);
template void scalePlaneRowsTo(const Plane&, int, int, const ScalerTable&, const ScalerTable&,
                               const ScalerModel&, int, const ChromaSiting&, ScaleWorkspace&,
                               uint8_t*, int, int);
template void scalePlaneRowsTo(const Plane16&, int, int, const ScalerTable&, const ScalerTable&,
                               const ScalerModel&, int, const ChromaSiting&, ScaleWorkspace&,
                               uint16_t*, int, int);
template Plane scalePlane(const Plane&, int, int, const ScalerTable&, const ScalerTable&,
                          const ScalerModel&, int, const ChromaSiting&,
                          std::vector<ScaleWorkspace>&);
template Plane16 scalePlane(const Plane16&, int, int, const ScalerTable&, const ScalerTable&,
                            const ScalerModel&, int, const ChromaSiting&,
                            std::vector<ScaleWorkspace>&);

void scalePlaneInto(const Plane& input, const ScalerTable& horizontalTable,
                    const ScalerTable& verticalTable, const ScalerModel& model,
                    ScaleWorkspace& workspace, Plane& output) {
  // The caller sets output.width and output.height beforehand. Reusing the same plane for the next
  // frame avoids a new allocation unless it has to grow.
  output.samples.resize(area(output.width, output.height));
  scalePlaneRows(input, horizontalTable, verticalTable, model, workspace, output, 0, output.height);
}

RowBands rowBands;

void setRowBands(RowBands bands) { rowBands = std::move(bands); }

// Without a runner there is one worker, whatever count was set; with one, a count of zero or less
// is raised to 1.
int rowBandWorkers() { return rowBands.run ? std::max(1, rowBands.workers) : 1; }

void inRowBands(int rows, const std::function<void(int begin, int end, int worker)>& work) {
  // A single worker means a direct call on the caller's thread, even if a runner is set. work is
  // called for zero rows too, which the row scalers handle by returning early.
  if (rowBandWorkers() == 1) {
    work(0, rows, 0);
  } else {
    rowBands.run(rows, work);
  }
}

Plane scalePlane(const Plane& input, int width, int height, const ScalerTable& horizontalTable,
                 const ScalerTable& verticalTable, const ScalerModel& model) {
  // These workspaces end with the call, so every call plans both axes again; the overload that
  // takes workspaces keeps plans and buffers between frames.
  std::vector<ScaleWorkspace> workspaces;
  return scalePlane(input, width, height, horizontalTable, verticalTable, model, workspaces);
}

Plane scalePlane(const Plane& input, int width, int height, const ScalerTable& horizontalTable,
                 const ScalerTable& verticalTable, const ScalerModel& model,
                 std::vector<ScaleWorkspace>& workspaces) {
  Plane output{width, height, std::vector<uint8_t>(area(width, height))};
  if (workspaces.size() < static_cast<std::size_t>(rowBandWorkers())) {
    workspaces.resize(static_cast<std::size_t>(rowBandWorkers()));
  }
  // The shared plans are found again only if the axes here equal those scalePlaneRows builds:
  // subsampling 1, not cosited, and the plane's own sizes.
  sharePlans(input, width, height, horizontalTable, verticalTable, model, ChromaSiting{},
             workspaces);
  inRowBands(height, [&](int begin, int end, int worker) {
    scalePlaneRows(input, horizontalTable, verticalTable, model,
                   workspaces[static_cast<std::size_t>(worker)], output, begin, end);
  });
  return output;
}

std::vector<int32_t> scaleRowWide(const std::vector<int32_t>& row, const AxisPlan& plan,
                                  const ScalerModel& model) {
  std::vector<int32_t> result(static_cast<std::size_t>(plan.out));
  ScaleWorkspace workspace;
  // The limit of 0 has no effect, since clamping to top applies to 16-bit outputs and these are
  // 32-bit. The result can therefore be negative or exceed any sample depth. row must hold plan.in
  // values.
  runHorizontal(row.data(), 1, plan, model.edges, roundOf(model.rounding), 8, 0, result.data(),
                workspace);
  return result;
}

std::vector<int32_t> scaleRowWide(const std::vector<int32_t>& row, int out,
                                  const ScalerTable& table, const ScalerModel& model) {
  return scaleRowWide(row, planAxis(static_cast<int>(row.size()), out, table, model), model);
}

// Enabling is only a request: on a processor without the needed unit the portable build stays in
// use.
void setVectorPassesEnabled(bool enabled) { useVector = enabled && vectorUnitPresent(); }

}  // namespace swlut
