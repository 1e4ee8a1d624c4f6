// One self-contained SVG page that shows what one or more SW LUT tables do.
#pragma once

#include <string>
#include <vector>

#include "coef/coef_table.h"
#include "lut/sw_lut.h"

namespace swlut {

struct PlotSeries {
  std::string label;  // the file's name
  PhaseCount phases;  // which phases the table holds
  CoefTable weights;  // the decoded weights, at their phases
};

// The phases whose responses are drawn: 0, 32, 64, 96 and, in a 128-phase table, 127.
std::vector<int> plottedPhases(PhaseCount phases);

// The page: the magnitude response (dB over % of Nyquist) of the plotted phases, the
// four tap weights over phase, and the step responses, each table in its own colour.
std::string svgPlot(const std::vector<PlotSeries>& tables);

}  // namespace swlut
