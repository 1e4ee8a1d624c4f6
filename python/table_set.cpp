// The swlut module: a driver's table set, as swlut-preview --fit-set makes it.
#include "measure/set_files.h"
#include "module.h"

namespace swlut {

namespace {

// The kReachable case breaks to the return after the switch, so the function has a result on every
// path, and a value outside the enumerators reads as "reachable" too.
const char* kindName(BandKind kind) {
  switch (kind) {
    case BandKind::kUpscale:
      return "upscale";
    case BandKind::kNearOne:
      return "near one";
    case BandKind::kBelow:
      return "below";
    case BandKind::kReachable:
      break;
  }
  return "reachable";
}

// A scale factor as the plain decimal the set's rule reads: a str as it is; a number by
// its shortest repr, written without an exponent.
std::string plainOf(const py::handle& value, const char* name) {
  // A str is passed on unchecked; fit_set gives it to stepRangeOf, whose message becomes the
  // ValueError.
  if (py::isinstance<py::str>(value)) return value.cast<std::string>();
  // Python's bool is a subclass of int, so True would pass the int test as 1 unless refused first.
  if (py::isinstance<py::bool_>(value) ||
      !(py::isinstance<py::int_>(value) || py::isinstance<py::float_>(value))) {
    throw py::type_error(std::string(name) + " must be a number or a str of a plain decimal");
  }
  // Decimal gets the repr and not the float itself: 0.1 becomes exactly 0.1, where Decimal(0.1)
  // would carry the long binary expansion of the double.
  const py::object decimal = py::module_::import("decimal").attr("Decimal");
  const py::object exact = decimal(py::repr(value));
  // Decimal accepts the reprs 'inf' and 'nan', so they have to be caught here.
  if (!exact.attr("is_finite")().cast<bool>()) {
    throw py::value_error(std::string(name) + " must be a finite number");
  }
  // Format "f" writes out the exponent a repr may have: 1e-05 becomes 0.00001.
  return py::str(py::module_::import("builtins").attr("format")(exact, "f")).cast<std::string>();
}

}  // namespace

// TableSet has no constructor for Python; fit_set returns one. Its bands hold Table objects, so
// defineTables must have registered that class before bands is read.
void defineTableSet(py::module_& m) {
  py::class_<SetFiles>(m, "TableSet",
                       "A driver's table set, as swlut-preview --fit-set makes it for a range of "
                       "scale factors.")
      .def_property_readonly(
          "bands",
          [](const SetFiles& f) {
            // The list and its dicts are built anew at each access, so changing them in Python
            // leaves the set as it was.
            py::list bands;
            for (std::size_t i = 0; i < f.set.bands.size(); ++i) {
              const SetBand& b = f.set.bands[i];
              // A band finds its table through tableOf, not by its own index: the set may hold a
              // different number of tables than bands.
              const SetTableFile& t = f.tables[f.tableOf[i]];
              const SetBandFigures& g = f.figures[i];
              py::dict d;
              d["kind"] = kindName(b.kind);
              d["first_step"] = b.firstStep;
              d["last_step"] = b.lastStep;
              // Scale falls as the step rises, so the band's last step gives its low scale and the
              // first step its high one.
              d["low_scale"] = scaleOfStep(b.lastStep);
              d["high_scale"] = scaleOfStep(b.firstStep);
              // The table's text goes through the strict reader as a file's would; with the file
              // name as both name and label, the Table's write() saves under that name.
              d["table"] = readTableText(t.bytes, t.fileName, t.fileName);
              d["worst_error_pct"] = b.worstError ? py::cast(*b.worstError) : py::none();
              // worstStep is read only when there is a worst error, so both entries are None
              // together.
              d["worst_at_scale"] = b.worstError ? py::cast(scaleOfStep(b.worstStep)) : py::none();
              py::dict figures;
              figures["alias_db"] = g.aliasDb ? py::cast(*g.aliasDb) : py::none();
              // Exactly one of alias_db and alias_reason is None.
              figures["alias_reason"] = g.aliasDb ? py::none() : py::cast(g.aliasReason);
              figures["edge_overshoot_pct"] = g.edgeOvershootPct;
              d["figures"] = figures;
              bands.append(d);
            }
            return bands;
          },
          "The bands by increasing step: each a dict of its kind ('upscale', 'near one', "
          "'reachable', 'below'), its steps (first_step, last_step), its scale factors "
          "(low_scale, high_scale), its table, its worst error in points of % "
          "(worst_error_pct, None for an upscale) and the scale where it falls "
          "(worst_at_scale), and the figures --fit gives its table at its smallest scale.")
      .def_property_readonly(
          "error_pct",
          [](const SetFiles& f) { return f.set.error ? py::cast(*f.set.error) : py::none(); },
          "E: the largest error over the reachable steps, in points of % (None when no scale "
          "factor of the range is reachable).")
      .def_property_readonly(
          "summary", [](const SetFiles& f) { return setSummary(f, {}); },
          "The lines swlut-preview --fit-set prints.")
      .def(
          "header", [](const SetFiles& f) { return f.header; }, "The text of set.h.")
      .def(
          "write",
          [](const SetFiles& f, const std::string& directory) {
            // Declared outside the block so that the result outlives it: the errors below are
            // raised with the GIL held again.
            SetWrite w;
            {
              py::gil_scoped_release release;
              w = writeSetFiles(f, directory);
            }
            // Status 2 is a ValueError, any other non-zero status an OSError naming the path, and
            // 0 means written.
            if (w.status == 2) throw py::value_error(w.what);
            if (w.status != 0) {
              PyErr_SetString(PyExc_OSError, (w.path + ": " + w.what).c_str());
              throw py::error_already_set();
            }
            return w.unused;
          },
          py::arg("directory"),
          "Writes the tables, set.h, set.csv and set.svg into `directory` (made if it does "
          "not exist), all or nothing, as --fit-set does. Returns the SW LUT files there that "
          "the set does not use.")
      .def("__repr__", [](const SetFiles& f) {
        return "<swlut.TableSet " + std::to_string(f.set.bands.size()) + " bands, " +
               std::to_string(f.tables.size()) + " tables>";
      });

  m.def(
      "fit_set",
      [](const py::object& low, const py::object& high, int setSize, double sharpness, int phases,
         const std::string& name) {
        SetRequest r;
        r.low = plainOf(low, "low");
        r.high = plainOf(high, "high");
        StepRange range;
        // An empty message means success, and range is then filled for makeSetFiles below.
        if (const std::string e = stepRangeOf(r.low, r.high, range); !e.empty()) {
          throw py::value_error(e);
        }
        if (setSize < 1 || setSize > kMaxSetSize) throw py::value_error("set_size must be 1..64");
        // Written as a negation so that NaN is refused: it fails both comparisons, while a test
        // for below 0 or above 1 would let it through.
        if (!(sharpness >= 0 && sharpness <= 1)) throw py::value_error("sharpness must be 0..1");
        if (phases != 64 && phases != 128) throw py::value_error("phases must be 64 or 128");
        if (!cIdentifier(name)) throw py::value_error("name '" + name + "' is not a C identifier");
        r.setSize = setSize;
        r.sharpness = sharpness;
        r.phases = phases == 64 ? PhaseCount::k64 : PhaseCount::k128;
        r.name = name;
        r.version = SWLUT_VERSION;
        // From here on no Python object is touched. The GIL is taken back as the lambda returns,
        // before the result is turned into a Python object.
        py::gil_scoped_release release;
        return makeSetFiles(r, range);
      },
      py::arg("low"), py::arg("high"), py::arg("set_size") = 8, py::arg("sharpness") = 0.0,
      py::arg("phases") = 128, py::arg("name") = "swlut_set",
      "The table set swlut-preview --fit-set makes for the scale factors low..high (output "
      "over input): .bands, .error_pct, .header() and .write(directory).");
}

}  // namespace swlut
