// The definition of the passes: compiled with the vectorizer off.
#define SWLUT_PASSES portable_passes
#include "scale/scale_passes.h"

namespace swlut::portable_passes {
template void horizontal(const uint8_t*, int, const AxisPlan&, EdgeMode, Round, int, uint8_t*,
                         uint8_t*, uint8_t*, const uint8_t*);
template void horizontal(const uint8_t*, int, const AxisPlan&, EdgeMode, Round, int, int32_t*,
                         uint8_t*, int32_t*, const uint8_t*);
template void horizontal(const int32_t*, int, const AxisPlan&, EdgeMode, Round, int, uint8_t*,
                         int32_t*, uint8_t*, const int32_t*);
template void horizontal(const int32_t*, int, const AxisPlan&, EdgeMode, Round, int, int32_t*,
                         int32_t*, int32_t*, const int32_t*);
template void vertical(const uint8_t*, int, const AxisPlan&, EdgeMode, Round, int, uint8_t*,
                       const uint8_t*);
template void vertical(const uint8_t*, int, const AxisPlan&, EdgeMode, Round, int, int32_t*,
                       const uint8_t*);
template void vertical(const int32_t*, int, const AxisPlan&, EdgeMode, Round, int, uint8_t*,
                       const int32_t*);
}  // namespace swlut::portable_passes
