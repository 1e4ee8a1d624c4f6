// The figures of a scaler run and of a table's fit to a ratio, with their text and CSV:
// the kernel read back through the model, the edge, the aliasing on a zone plate, PSNR
// and SSIM. They come back as values and lines; the programs print them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "scale/picture.h"
#include "scale/scaler_model.h"

namespace swlut {

struct MeasureRequest {
  bool text = false;                 // --measure
  bool csv = false;                  // --measure-csv
  const char* svg = nullptr;         // --measure-svg FILE
  const char* kernelCsv = nullptr;   // --kernel-csv FILE
  const Plane* zonePlate = nullptr;  // the input, when it is the zone plate pattern
};

// What the measurements of a run give, each text empty unless it was asked for.
struct MeasureResult {
  std::string text;       // --measure: the figures for people
  std::string csv;        // --measure-csv: the rows
  std::string kernelCsv;  // --kernel-csv's file
  std::string svg;        // --measure-svg's file
  bool defect = false;    // the model did not give a table's weights back exactly
};

// Measures the run (input, output size, tables, model) for what was asked.
MeasureResult measureRun(const Picture& input, int outWidth, int outHeight,
                         const ScalerTable& horizontal, const ScalerTable& vertical,
                         const ScalerModel& model, const MeasureRequest& request);

// The same for planes of 8 or 16-bit samples at `depth` (a picture, or one plane of a
// video frame, sited by `siting`): the round trip is scaled at that depth, and its PSNR
// and SSIM are on its scale, L = 2^depth - 1. The table's figures are those of the
// plane's own sizes.
template <typename T>
MeasureResult measureRun(const std::vector<BasicPlane<T>>& input, int depth,
                         const ChromaSiting& siting, int outWidth, int outHeight,
                         const ScalerTable& horizontal, const ScalerTable& vertical,
                         const ScalerModel& model, const MeasureRequest& request);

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
