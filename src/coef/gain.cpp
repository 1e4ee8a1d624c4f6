#include "coef/gain.h"

namespace swlut {

int32_t rampKnee(int32_t cutOff) {
  if (cutOff < 40) return 30;
  if (cutOff <= 70) return 50;
  if (cutOff <= 90) return 80;
  return 100;
}

int32_t gainLevel(double gain) {
  // The bounds are the doubles nearest to 1.1, 1.2 and 1.3, so a gain typed as
  // exactly one of them falls in the lower level.
  if (gain <= 1.1) return 1;
  if (gain <= 1.2) return 2;
  if (gain <= 1.3) return 3;
  return 4;
}

void applyGain(const CoefTable& coefNorm, int32_t cutOff, double gain, CoefTable& coefTb) {
  if (gain == 1.0) {
    coefTb = coefNorm;
    return;
  }
  // Every conversion below truncates toward zero, as the hardware tables were
  // always built; for a gain of 1.4, `boost` (a) is 0.3999999999999999, just below 0.4.
  const double boost = gain - 1.0;  // a
  const double cut = 1.0 - gain;    // b
  const int32_t knee = rampKnee(cutOff);
  const int32_t levelRow = cutOff / kKernelStep;  // q
  const int32_t levelDelta = kGainLevels[static_cast<std::size_t>(levelRow + gainLevel(gain))] -
                             kGainLevels[static_cast<std::size_t>(levelRow)];

  auto centrePair = [&](int phase) {
    return coefNorm[coefIndex(1, phase)] + coefNorm[coefIndex(2, phase)];
  };
  // End rise (h) at the last phase and start depth (g) at phase 0, and the ramp's
  // slope on either side of the knee (e above it, l below).
  const int32_t endRise = static_cast<int32_t>(centrePair(kPhases - 1) * boost) / 2;
  const double riseSlope = endRise / static_cast<double>(kPhases - knee);
  const int32_t startDepth = static_cast<int32_t>(centrePair(0) * boost) - levelDelta;
  const double dipSlope = startDepth / static_cast<double>(knee);

  // The ramp runs from -g at phase 0 up to 0 at the knee, then rises to about h.
  // The +0.5 is added before truncation below the knee too, where the values are
  // negative: it is not a rounding to nearest there.
  int32_t ramp[kPhases];
  for (int i = 0; i < knee; ++i) {
    ramp[i] = static_cast<int32_t>(i * dipSlope + 0.5) - startDepth;
  }
  for (int j = knee; j < kPhases; ++j) {
    ramp[j] = static_cast<int32_t>((j - knee) * riseSlope + 0.5);
  }

  for (int p = 0; p < kPhases; ++p) {
    const int32_t w0 = coefNorm[coefIndex(0, p)];
    const int32_t w1 = coefNorm[coefIndex(1, p)];
    const int32_t w2 = coefNorm[coefIndex(2, p)];
    const int32_t w3 = coefNorm[coefIndex(3, p)];
    const auto outerShift = static_cast<int32_t>(w2 * cut);            // u: zero or negative
    const auto centreShift = static_cast<int32_t>((w1 + w2) * boost);  // t: zero or positive
    // The four changes cancel: the phase still sums to kUnitWeight.
    coefTb[coefIndex(0, p)] = w0 - outerShift - centreShift;
    coefTb[coefIndex(1, p)] = w1 + ramp[p];
    coefTb[coefIndex(2, p)] = w2 - ramp[p] + centreShift;
    coefTb[coefIndex(3, p)] = w3 + outerShift;
  }
}

}  // namespace swlut
