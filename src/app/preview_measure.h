// swlut-preview's --fit: the table for a ratio, per axis, printed as swlut command lines
// with the figures that justify it.
#pragma once

#include <string>

#include "app/preview_options.h"
#include "measure/run_figures.h"

namespace swlut {

// --fit IN:OUT (with `compare`, the neighbouring cut-offs +-5 too). Returns the status.
int runFit(const std::string& sizes, double sharpness, bool compare);

// --fit-set LOW..HIGH DIR: a driver's table set, its files and its summary. Throws
// UsageError and InputError as the runs do; returns the status.
int runFitSet(const PreviewOptions& o);

}  // namespace swlut
