// The figures of a scaler run and of a table's fit to a ratio, with their text and CSV:
// the kernel read back through the model, the edge, the aliasing on a zone plate, PSNR
// and SSIM. They come back as values and lines; the programs print them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fit/fit_lines.h"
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

}  // namespace swlut
