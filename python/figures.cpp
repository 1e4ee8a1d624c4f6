// The swlut module: the figures of a run, and the tables --fit chooses for a ratio.
#include "module.h"

namespace swlut {

// Registers measure, fit and the Fit class. measure brings a numpy picture to 8-bit planes, has
// measureRun compute the figures and unpacks its CSV into nested dicts. fit picks one table per
// axis and works out the figures behind each choice; the Fit it returns holds only these, and
// builds tables and dicts when a property is read. Arguments are checked with the GIL held, and it
// is released only around the long C++ work.
void defineFigures(py::module_& m) {
  m.def(
      "measure",
      [](const py::array& given, std::optional<std::pair<int64_t, int64_t>> size,
         std::optional<double> scale, const PyTable* table, const PyTable* htable,
         const PyTable* vtable, const std::string& mapping, const std::string& rounding,
         const std::string& precision, const std::string& order, const std::string& edges,
         std::optional<int> inputDepth) {
        const std::pair<ScalerTable, ScalerTable> tables =
            tablePair("measure", table, htable, vtable);
        // measure takes no depth or threads argument, so fixed values of 8 and 1 fill those
        // places. Below, only the model and the input depth are read from the switches.
        const Switches s = switchesOf(mapping, rounding, precision, order, edges, 8, inputDepth, 1);
        const py::array picture = samplesOf(given, "picture", false);
        // The picture at 8 bits, as swlut-preview measures it.
        const bool bytes = picture.dtype().itemsize() == 1;
        // Without input_depth the type of the array decides. A 10-bit picture held in uint16 needs
        // input_depth=10, or its samples are converted against a maximum of 65535 instead of 1023.
        const int from = s.inputDepth.value_or(bytes ? 8 : 16);
        Picture in{static_cast<int>(picture.shape(1)), static_cast<int>(picture.shape(0)), {}};
        // One 16-bit instantiation serves both input types. The samples come back at depth 8, so
        // copying them into uint8_t vectors drops no bits.
        for (const Plane16& p : planesOf<uint16_t>(picture, "picture", from, 8)) {
          in.planes.push_back(
              Plane{p.width, p.height, std::vector<uint8_t>(p.samples.begin(), p.samples.end())});
        }
        const std::pair<int, int> out = outputSize(in.width, in.height, size, scale);
        MeasureRequest request;
        request.csv = true;
        MeasureResult result;
        {
          // The block ends before the dict is built, because creating Python objects needs the GIL
          // back.
          py::gil_scoped_release release;
          result =
              measureRun(in, out.first, out.second, tables.first, tables.second, s.model, request);
        }
        // The rows of --measure-csv, axis,name,value, as {axis: {name: value}}.
        py::dict figures;
        std::size_t at = 0;
        // Takes one line per turn. A last line without a newline makes find return npos: substr
        // then takes the rest, and at moves to the end, which stops the loop.
        while (at < result.csv.size()) {
          const std::size_t end = result.csv.find('\n', at);
          const std::string line = result.csv.substr(at, end - at);
          at = end == std::string::npos ? result.csv.size() : end + 1;
          const std::size_t a = line.find(',');
          const std::size_t b = line.find(',', a + 1);
          // Skips the header and lines with fewer than two commas, empty ones included. If the
          // first comma is missing, a + 1 wraps to 0, so the second search is still well defined.
          if (a == std::string::npos || b == std::string::npos || line == "axis,name,value") {
            continue;
          }
          const py::str axis(line.substr(0, a));
          if (!figures.contains(axis)) figures[axis] = py::dict();
          const std::string value = line.substr(b + 1);
          // The cast gives another reference to the stored dict, not a copy, so the assignment
          // lands in figures. A row "x,name,1.5" sets figures["x"]["name"] to 1.5, and a repeated
          // name overwrites the earlier value. Text that is no number makes stod throw.
          figures[axis].cast<py::dict>()[py::str(line.substr(a + 1, b - a - 1))] =
              value == "inf" ? INFINITY : std::stod(value);
        }
        return figures;
      },
      py::arg("picture"), py::arg("size") = py::none(), py::arg("scale") = py::none(),
      py::arg("table") = nullptr, py::arg("htable") = nullptr, py::arg("vtable") = nullptr,
      py::arg("mapping") = "centre", py::arg("rounding") = "nearest",
      py::arg("precision") = "sample", py::arg("order") = "hv", py::arg("edges") = "replicate",
      py::arg("input_depth") = py::none(),
      "The figures swlut-preview --measure-csv gives for the run scale() would make, as "
      "{axis: {name: value}}, inf as math.inf.");

  // --fit's choice: the table for each axis, and the figures behind it.
  struct FitResult {
    // h is chosen from the two widths and v from the two heights.
    TableChoice h;
    TableChoice v;
    FitFigures hFigures;
    FitFigures vFigures;
  };
  auto figuresOf = [](const TableChoice& c, const FitFigures& f) {
    py::dict d;
    d["cut_off"] = c.cutOff;
    d["gain"] = c.gain;
    d["downscale"] = c.downscale;
    d["target_pct"] = c.target;
    // A negative value is the marker that becomes None; zero would be passed on as a figure.
    d["minus_6db_pct"] = c.minus6dB < 0 ? py::none() : py::cast(c.minus6dB);  // not reached
    d["reachable"] = c.reachable;
    // None where the zone plate has no frequency above the output's Nyquist, or no
    // output sample lies there.
    d["alias_db"] = f.aliasDb ? py::cast(*f.aliasDb) : py::none();
    // Why alias_db is None, as --fit --measure says it: None when it is a figure.
    d["alias_reason"] = f.aliasDb ? py::none() : py::cast(aliasReason(f));
    d["edge_overshoot_pct"] = f.edgeOvershootPct;
    return d;
  };
  // No constructor is bound, so Python gets a Fit only from fit(). Each read of h or v makes a new
  // table.
  py::class_<FitResult>(m, "Fit", "The tables swlut-preview --fit chooses for a ratio.")
      .def_property_readonly(
          "h", [](const FitResult& f) { return makeTable(f.h.cutOff, f.h.gain, 128); },
          "The horizontal axis's table (128 phases).")
      .def_property_readonly(
          "v", [](const FitResult& f) { return makeTable(f.v.cutOff, f.v.gain, 128); },
          "The vertical axis's table (128 phases).")
      .def_property_readonly(
          "figures",
          [figuresOf](const FitResult& f) {
            // The lambda holds its own copy of figuresOf, since properties are read long after
            // defineFigures has returned.
            py::dict d;
            d["h"] = figuresOf(f.h, f.hFigures);
            d["v"] = figuresOf(f.v, f.vFigures);
            return d;
          },
          "Per axis, what --fit --measure prints: the cut-off and gain, whether it downscales, "
          "the output's Nyquist frequency in % of the input's (target_pct), the table's -6 dB "
          "point (minus_6db_pct), whether that target is reachable, the aliasing on the zone "
          "plate (alias_db, None where there is none or it is undefined) and the edge "
          "overshoot (edge_overshoot_pct).")
      .def("__repr__", [](const FitResult& f) {
        return "<swlut.Fit h fc" + std::to_string(f.h.cutOff) + ", v fc" +
               std::to_string(f.v.cutOff) + ">";
      });

  m.def(
      "fit",
      [](std::pair<int64_t, int64_t> in, std::pair<int64_t, int64_t> out, double sharpness) {
        // The sides arrive as 64-bit values and are bounded here, before chooseTable sees a zero,
        // negative or huge one.
        for (const int64_t side : {in.first, in.second, out.first, out.second}) {
          if (side < 1 || side > kMaxPictureSide) {
            throw py::value_error("every side must be 1..16384, the picture limit");
          }
        }
        // Written as a negated range so that NaN, which fails both comparisons, is refused too.
        if (!(sharpness >= 0 && sharpness <= 1)) throw py::value_error("sharpness must be 0..1");
        FitResult r{chooseTable(in.first, out.first, sharpness),
                    chooseTable(in.second, out.second, sharpness),
                    {},
                    {}};
        // Held to the end of the lambda: the GIL is back before pybind11 turns the returned struct
        // into a Python object.
        py::gil_scoped_release release;
        r.hFigures = fitFigures(r.h.cutOff, r.h.gain, in.first, out.first);
        r.vFigures = fitFigures(r.v.cutOff, r.v.gain, in.second, out.second);
        return r;
      },
      py::arg("in_size"), py::arg("out_size"), py::arg("sharpness") = 0.0,
      "The tables --fit chooses for in_size -> out_size (width, height): .h and .v, and their "
      ".figures.");
}

}  // namespace swlut
