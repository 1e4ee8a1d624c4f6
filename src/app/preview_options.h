// swlut-preview's command line: the help text, the option reader and the checks the
// command line alone decides, giving one plain options value. The runs read that value,
// never the command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "io/image_file.h"
#include "io/y4m.h"
#include "measure/run_figures.h"
#include "scale/patterns.h"
#include "scale/scaler_model.h"

namespace swlut {

struct Size {
  int width = 0;
  int height = 0;
};

struct Crop {
  int x = 0, y = 0, width = 0, height = 0;
};

struct PreviewOptions {
  std::vector<const char*> tableFiles;
  const char* hTable = nullptr;
  const char* vTable = nullptr;
  std::vector<int32_t> cutOffs;
  std::vector<double> gains;
  PhaseCount phases = PhaseCount::k128;
  bool phasesGiven = false;
  std::optional<Size> size;
  std::optional<double> scale;
  std::string scaleText;
  ScalerModel model;
  int zoom = 1;
  std::optional<Crop> crop;
  bool compare = false;
  std::optional<Pattern> pattern;
  Size patternSize{512, 512};
  const char* input = nullptr;
  const char* output = nullptr;
  MeasureRequest measure;
  const char* fit = nullptr;
  const char* fitSet = nullptr;  // LOW..HIGH
  int setSize = 8;
  const char* setName = "swlut_set";
  const char* setDirectory = nullptr;
  double sharpness = 0;
  int pngCompression = kDefaultPngCompression;
  int threads = 0;  // 0: the default count
  std::optional<int> depth;
  std::optional<ChromaPlacement> placement;
  std::optional<std::pair<int64_t, std::optional<int64_t>>> frames;
  std::optional<int64_t> frame;
  std::optional<int> plane;
  const char* vectors = nullptr;
  struct {
    const char* table = nullptr;
    const char* hTable = nullptr;
    const char* vTable = nullptr;
    std::optional<int32_t> cutOff;
    std::optional<double> gain;
    std::optional<PhaseCount> phases;
    bool any() const {
      return table != nullptr || hTable != nullptr || vTable != nullptr || cutOff || gain || phases;
    }
  } chroma;
};

struct UsageError {
  std::string message;
};

// The tables --table and --cut-off (with --gain) name, side by side with --compare.
std::size_t tableCount(const PreviewOptions& o);

// Whether the run measures anything (--measure, --measure-csv, --measure-svg,
// --kernel-csv).
bool measuring(const PreviewOptions& o);

// Reads the command line. With --help or --version, prints it and sets `status` to 0;
// otherwise leaves `status` as it was. Throws UsageError.
PreviewOptions parseOptions(int argc, char* argv[], int& status);

}  // namespace swlut
