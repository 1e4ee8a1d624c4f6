#include "scale/scaler_model.h"

#include <algorithm>

// Both builds of the passes declare the same templates, each in its own namespace;
// they are instantiated in scale_passes_portable.cpp and scale_passes_vector.cpp.
#define SWLUT_PASSES portable_passes
#include "scale/scale_passes.h"
#undef SWLUT_PASSES
#define SWLUT_PASSES vector_passes
#include "scale/scale_passes.h"
#undef SWLUT_PASSES

namespace swlut {

namespace {

bool useVector = true;

constexpr int64_t kFractionOne = 65536;

int64_t floorDiv(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// P, the source position of output sample x in 1/65536 of an input sample.
int64_t sourcePosition(int64_t x, int64_t in, int64_t out, SourceMapping mapping) {
  switch (mapping) {
    case SourceMapping::kCorner:
      return floorDiv(x * in * kFractionOne, out);
    case SourceMapping::kEnd:
      if (out == 1) return floorDiv((in - 1) * kFractionOne, 2);
      return floorDiv(x * (in - 1) * kFractionOne, out - 1);
    case SourceMapping::kCentre:
      break;
  }
  return floorDiv(((2 * x + 1) * in - out) * kFractionOne, 2 * out);
}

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

// The passes as the model chooses them: the vector build unless it is turned off.
template <typename In, typename Out>
void runHorizontal(const In* src, int rows, const AxisPlan& plan, EdgeMode edges,
                   portable_passes::Round round, int shift, Out* dst) {
  if (useVector) {
    vector_passes::horizontal(src, rows, plan, edges, static_cast<vector_passes::Round>(round),
                              shift, dst);
  } else {
    portable_passes::horizontal(src, rows, plan, edges, round, shift, dst);
  }
}

template <typename In, typename Out>
void runVertical(const In* src, int width, const AxisPlan& plan, EdgeMode edges,
                 portable_passes::Round round, int shift, Out* dst) {
  if (useVector) {
    vector_passes::vertical(src, width, plan, edges, static_cast<vector_passes::Round>(round),
                            shift, dst);
  } else {
    portable_passes::vertical(src, width, plan, edges, round, shift, dst);
  }
}

std::size_t area(int width, int height) {
  return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

// Both passes in the model's order, the intermediate kept as `Mid`: 8-bit samples
// rounded by the first pass, or its whole sums.
template <typename Mid>
Plane twoPasses(const Plane& input, int width, int height, const AxisPlan& h, const AxisPlan& v,
                const ScalerModel& model) {
  const bool full = model.precision == Precision::kFull;
  const auto first = full ? portable_passes::Round::kKeep : roundOf(model.rounding);
  const int secondShift = full ? 16 : 8;
  Plane output{width, height, std::vector<uint8_t>(area(width, height))};
  if (model.order == PassOrder::kHorizontalFirst) {
    std::vector<Mid> mid(area(width, input.height));
    runHorizontal(input.samples.data(), input.height, h, model.edges, first, 8, mid.data());
    runVertical(mid.data(), width, v, model.edges, roundOf(model.rounding), secondShift,
                output.samples.data());
  } else {
    std::vector<Mid> mid(area(input.width, height));
    runVertical(input.samples.data(), input.width, v, model.edges, first, 8, mid.data());
    runHorizontal(mid.data(), height, h, model.edges, roundOf(model.rounding), secondShift,
                  output.samples.data());
  }
  return output;
}

}  // namespace

SourcePoint sourcePoint(int64_t x, int in, int out, SourceMapping mapping, PhaseCount phases) {
  const int64_t position = sourcePosition(x, in, out, mapping);
  SourcePoint point;
  point.sample = floorDiv(position, kFractionOne);
  point.q = static_cast<int>((position - point.sample * kFractionOne) / 256);
  point.mirrored = point.q > 128;
  point.phase = point.mirrored ? 256 - point.q : std::min(point.q, kPhases - 1);
  if (phases == PhaseCount::k64) point.phase &= ~1;
  return point;
}

AxisPlan planAxis(int in, int out, const ScalerTable& table, const ScalerModel& model) {
  AxisPlan plan{in, out, std::vector<int32_t>(4 * static_cast<std::size_t>(out)),
                std::vector<int32_t>(4 * static_cast<std::size_t>(out))};
  for (int x = 0; x < out; ++x) {
    const SourcePoint s = sourcePoint(x, in, out, model.mapping, table.phases);
    const auto i = static_cast<int32_t>(s.sample);
    const int32_t direct[kTaps] = {i + 2, i + 1, i, i - 1};
    const int32_t reversed[kTaps] = {i - 1, i, i + 1, i + 2};
    for (int t = 0; t < kTaps; ++t) {
      const std::size_t k = 4 * static_cast<std::size_t>(x) + static_cast<std::size_t>(t);
      plan.index[k] = s.mirrored ? reversed[t] : direct[t];
      plan.weight[k] = table.weights[coefIndex(t, s.phase)];
    }
  }
  return plan;
}

Plane scalePlane(const Plane& input, int width, int height, const ScalerTable& horizontalTable,
                 const ScalerTable& verticalTable, const ScalerModel& model) {
  const AxisPlan h = planAxis(input.width, width, horizontalTable, model);
  const AxisPlan v = planAxis(input.height, height, verticalTable, model);
  if (model.precision == Precision::kFull)
    return twoPasses<int32_t>(input, width, height, h, v, model);
  return twoPasses<uint8_t>(input, width, height, h, v, model);
}

std::vector<int32_t> scaleRowWide(const std::vector<int32_t>& row, int out,
                                  const ScalerTable& table, const ScalerModel& model) {
  const AxisPlan plan = planAxis(static_cast<int>(row.size()), out, table, model);
  std::vector<int32_t> result(static_cast<std::size_t>(out));
  runHorizontal(row.data(), 1, plan, model.edges, roundOf(model.rounding), 8, result.data());
  return result;
}

void setVectorPassesEnabled(bool enabled) { useVector = enabled; }
bool vectorPassesEnabled() { return useVector; }

}  // namespace swlut
