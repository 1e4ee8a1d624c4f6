// Fixed-point normalization of a real curve to weights in 1/256.
#pragma once

#include "coef/coef_table.h"

namespace swlut {

// Fills `coefNorm` with each phase of `curve` scaled to four integer weights in 1/256
// that sum to exactly 256. Every phase sum of `curve` must be positive.
void normalizeCurve(const CurveTable& curve, CoefTable& coefNorm);

}  // namespace swlut
