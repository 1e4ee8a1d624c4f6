// swlut-preview's measurements of a run, and its choice of table for a ratio.
#pragma once

#include <cstdint>
#include <string>

#include "scale/picture.h"
#include "scale/scaler_model.h"

namespace swlut {

struct MeasureRequest {
  bool text = false;                // --measure
  bool csv = false;                 // --measure-csv
  const char* svg = nullptr;        // --measure-svg FILE
  const char* kernelCsv = nullptr;  // --kernel-csv FILE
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

// --fit IN:OUT: the table per axis as swlut command lines, and the figures that
// justify it (with `compare`, the neighbouring cut-offs +-5 too). Returns the status.
int runFit(const std::string& sizes, double sharpness, bool compare);

}  // namespace swlut
