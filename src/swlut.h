// The swlut core: make a scaler filter table in memory, and read, check and measure
// one. Programs, benchmarks, tests and the page in the browser include this header
// alone; the stages it runs keep their own headers:
//
//   selectCurve -> normalizeCurve -> applyGain -> codeTaps -> mapToSwLut -> text
//   (coef/kernel_bank.h, coef/normalize.h, coef/gain.h, lut/sw_lut.h)
//
// Nothing here touches files, signals or threads; writing the SW LUT file
// (writeSwLut) belongs to the programs (io/sw_lut_file.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "analysis/filter_response.h"
#include "analysis/table_summary.h"
#include "coef/coef_table.h"
#include "coef/gain.h"
#include "coef/kernel_bank.h"
#include "coef/normalize.h"
#include "lut/sw_lut.h"
#include "scale/scaler_model.h"

namespace swlut {

// Every table of one run of the pipeline, in the caller's storage.
struct SwLutTables {
  CurveTable curve;    // the selected (or blended) kernel
  CoefTable coefNorm;  // weights in 1/256, every phase summing to 256
  CoefTable coefTb;    // sharpened by the gain
  CoefTable coef2Map;  // tap codes
  LutEntries entries;  // the 128 entries of 5 bytes
};

// Runs each stage once for a cut-off in kMinCutOff..kMaxCutOff and a gain in
// kMinGain..kMaxGain (the caller checks and clamps them). Touches no heap.
void buildSwLut(int32_t cutOff, double gain, SwLutTables& tables);

// The same run up to the file's text: returns its length.
std::size_t buildSwLutText(int32_t cutOff, double gain, PhaseCount phases, SwLutTables& tables,
                           SwLutText& text);

// A table read back: the phases the file holds and their decoded weights (the odd
// phases of a 64-phase file are zero).
struct DecodedSwLut {
  PhaseCount phases = PhaseCount::k128;
  CoefTable coefTb{};
};

void decodeSwLut(const SwLutContents& contents, DecodedSwLut& table);

// The first phase whose weights do not sum to 256, as "phase N: weights sum to S, not
// 256"; empty when every phase does. Such a table changes the picture's brightness,
// and no run of the generator makes one.
std::string phaseSumDefect(const DecodedSwLut& table);

// The table the scaler holds for a run of the generator: its entries decoded, as a
// SW LUT file of `phases` would load them.
ScalerTable makeScalerTable(int32_t cutOff, double gain, PhaseCount phases);

// Whether the entries a file holds (the phases of its format) are exactly those the
// generator writes for the cut-off and gain: such a table is told apart by its name.
bool madeAsNamed(const SwLutContents& contents, int32_t cutOff, double gain);

// Parses and decodes a file's text; on a defect returns false and describes it.
bool readSwLut(std::string_view text, DecodedSwLut& table, SwLutDefect& defect);

}  // namespace swlut
