// --fit's figures and lines: the table for one axis of a ratio and what justifies it.
// On the core alone, so that the page gives the program's own lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace swlut {

// The figures behind --fit's choice of a cut-off for one axis of `in` -> `out`: the
// -6 dB point of its mean response (negative: not reached), the aliasing on a zone plate
// scaled by the ratio (none where the plate has no frequency above the output's Nyquist,
// undefined where no output sample lies there) and the edge overshoot.
struct FitFigures {
  double minus6dB = 0;
  bool aliasRegion = false;       // the plate reaches past the output's Nyquist
  std::optional<double> aliasDb;  // unset: none, or undefined
  int zoneIn = 0, zoneOut = 0;    // the plate's sizes, zoneIn x zoneIn -> zoneOut x zoneOut
  double edgeOvershootPct = 0;
};
// Why a fit's aliasing has no figure ("" when it has one): no frequency above the
// output's Nyquist (an upscale), a downscale within the measure's 10 % margin, or an
// output too small to measure ("output N px").
std::string aliasReason(const FitFigures& f);
FitFigures fitFigures(int32_t cutOff, double gain, int64_t in, int64_t out);

// The shortest decimal that reads back as the same double, as swlut's -g takes it.
std::string exactDecimal(double v);

// The lines --fit prints for one axis ("h" or "v") of `in` -> `out`: the table as a
// swlut command line and the figures that justify it (with `compare`, the neighbouring
// cut-offs +-5 too), each line ending in "\n".
std::string fitAxisLines(const char* name, int64_t in, int64_t out, double sharpness, bool compare);

}  // namespace swlut
