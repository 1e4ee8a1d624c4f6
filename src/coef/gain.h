// Sharpening of the fixed-point table by the run's gain.
#pragma once

#include <array>

#include "coef/coef_table.h"
#include "coef/kernel_bank.h"

namespace swlut {

// The gain level table: entry i belongs to the cut-offs kKernelStep * i to
// kKernelStep * i + 4. For the cut-offs 40 and 50..100 each entry is the phase-0
// centre weight of that cut-off's kernel after normalization (128 for 50, 151 for
// 60, 256 for 100), and so are entries 21..24 for the kernels 101..104.
//
// Entry 25 (cut-offs 125..129) is read only at cut-off 105 with a gain above 1.3,
// where level 4 looks four entries up from entry 21. It holds kernel 105's phase-0
// centre weight, 271, continuing the table by the rule of entries 21..24.
inline constexpr int kMaxGainLevel = 4;
inline constexpr int kGainLevelCount = kMaxCutOff / kKernelStep + kMaxGainLevel + 1;
inline constexpr std::array<int32_t, kGainLevelCount> kGainLevels = {
    105, 105, 105, 105, 106, 107, 108, 110, 111, 120, 128, 140, 151,
    162, 172, 184, 196, 212, 235, 244, 256, 260, 262, 265, 268, 271};

// The phase at which the sharpening ramp turns from a dip to a rise.
int32_t rampKnee(int32_t cutOff);

// The gain level, 1..kMaxGainLevel: up to and including 1.1, 1.2, 1.3, and above.
int32_t gainLevel(double gain);

// Fills `coefTb` from `coefNorm` sharpened by `gain` (1.0..1.4) for `cutOff`
// (10..105): weight moves from the outer taps to the centre taps, and between taps
// 1 and 2 along a per-phase ramp. Every phase still sums to kUnitWeight; a gain of
// exactly 1.0 copies the table.
void applyGain(const CoefTable& coefNorm, int32_t cutOff, double gain, CoefTable& coefTb);

}  // namespace swlut
