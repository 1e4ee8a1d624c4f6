// The files of a driver's table set: its tables as swlut writes them, a C header that
// holds them with the band of every step, a CSV of the bands, a plot, and the summary.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fit/table_set.h"
#include "lut/sw_lut.h"

namespace swlut {

// What a set is asked for, as its files state it.
struct SetRequest {
  std::string low, high;  // as given
  int setSize = 8;
  double sharpness = 0;
  PhaseCount phases = PhaseCount::k128;
  std::string name = "swlut_set";  // the prefix of every name set.h adds
  std::string version;             // the programs' version, for the files' first lines
};

struct SetTableFile {
  std::string fileName;  // swlut's name for it
  std::string bytes;     // what swlut writes
  int32_t cutOff = 0;
  double gain = 1.0;
};

// Figures of a band's table at its smallest scale factor, as --fit gives them.
struct SetBandFigures {
  std::optional<double> aliasDb;
  std::string aliasReason;  // why there is no figure: "none" or "undefined"
  double edgeOvershootPct = 0;
};

struct SetFiles {
  TableSet set;
  PhaseCount phases = PhaseCount::k128;
  std::vector<SetTableFile> tables;  // each once, in the order of the bands that use it
  std::vector<std::size_t> tableOf;  // each band's, in `tables`
  std::vector<SetBandFigures> figures;
  std::string header;  // set.h
  std::string csv;     // set.csv
  std::string svg;     // set.svg
};

// Whether `name` is a C identifier: a letter or '_', then letters, digits and '_'.
bool cIdentifier(std::string_view name);

// The set for `request` over `range` and all its files.
SetFiles makeSetFiles(const SetRequest& request, const StepRange& range);

// The summary: a line per band, then the set's error; `unused` names the SW LUT files
// beside the set that it does not use.
std::string setSummary(const SetFiles& files, const std::vector<std::string>& unused);

// Writes the set into `dir`, made if it does not exist (and removed again if the write
// fails), all or nothing. A table already there stays when it holds the set's bytes.
// status 0; 2 when `dir` is a file or a table's name there holds other bytes (nothing
// written); 1 when a write fails (nothing replaced), with the path and what happened.
// `unused` lists the SW LUT files (by swlut's names) in `dir` that the set does not use.
struct SetWrite {
  int status = 0;
  std::string path;
  std::string what;
  std::vector<std::string> unused;
};
SetWrite writeSetFiles(const SetFiles& files, const std::string& dir);

// A band's scale factors, as the files print them: 65536 / step.
double scaleOfStep(int64_t step);

}  // namespace swlut
