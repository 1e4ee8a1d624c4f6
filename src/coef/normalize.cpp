#include "coef/normalize.h"

namespace swlut {

void normalizeCurve(const CurveTable& curve, CoefTable& coefNorm) {
  for (int p = 0; p < kPhases; ++p) {
    const double x0 = curve[coefIndex(0, p)];
    const double x1 = curve[coefIndex(1, p)];
    const double x2 = curve[coefIndex(2, p)];
    const double x3 = curve[coefIndex(3, p)];
    // The sum is formed in this order on purpose: a different order can change the
    // last bit of s and so a weight that lies at a rounding boundary.
    const double s = ((x1 + x0) + x2) + x3;
    int32_t k[kTaps];
    const double x[kTaps] = {x0, x1, x2, x3};
    for (int t = 0; t < kTaps; ++t) {
      // Halves round away from zero; the sign test is on the value itself, and an
      // exact 0 takes the negative branch (which still truncates to 0).
      const double scaled = x[t] / s * kUnitWeight + (x[t] > 0 ? 0.5 : -0.5);
      k[t] = static_cast<int32_t>(scaled);  // truncation toward zero
    }
    // Tap 1 absorbs whatever rounding left over, so the phase sums to exactly 256.
    k[1] -= (k[0] + k[1] + k[2] + k[3]) - kUnitWeight;
    for (int t = 0; t < kTaps; ++t) {
      coefNorm[coefIndex(t, p)] = k[t];
    }
  }
}

}  // namespace swlut
