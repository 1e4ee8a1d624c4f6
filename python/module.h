// The swlut module's parts, one file an area (tables, pictures, video, figures and fit),
// and what they share: the table type and the conversion of numpy arrays to planes.
#pragma once

#include <fcntl.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/filter_response.h"
#include "analysis/svg_plot.h"
#include "analysis/table_summary.h"
#include "fit/table_fit.h"
#include "io/image_file.h"
#include "io/replace_file.h"
#include "io/sw_lut_file.h"
#include "io/y4m.h"
#include "lut/exports.h"
#include "measure/run_figures.h"
#include "scale/patterns.h"
#include "swlut.h"
#include "threads/band_runner.h"

namespace py = pybind11;

namespace swlut {

// The exception type of the strict reader's refusals (swlut.TableError).
extern PyObject* tableErrorType;

// A table with its entries and, when swlut would write it under a name, that name.
struct PyTable {
  SwLutContents contents;
  DecodedSwLut decoded;
  std::optional<std::string> fileName;
  std::string label;  // what summaries and plots call it
};

// The tables (tables.cpp): made as swlut makes them, or read by the strict reader.
[[noreturn]] void raiseTableError(const std::string& message, int entry, int byte);
PyTable fromContents(const SwLutContents& contents, std::optional<std::string> name,
                     std::string label);
PyTable makeTable(int cutOff, double gain, int phases);
std::string fileText(const PyTable& t);
PyTable readTableText(const std::string& text, std::optional<std::string> name,
                      const std::string& label);
py::array_t<int16_t> weightsOf(const PyTable& t);

// What every part that takes pictures or planes shares (arrays.cpp): the model's switches,
// the output size, the tables of a call, and numpy arrays to planes and back.
struct Switches {
  ScalerModel model;
  int depth = 8;
  std::optional<int> inputDepth;
  int threads = 1;
};

template <typename T>
T pick(const std::string& what, const std::string& value,
       std::initializer_list<std::pair<const char*, T>> names) {
  std::string known;
  for (const auto& [name, v] : names) {
    if (value == name) return v;
    known += (known.empty() ? "" : ", ") + std::string(name);
  }
  throw py::value_error(what + " must be one of " + known + ", not '" + value + "'");
}

Switches switchesOf(const std::string& mapping, const std::string& rounding,
                    const std::string& precision, const std::string& order,
                    const std::string& edges, int depth, std::optional<int> inputDepth,
                    std::optional<int> threads);
std::pair<int, int> outputSize(int width, int height,
                               std::optional<std::pair<int64_t, int64_t>> size,
                               std::optional<double> scale);
// One plane scaled by the model, on `s.threads` threads of a kept pool.
template <typename T>
BasicPlane<T> scaleOne(const BasicPlane<T>& in, int width, int height, const ScalerTable& h,
                       const ScalerTable& v, const Switches& s, const ChromaSiting& siting = {});
std::pair<ScalerTable, ScalerTable> tablePair(const char* what, const PyTable* table,
                                              const PyTable* htable, const PyTable* vtable);
py::array samplesOf(const py::array& a, const std::string& what, bool plane);
// The channels of a picture or a plane (`samples`, as samplesOf gives them), read
// through any strides with the GIL released, in bands of rows on `threads` threads,
// brought from samples of `inputDepth` bits to `depth` (bytes: uint8 at 8 bits); the
// first sample above the input's range in raster order is refused, named by where it is.
template <typename T>
std::vector<BasicPlane<T>> planesOf(const py::array& samples, const std::string& what,
                                    int inputDepth, int depth, int threads = 1);
// A plane (2-D, uint8 or uint16) at the model's depth, from `inputDepth`.
Plane16 planeOf(const py::array& given, const char* what, int inputDepth, int depth);
py::array arrayOf(const Plane16& p, int depth);
// A picture scaled as swlut-preview scales it (pictures.cpp).
py::array scalePicture(const py::array& given, std::optional<std::pair<int64_t, int64_t>> size,
                       std::optional<double> scale, const PyTable* table, const PyTable* htable,
                       const PyTable* vtable, const Switches& s);

// Each area's part of the module.
void defineTables(py::module_& m);
void definePictures(py::module_& m);
void defineVideo(py::module_& m);
void defineFigures(py::module_& m);
void defineTableSet(py::module_& m);

}  // namespace swlut
