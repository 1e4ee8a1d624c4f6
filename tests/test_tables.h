// Tables the tests build by running the pipeline's stages, shared by the test files.
#pragma once

#include <array>
#include <string>

#include "coef/coef_table.h"
#include "coef/gain.h"
#include "coef/kernel_bank.h"
#include "coef/normalize.h"
#include "lut/sw_lut.h"

namespace swlut::testing {

using Phase = std::array<int32_t, kTaps>;

inline Phase phaseOf(const CoefTable& table, int p) {
  return {table[coefIndex(0, p)], table[coefIndex(1, p)], table[coefIndex(2, p)],
          table[coefIndex(3, p)]};
}

// coefNorm of a cut-off.
inline CoefTable normalizedKernel(int32_t cutOff) {
  CurveTable curve;
  CoefTable coefNorm;
  selectCurve(cutOff, curve);
  normalizeCurve(curve, coefNorm);
  return coefNorm;
}

// coefTb of a run.
inline CoefTable pipelineWeights(int32_t cutOff, double gain) {
  CoefTable coefTb;
  applyGain(normalizedKernel(cutOff), cutOff, gain, coefTb);
  return coefTb;
}

// The SW LUT file's text for a table of weights.
inline std::string fileText(const CoefTable& coefTb, int32_t formatType) {
  CoefTable coef2Map;
  LutEntries entries;
  codeTaps(coefTb, coef2Map);
  mapToSwLut(coef2Map, entries);
  SwLutText text;
  return std::string(text.data(), formatSwLut(entries, formatType, text));
}

// The SW LUT file's text for a run.
inline std::string pipelineText(int32_t cutOff, double gain, int32_t formatType) {
  return fileText(pipelineWeights(cutOff, gain), formatType);
}

}  // namespace swlut::testing
