// The core as a Python module: tables as swlut makes and swlut-inspect reads them, and
// pictures scaled by the model as swlut-preview scales them, bit for bit the same. Each
// area has a file of its own; this one puts the module together.
#include "module.h"

PYBIND11_MODULE(swlut, m) {
  using namespace swlut;
  m.doc() = "The SW LUT generator, reader and scaler model of swlut, as a module.";
  m.attr("__version__") = SWLUT_VERSION;
  static py::exception<std::runtime_error> tableError(m, "TableError", PyExc_ValueError);
  tableErrorType = tableError.ptr();
  m.attr("TableError").attr("__doc__") =
      "A SW LUT file the strict reader refuses; .entry and .byte say where (from 0).";

  defineTables(m);
  definePictures(m);
  defineVideo(m);
  defineFigures(m);
  defineTableSet(m);
}
