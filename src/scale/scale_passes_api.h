// The entry points of the scaler's passes, declared for one build of them (the
// including file defines SWLUT_PASSES to its namespace); scale_passes.h defines them
// and the two scale_passes_*.cpp files instantiate them.
#include <cstdint>

#include "scale/scaler_model.h"

namespace swlut::SWLUT_PASSES {

// How a pass turns its pair sums A and B into a sample: rounded by the model's rule
// with the shift given, or kept whole (the first pass at full precision).
enum class Round { kNearest, kFloor, kPairFloor, kKeep };

// The rows the horizontal pass turns at a time.
inline constexpr int kHorizontalStrip = 32;

// The rows of `src` (rows x plan.in) into dst (rows x plan.out). `turned` and
// `filtered` hold plan.in x kHorizontalStrip and plan.out x kHorizontalStrip samples,
// `zeros` kHorizontalStrip zeros. 16-bit outputs are clamped to 0..top.
template <typename In, typename Out>
void horizontal(const In* src, int rows, const AxisPlan& plan, EdgeMode edges, Round round,
                int shift, int32_t top, Out* dst, In* turned, Out* filtered, const In* zeros);

// The columns of `src` (plan.in x width) into dst (plan.out x width); `zeros` holds
// width zeros.
template <typename In, typename Out>
void vertical(const In* src, int width, const AxisPlan& plan, EdgeMode edges, Round round,
              int shift, int32_t top, Out* dst, const In* zeros);

}  // namespace swlut::SWLUT_PASSES
