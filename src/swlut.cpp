/*
 * Runs the table stages in order, each filling the table the next one reads, and undoes the last
 * two to get weights back from entries. A table made in memory and one read from text both end in
 * decodeSwLut, so both carry the weights the entries give, not the ones before coding.
 */
#include "swlut.h"

namespace swlut {

void buildSwLut(int32_t cutOff, double gain, SwLutTables& tables) {
  selectCurve(cutOff, tables.curve);
  normalizeCurve(tables.curve, tables.coefNorm);
  applyGain(tables.coefNorm, cutOff, gain, tables.coefTb);
  codeTaps(tables.coefTb, tables.coef2Map);
  mapToSwLut(tables.coef2Map, tables.entries);
}

std::size_t buildSwLutText(int32_t cutOff, double gain, PhaseCount phases, SwLutTables& tables,
                           SwLutText& text) {
  buildSwLut(cutOff, gain, tables);
  return formatSwLut(tables.entries, phases, text);
}

void decodeSwLut(const SwLutContents& contents, DecodedSwLut& table) {
  CoefTable coef2Map;
  unmapSwLut(contents.entries, coef2Map);
  decodeTaps(coef2Map, table.coefTb);
  table.phases = contents.phases;
}

std::string phaseSumDefect(const DecodedSwLut& table) {
  // A 64-phase table has zeros in its odd phases, so a step of 1 would report phase 1 with a sum
  // of 0.
  for (int p = 0; p < kPhases; p += phaseStep(table.phases)) {
    const PhaseWeights w = phaseWeights(table.coefTb, p);
    const int32_t sum = w[0] + w[1] + w[2] + w[3];
    if (sum != kUnitWeight) {
      return "phase " + std::to_string(p) + ": weights sum to " + std::to_string(sum) + ", not " +
             std::to_string(kUnitWeight);
    }
  }
  return "";
}

ScalerTable makeScalerTable(int32_t cutOff, double gain, PhaseCount phases) {
  SwLutTables tables;
  buildSwLut(cutOff, gain, tables);
  DecodedSwLut decoded;
  // The phase count is only carried along: neither the build nor the decode depends on it.
  decodeSwLut(SwLutContents{phases, tables.entries}, decoded);
  return {phases, decoded.coefTb};
}

bool readSwLut(std::string_view text, DecodedSwLut& table, SwLutDefect& defect) {
  SwLutContents contents;
  // On a defect the caller's table stays as it was.
  if (!parseSwLut(text, contents, defect)) return false;
  decodeSwLut(contents, table);
  return true;
}

bool madeAsNamed(const SwLutContents& contents, int32_t cutOff, double gain) {
  // The gain test is negated so that NaN, which fails every comparison, is refused too.
  if (cutOff < kMinCutOff || cutOff > kMaxCutOff || !(gain >= kMinGain && gain <= kMaxGain)) {
    return false;
  }
  SwLutTables made;
  buildSwLut(cutOff, gain, made);
  for (int p = 0; p < kPhases; p += phaseStep(contents.phases)) {
    for (int b = 0; b < kEntryBytes; ++b) {
      // With 5 bytes an entry, byte 2 of phase 3 is at 17.
      const auto i = static_cast<std::size_t>(kEntryBytes * p + b);
      if (contents.entries[i] != made.entries[i]) return false;
    }
  }
  return true;
}

}  // namespace swlut
