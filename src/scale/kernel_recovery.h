// Reading the filter a scaler applied back from what it output: an impulse moved
// across the input, one pass at a time, and every output sample's response to it read
// off as the weight of the tap that saw it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "scale/scaler_model.h"

namespace swlut {

struct RecoveredPhase {
  int q = 0;                         // the sub-sample position visited
  int phase = 0;                     // the table's phase the model chose for it
  std::array<int32_t, 4> weights{};  // in the table's tap order 0..3
};

// Exactly: the model's wide-sample pass over one row holding 256 at one sample and 0
// elsewhere gives back w itself. One row per distinct q the axis visits, in order of
// q, read at output samples whose four taps lie inside the row. A q seen only where
// taps fall off the row is left out (two taps read one sample there); `offPicture`,
// when given, receives how many were.
std::vector<RecoveredPhase> recoverKernelExactly(int in, int out, const ScalerTable& table,
                                                 const ScalerModel& model,
                                                 int* offPicture = nullptr);

// As an 8-bit picture shows it: +64 on a grey of 128, so out - 128 is round(w / 4);
// the weight read back, 4 (out - 128), is within 2 of w.
inline constexpr int kEightBitRecoveryBound = 2;
std::vector<RecoveredPhase> recoverKernelFromPicture(int in, int out, const ScalerTable& table,
                                                     const ScalerModel& model);

}  // namespace swlut
