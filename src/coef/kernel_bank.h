// The base kernel bank and the selection of the run's curve from it.
#pragma once

#include "coef/coef_table.h"

namespace swlut {

// One stored low-pass kernel for every multiple of kKernelStep from 10 to 100 and
// every integer from 101 to 105, in that order.
inline constexpr int32_t kKernelStep = 5;
inline constexpr int32_t kLastSteppedKernel = 100;
inline constexpr int kKernelCount = 24;
inline constexpr std::array<int32_t, kKernelCount> kKernelCutOffs = {
    10, 15, 20, 25, 30, 35, 40,  45,  50,  55,  60,  65,
    70, 75, 80, 85, 90, 95, 100, 101, 102, 103, 104, 105};

// Each kernel samples one even function K of distance d (in tap spacings) at steps
// of 1/kPhaseUnit: element (tap t, phase p) holds K(|t - 2 + p/256|).
extern const std::array<CurveTable, kKernelCount> kKernelBank;

// The stored kernel of `cutOff`, which must be one of kKernelCutOffs.
const CurveTable& storedKernel(int32_t cutOff);

// Fills `curve` for a cut-off in 10..105: the stored kernel where there is one,
// otherwise the blend (U * m + L * (5 - m)) / 5 of the stored kernels L and U at
// the multiples of kKernelStep below and above, m being the cut-off's remainder
// modulo kKernelStep.
void selectCurve(int32_t cutOff, CurveTable& curve);

}  // namespace swlut
