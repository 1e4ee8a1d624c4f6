// Tables the tests build by running the pipeline, shared by the test files.
#pragma once

#include <array>
#include <string>

#include "swlut.h"

namespace swlut::testing {

using Phase = std::array<int32_t, kTaps>;

inline Phase phaseOf(const CoefTable& table, int p) {
  return {table[coefIndex(0, p)], table[coefIndex(1, p)], table[coefIndex(2, p)],
          table[coefIndex(3, p)]};
}

// coefNorm of a cut-off.
inline CoefTable normalizedKernel(int32_t cutOff) {
  SwLutTables tables;
  buildSwLut(cutOff, 1.0, tables);
  return tables.coefNorm;
}

// coefTb of a run.
inline CoefTable pipelineWeights(int32_t cutOff, double gain) {
  SwLutTables tables;
  buildSwLut(cutOff, gain, tables);
  return tables.coefTb;
}

// The SW LUT file's text for a table of weights.
inline std::string fileText(const CoefTable& coefTb, PhaseCount phases) {
  CoefTable coef2Map;
  LutEntries entries;
  codeTaps(coefTb, coef2Map);
  mapToSwLut(coef2Map, entries);
  SwLutText text;
  return std::string(text.data(), formatSwLut(entries, phases, text));
}

// The SW LUT file's text for a run.
inline std::string pipelineText(int32_t cutOff, double gain, PhaseCount phases) {
  SwLutTables tables;
  SwLutText text;
  return std::string(text.data(), buildSwLutText(cutOff, gain, phases, tables, text));
}

}  // namespace swlut::testing
