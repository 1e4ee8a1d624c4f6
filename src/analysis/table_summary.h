// The figures swlut-inspect shows for one table, computed once and formatted here so
// that every front end prints the same text.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "analysis/filter_response.h"
#include "coef/coef_table.h"
#include "lut/sw_lut.h"

namespace swlut {

// The lowest and highest of a figure over the phases that have it, and how many do
// not (the figure is undefined there).
struct FigureRange {
  double low = INFINITY;
  double high = -INFINITY;
  int count = 0;
  int undefined = 0;
  void add(double v);
};

struct TableSummary {
  PhaseCount phases = PhaseCount::k128;
  std::array<int32_t, kTaps> lowest{};   // smallest weight of each tap
  std::array<int32_t, kTaps> highest{};  // largest weight of each tap
  std::array<int32_t, kTaps> largest{};  // largest magnitude of each tap
  int badSums = 0;                       // phases whose weights do not sum to 256
  int firstBadSumPhase = -1;
  int32_t firstBadSum = 0;
  PhaseMetrics phase0;
  FigureRange minus3dB, minus6dB, peakDb, nyquistDb, overshoot, undershoot;
  int minus3dBNotReached = 0;  // phases whose response never falls that far
  int minus6dBNotReached = 0;
  double worstDelayError = 0;  // largest in magnitude over the phases that have one
  int worstDelayPhase = 0;
  int delayUndefined = 0;
};

// Measures every phase the table holds (weights decoded, at their phases).
TableSummary summarizeTable(const CoefTable& coefTb, PhaseCount phases);

// The summary's text, first line "NAME: valid SW LUT file, ..." ("invalid" when a
// phase does not sum to 256) and every line ending in a line break. The cut-off and
// gain are shown when the name states them; a figure without meaning reads
// "undefined", never nan or inf.
std::string formatSummary(std::string_view name, const TableSummary& summary);

}  // namespace swlut
