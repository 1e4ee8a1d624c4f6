// A model of the separable 4-tap polyphase scaler that a SW LUT is loaded into: the
// arithmetic the hardware does, written down so that a table can be previewed and
// measured on pictures before it is loaded. Pure computation on planes of samples of a
// depth d of 8 to 16 bits: image files and threads belong to the programs.
//
// The rules, for an axis of `in` input and `out` output samples:
//
// 1. Source position. Output sample x sits at X input samples, in 16 fractional bits
//    computed exactly in 64-bit integers:
//      centre (default): X = (x + 1/2) in/out - 1/2,  P = floor(((2x + 1) in - out) 65536 / (2
//      out)) corner:           X = x in/out,                P = floor(x in 65536 / out) end: X = x
//      (in - 1)/(out - 1),    P = floor(x (in - 1) 65536 / (out - 1)),
//                        and (in - 1)/2 when out is 1
//    with floor towards minus infinity. The integer sample is i = floor(P / 65536), the
//    sub-sample position q = floor((P mod 65536) / 256) in 0..255, the mod taken
//    towards minus infinity too: the top 8 bits of the fraction, truncated.
// 2. Phase and taps. A table's phase p places the output point p/256 of a tap spacing
//    from tap 2 towards tap 1 and covers half a spacing (p = 0..127); the other half
//    is the same phase with the taps reversed:
//      q = 0..128:   p = min(q, 127); taps 0, 1, 2, 3 take samples i+2, i+1, i, i-1
//      q = 129..255: p = 256 - q;     taps 0, 1, 2, 3 take samples i-1, i, i+1, i+2
//    A 64-phase table holds the even phases only: p is then taken down to p & ~1, in
//    both halves.
// 3. Edges. A sample index outside the row or column is clamped to the nearest edge
//    sample (replicate, default), or reads as 0 (zero).
// 4. Arithmetic. acc = sum of w_t * sample_t in integers (w in 1/256);
//      nearest (default): out = (acc + 128) >> 8
//      floor:             out = acc >> 8
//      pair-floor:        out = (floor(A / 2) + floor(B / 2)) >> 7, A = w0 s0 + w1 s1,
//                         B = w2 s2 + w3 s3 (as some hardware adds the two tap pairs)
//    every shift arithmetic (a floor), then clamped to 0..2^d - 1 (0..255 at d = 8),
//    the hardware's clamp, whatever range the video uses.
// 5. Order and precision. The horizontal pass runs first over every input row with the
//    horizontal table and its output is kept as clamped samples of d bits; the vertical
//    pass then runs over every column of that. Switches: the vertical pass first; or
//    full precision, where the first pass keeps acc unrounded and unclamped and the
//    second pass rounds its sum (in 1/65536) once, by the same rule with shifts of 16
//    (nearest adds 32768; pair-floor halves each pair and shifts by 15).
// 6. Samples. Every channel (gray, gray+alpha, RGB, RGBA) goes through the same filter
//    independently, alpha included.
// 7. Chroma. A subsampled plane is scaled axis by axis with the luma's sizes `in` and
//    `out`, a subsampling s (2 on a subsampled axis, else 1) and a siting sigma, where
//    chroma sample k sits in luma samples: 0 when it is cosited with luma sample s k,
//    (s - 1)/2 when it is centred between. The plane has ceil(in/s) samples and its
//    output ceil(out/s); output sample j sits at output luma position s j + sigma,
//    which centre mapping takes back into the input's chroma samples:
//      P = floor(((2 s j + 1 + 2 sigma) in - (1 + 2 sigma) out) 65536 / (2 s out))
//    and rules 1 to 4 go on from P on the chroma plane. With s = 1 this is rule 1;
//    corner and end mapping scale a chroma plane as a picture of its own sizes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "coef/coef_table.h"
#include "lut/sw_lut.h"

namespace swlut {

enum class SourceMapping { kCentre, kCorner, kEnd };
enum class Rounding { kNearest, kFloor, kPairFloor };
enum class Precision { kEightBit, kFull };
enum class PassOrder { kHorizontalFirst, kVerticalFirst };
enum class EdgeMode { kReplicate, kZero };

struct ScalerModel {
  SourceMapping mapping = SourceMapping::kCentre;
  Rounding rounding = Rounding::kNearest;
  Precision precision = Precision::kEightBit;
  PassOrder order = PassOrder::kHorizontalFirst;
  EdgeMode edges = EdgeMode::kReplicate;
};

// The weights of a table as the scaler holds them: decoded, at their phases.
struct ScalerTable {
  PhaseCount phases = PhaseCount::k128;
  CoefTable weights{};
};

// Where output sample x of an axis reads: the integer sample and sub-sample position
// of rule 1, and the phase and tap order of rule 2.
struct SourcePoint {
  int64_t sample = 0;     // i
  int q = 0;              // 0..255
  int phase = 0;          // the table's phase, 0..127
  bool mirrored = false;  // q >= 129: taps 0..3 take i-1..i+2
};

SourcePoint sourcePoint(int64_t x, int in, int out, SourceMapping mapping, PhaseCount phases);

// One axis, worked out once: for every output sample the four input indices (already
// clamped, or -1 for a zero edge) and the weights that multiply them, in tap order.
struct AxisPlan {
  int in = 0;
  int out = 0;
  std::vector<int32_t> index;   // 4 per output sample
  std::vector<int32_t> weight;  // 4 per output sample
};

AxisPlan planAxis(int in, int out, const ScalerTable& table, const ScalerModel& model);

// Where the samples of a chroma axis sit (rule 7): subsampling 1 is a plane of the
// luma's own size (rule 1); 2 with the luma sizes of the axis, cosited or centred.
struct ChromaAxis {
  int subsampling = 1;
  bool cosited = false;
  int lumaIn = 0;
  int lumaOut = 0;
};

struct ChromaSiting {
  ChromaAxis horizontal;
  ChromaAxis vertical;
};

// The plan of a chroma axis: plan.in and plan.out are the chroma plane's sizes,
// ceil(lumaIn / s) and ceil(lumaOut / s).
AxisPlan planChromaAxis(const ChromaAxis& axis, const ScalerTable& table, const ScalerModel& model);

// One plane, rows one after another: 8-bit samples, or up to 16 bits of a depth d.
template <typename T>
struct BasicPlane {
  int width = 0;
  int height = 0;
  std::vector<T> samples;
  T at(int x, int y) const {
    return samples[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                   static_cast<std::size_t>(x)];
  }
};
using Plane = BasicPlane<uint8_t>;
using Plane16 = BasicPlane<uint16_t>;

// The model's sample depths.
inline constexpr int kMinDepth = 8;
inline constexpr int kMaxDepth = 16;

// A sample on a scale of 0..m (m = 2^a - 1, or a PNM maxval) at `depth` bits, rounded
// with halves up, exactly: floor((2 v (2^d - 1) + m) / (2 m)). From 16 bits to 8 it is
// (2 v + 257) / 514.
inline uint32_t convertSample(uint32_t v, uint32_t m, int depth) {
  const uint64_t top = (uint64_t{1} << depth) - 1;
  return static_cast<uint32_t>((2 * uint64_t{v} * top + m) / (2 * uint64_t{m}));
}

// Every sample of a plane so, in place; nothing to do when m is already 2^depth - 1.
inline void convertPlane(BasicPlane<uint16_t>& plane, uint32_t m, int depth) {
  if (m == (uint32_t{1} << depth) - 1) return;
  for (uint16_t& v : plane.samples) v = static_cast<uint16_t>(convertSample(v, m, depth));
}

// Scales a plane to width x height with one table per axis.
Plane scalePlane(const Plane& input, int width, int height, const ScalerTable& horizontal,
                 const ScalerTable& vertical, const ScalerModel& model);

// Buffers the passes reuse from one plane to the next, so that scaling a stream of
// pictures (a video, a page redrawn as a slider moves) allocates nothing once warm.
struct ScaleWorkspace {
  std::vector<uint8_t> bytes[3];
  std::vector<uint16_t> halves[3];
  std::vector<int32_t> words[3];
  // The last plans made for each axis, with what they were made from, so that the
  // bands and frames of a run plan each axis once. A plan is never changed once made,
  // so the workspaces of several workers may hold the same one (sharePlans).
  struct CachedPlan {
    ChromaAxis axis;
    SourceMapping mapping = SourceMapping::kCentre;
    ScalerTable table;
    std::shared_ptr<const AxisPlan> plan;
  };
  CachedPlan plans[2];
  // Another workspace whose buffers the passes use instead of these: the workspaces of
  // one thread's planes (each with its own plans) may share one set of buffers, since
  // the thread scales one plane at a time.
  ScaleWorkspace* buffersOf = nullptr;
};

// Makes (or keeps) in `workspaces[0]` the plans that scaling `input` to width x height
// needs, and hands the same plans to every other workspace: the workers of a run then
// hold one copy of each axis's plan between them, not one each. Call it before the
// workers start on the plane.
template <typename T>
void sharePlans(const BasicPlane<T>& input, int width, int height,
                const ScalerTable& horizontalTable, const ScalerTable& verticalTable,
                const ScalerModel& model, const ChromaSiting& siting,
                std::vector<ScaleWorkspace>& workspaces);

// The same with a workspace for each worker of the installed RowBands, kept from one
// call to the next (the planes of a picture), so that its buffers are allocated once.
Plane scalePlane(const Plane& input, int width, int height, const ScalerTable& horizontal,
                 const ScalerTable& vertical, const ScalerModel& model,
                 std::vector<ScaleWorkspace>& workspaces);

// The same into `output`, whose width and height give the size; its samples are
// resized to fit.
void scalePlaneInto(const Plane& input, const ScalerTable& horizontal, const ScalerTable& vertical,
                    const ScalerModel& model, ScaleWorkspace& workspace, Plane& output);

// Output rows [rowBegin, rowEnd) only, into `output`, whose width and height give the
// size and whose samples already hold width x height: row for row what scalePlaneInto
// gives. Bands scaled apart (in any order, on any thread, each with a workspace of its
// own) make the same plane; the band runner of the programs splits a picture so.
void scalePlaneRows(const Plane& input, const ScalerTable& horizontal, const ScalerTable& vertical,
                    const ScalerModel& model, ScaleWorkspace& workspace, Plane& output,
                    int rowBegin, int rowEnd);

// The same for a plane at any depth and siting: samples of `depth` bits (8..16, each
// at most 2^depth - 1) in and out, and a chroma plane sited by `siting` (whose luma
// sizes then give the plane's; `output` must have the sizes rule 7 gives). At depth 8
// with no subsampling, sample for sample what the 8-bit form gives.
template <typename T>
void scalePlaneRows(const BasicPlane<T>& input, const ScalerTable& horizontal,
                    const ScalerTable& vertical, const ScalerModel& model, int depth,
                    const ChromaSiting& siting, ScaleWorkspace& workspace, BasicPlane<T>& output,
                    int rowBegin, int rowEnd);

// The same for an output plane of width x height whose rows [rowBegin, rowEnd) go to
// `rows`, one after another: a band written wherever its caller keeps it (a video's
// output goes out in slabs of rows, not whole frames).
template <typename T>
void scalePlaneRowsTo(const BasicPlane<T>& input, int width, int height,
                      const ScalerTable& horizontal, const ScalerTable& vertical,
                      const ScalerModel& model, int depth, const ChromaSiting& siting,
                      ScaleWorkspace& workspace, T* rows, int rowBegin, int rowEnd);

// The rows [first, first + count) of an input plane, one after another: a plane given a
// window of rows at a time, never held whole (a picture deinterleaved as it is scaled).
template <typename T>
using InputRows = std::function<const T*(int first, int count)>;

// scalePlaneRowsTo for an inWidth x inHeight input given by `inputRows`, in the
// horizontal-first order alone (the model's `order` is not looked at): each band asks
// for the window of input rows its vertical taps read.
template <typename T>
void scaleRowsFrom(int inWidth, int inHeight, const InputRows<T>& inputRows, int width, int height,
                   const ScalerTable& horizontal, const ScalerTable& vertical,
                   const ScalerModel& model, int depth, const ChromaSiting& siting,
                   ScaleWorkspace& workspace, T* rows, int rowBegin, int rowEnd);

// The first pass alone over a whole plane, what the scaler holds between its passes:
// horizontal first, every input row filtered across (width x input height); vertical
// first, every column filtered down (input width x height). Samples at `depth`, or the
// whole sums at full precision.
template <typename T>
BasicPlane<int32_t> firstPass(const BasicPlane<T>& input, int width, int height,
                              const ScalerTable& horizontal, const ScalerTable& vertical,
                              const ScalerModel& model, int depth, const ChromaSiting& siting);

// A whole plane so, in the bands of the installed RowBands, one workspace a worker.
template <typename T>
BasicPlane<T> scalePlane(const BasicPlane<T>& input, int width, int height,
                         const ScalerTable& horizontal, const ScalerTable& vertical,
                         const ScalerModel& model, int depth, const ChromaSiting& siting,
                         std::vector<ScaleWorkspace>& workspaces);

// How scalePlane (and so scalePicture and every measurement) spreads a plane's output
// rows: `run(rows, work)` calls work(begin, end, worker) over bands covering [0, rows),
// with worker < `workers`. Unset, every band runs on the calling thread; the programs
// install a runner of threads (the core itself has none). The output never depends on it.
struct RowBands {
  int workers = 1;
  std::function<void(int rows, const std::function<void(int begin, int end, int worker)>& work)>
      run;
};
void setRowBands(RowBands bands);

// work(begin, end, worker) over [0, rows) by the installed RowBands, and the number of
// workers it may use (for buffers of their own).
void inRowBands(int rows, const std::function<void(int begin, int end, int worker)>& work);
int rowBandWorkers();

// The one-pass, wide-sample form of the horizontal pass, for reading a table back
// from its output: no clamp and no rounding loss for samples that are multiples of
// 256 (an impulse of 256 on 0 comes back as the weights themselves). Output samples
// are acc rounded by the model's rule, in units of the input.
std::vector<int32_t> scaleRowWide(const std::vector<int32_t>& row, const AxisPlan& plan,
                                  const ScalerModel& model);
std::vector<int32_t> scaleRowWide(const std::vector<int32_t>& row, int out,
                                  const ScalerTable& table, const ScalerModel& model);

// The vector passes are the portable ones compiled for the vector unit; they give the
// same bytes. They are used unless turned off (for tests and for comparison).
void setVectorPassesEnabled(bool enabled);

}  // namespace swlut
