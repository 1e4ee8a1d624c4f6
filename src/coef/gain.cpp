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
  // always built; for a gain of 1.4, a is 0.3999999999999999, just below 0.4.
  const double a = gain - 1.0;
  const double b = 1.0 - gain;
  const int32_t knee = rampKnee(cutOff);
  const int32_t q = cutOff / 5;
  const int32_t delta = kGainLevels[static_cast<std::size_t>(q + gainLevel(gain))] -
                        kGainLevels[static_cast<std::size_t>(q)];

  auto centrePair = [&](int phase) {
    return coefNorm[coefIndex(1, phase)] + coefNorm[coefIndex(2, phase)];
  };
  // End rise h at the last phase and start depth g at phase 0.
  const int32_t h = static_cast<int32_t>(centrePair(kPhases - 1) * a) / 2;
  const double e = h / static_cast<double>(kPhases - knee);
  const int32_t g = static_cast<int32_t>(centrePair(0) * a) - delta;
  const double l = g / static_cast<double>(knee);

  // The ramp runs from -g at phase 0 up to 0 at the knee, then rises to about h.
  // The +0.5 is added before truncation below the knee too, where the values are
  // negative: it is not a rounding to nearest there.
  int32_t ramp[kPhases];
  for (int i = 0; i < knee; ++i) {
    ramp[i] = static_cast<int32_t>(i * l + 0.5) - g;
  }
  for (int j = knee; j < kPhases; ++j) {
    ramp[j] = static_cast<int32_t>((j - knee) * e + 0.5);
  }

  for (int p = 0; p < kPhases; ++p) {
    const int32_t w0 = coefNorm[coefIndex(0, p)];
    const int32_t w1 = coefNorm[coefIndex(1, p)];
    const int32_t w2 = coefNorm[coefIndex(2, p)];
    const int32_t w3 = coefNorm[coefIndex(3, p)];
    const auto u = static_cast<int32_t>(w2 * b);         // zero or negative
    const auto t = static_cast<int32_t>((w1 + w2) * a);  // zero or positive
    // The four changes cancel: the phase still sums to 256.
    coefTb[coefIndex(0, p)] = w0 - u - t;
    coefTb[coefIndex(1, p)] = w1 + ramp[p];
    coefTb[coefIndex(2, p)] = w2 - ramp[p] + t;
    coefTb[coefIndex(3, p)] = w3 + u;
  }
}

}  // namespace swlut
