// Vectors for a hardware testbench: the tables and every plane of one picture (a frame)
// as $readmemh files, before, between and after the scaler's two passes, so that an
// RTL model of the scaler can be checked sample for sample against this one.
#pragma once

#include <string>
#include <vector>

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
  std::vector<const char*> inputs;  // never replaced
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

// Writes the files (each whole, by the safe replace) into the directory, which is made
// if it is missing. Returns "" or the message of what failed; a usage error (a file
// that is an input or a SW LUT file) comes back with `usage` set.
std::string writeVectors(const VectorRun& run, bool& usage);

}  // namespace swlut
