// Vectors for a hardware testbench: the tables and every plane of one picture (a frame)
// as $readmemh files, before, between and after the scaler's two passes, so that an
// RTL model of the scaler can be checked sample for sample against this one.
#pragma once

#include <string>
#include <vector>

#include "io/output_batch.h"
#include "lut/sw_lut.h"
#include "scale/scaler_model.h"

namespace swlut {

struct VectorTable {
  std::string label;
  SwLutContents contents;
  ScalerTable table;
};

struct VectorPlane {
  std::string name;  // y, cb, cr; r, g, b, a
  Plane16 input;     // at the model's depth
  int outWidth = 0;
  int outHeight = 0;
  ChromaSiting siting;
  bool chroma = false;  // scaled by the chroma's tables
};

struct VectorRun {
  const char* directory = nullptr;
  VectorTable horizontal, vertical;
  bool chromaTables = false;
  VectorTable chromaHorizontal, chromaVertical;
  ScalerModel model;
  int depth = 8;
  std::string modelText;
  std::string sitingText;  // "" when no plane is subsampled
  std::string source;      // what the planes are ("in.y4m frame 0, 1920x1080 C420p10")
  std::vector<VectorPlane> planes;
};

// The files a run writes into the directory, by name: the tables' and the README (known
// from the options alone), and each plane's three (known once the input's header is).
std::vector<std::string> vectorTableFiles(bool chromaTables);
std::vector<std::string> vectorPlaneFiles(const std::vector<std::string>& planeNames);

// Stages every file into `batch`, which writes them all or nothing with the run's other
// outputs; the directory is made if it is missing (and removed again if the batch never
// commits). The text of each file is made as it is written. Returns "" or the message
// of what failed, with `failed` naming the file or the directory. The names must have
// been checked against the run's other outputs and inputs.
std::string stageVectors(const VectorRun& run, OutputBatch& batch, std::string& failed);

}  // namespace swlut
