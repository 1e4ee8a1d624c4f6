// The swlut module: tables as swlut makes and swlut-inspect reads them.
#include "module.h"

namespace swlut {

// Null until the module's set-up points it at the TableError class, so raiseTableError may not be
// called before that. It is a borrowed pointer: the static exception object in the set-up holds
// the reference.
PyObject* tableErrorType = nullptr;

// Makes the exception object itself, rather than setting a type and a message, so that entry and
// byte can be attached before Python sees it. It leaves by a throw on every path, which lets
// callers go on as if the failing case were gone.
[[noreturn]] void raiseTableError(const std::string& message, int entry, int byte) {
  py::object error = py::reinterpret_borrow<py::object>(tableErrorType)(message);
  error.attr("entry") = entry;
  error.attr("byte") = byte;
  // Python takes its own reference here, so the local object may be released as the throw unwinds.
  PyErr_SetObject(tableErrorType, error.ptr());
  throw py::error_already_set();
}

// The tables made or read in this file all come through here, which keeps decoded in step with
// contents. A table without a name gets nullopt, which write() and export look at; the label is
// for display and is given in every case.
PyTable fromContents(const SwLutContents& contents, std::optional<std::string> name,
                     std::string label) {
  PyTable t;
  t.contents = contents;
  decodeSwLut(contents, t.decoded);
  t.fileName = std::move(name);
  t.label = std::move(label);
  return t;
}

// Refuses a bad cut-off or phase count but clamps the gain. The clamped gain goes into both the
// entries and the name, so a gain of 1.7 gives the table and the file name of 1.4.
PyTable makeTable(int cutOff, double gain, int phases) {
  if (cutOff < kMinCutOff || cutOff > kMaxCutOff) {
    throw py::value_error("cut_off must be 10..105, not " + std::to_string(cutOff));
  }
  if (phases != 64 && phases != 128) {
    throw py::value_error("phases must be 64 or 128, not " + std::to_string(phases));
  }
  // NaN compares false with both limits, so the clamp below would pass it on to buildSwLut.
  if (std::isnan(gain)) throw py::value_error("gain must be a number");
  // swlut clamps a gain outside 1.0..1.4, saying so; so does this, as a warning.
  if (gain > kMaxGain || gain < kMinGain) {
    // The message is chosen before gain is overwritten, since the choice depends on the value the
    // caller gave.
    const char* line = gain > kMaxGain ? "maximum gain = 1.4, set gain = 1.4"
                                       : "minmum gain = 1.0, set gain = 1.0";
    gain = gain > kMaxGain ? kMaxGain : kMinGain;
    // A warnings filter set to "error" turns the warning into an exception. PyErr_WarnEx then
    // returns non-zero with the error already set, and it has to be thrown on.
    if (PyErr_WarnEx(PyExc_UserWarning, line, 1) != 0) throw py::error_already_set();
  }
  const PhaseCount count = phases == 64 ? PhaseCount::k64 : PhaseCount::k128;
  SwLutTables tables;
  buildSwLut(cutOff, gain, tables);
  SwLutFileName name;
  formatSwLutName(cutOff, gain, name);
  return fromContents(SwLutContents{count, tables.entries}, std::string(name.data()),
                      std::string(name.data()));
}

// Formats the text afresh from the entries. The string is made with the length formatSwLut
// returns, not up to a terminator, so it holds exactly the bytes of the file.
std::string fileText(const PyTable& t) {
  SwLutText text;
  const std::size_t n = formatSwLut(t.contents.entries, t.contents.phases, text);
  return std::string(text.data(), n);
}

// The strict reader's verdict on a file's text, phase sums included.
PyTable readTableText(const std::string& text, std::optional<std::string> name,
                      const std::string& label) {
  SwLutContents contents;
  SwLutDefect defect;
  if (!parseSwLut(text, contents, defect)) {
    // Does not return, so the contents below are used only after a full parse.
    raiseTableError(describeDefect(defect), defect.entry, defect.byte);
  }
  PyTable t = fromContents(contents, std::move(name), label);
  // The sums are those of the decoded weights, so this test has to follow fromContents; an empty
  // string means that no phase is off.
  if (const std::string sums = phaseSumDefect(t.decoded); !sums.empty()) {
    // The phase number is taken from the message: it must start at the seventh character, and stoi
    // stops at the first character that is no digit. Rewording phaseSumDefect's message can break
    // this.
    const int phase = std::stoi(sums.substr(6));
    // The message counts phases while the file counts entries. With a step of 2, phase 10 is entry
    // 5, and the byte is that entry's first.
    const int entry = phase / phaseStep(contents.phases);
    raiseTableError(sums, entry, entry * kEntryBytes);
  }
  return t;
}

// The decoded table is indexed by phase at full resolution, so row k is phase k * step and phases
// between the rows are passed over. The array is new at each call: writing into it does not change
// the table.
py::array_t<int16_t> weightsOf(const PyTable& t) {
  const int step = phaseStep(t.contents.phases);
  const int rows = entryCount(t.contents.phases);
  py::array_t<int16_t> out({rows, kTaps});
  auto w = out.mutable_unchecked<2>();
  for (int k = 0; k < rows; ++k) {
    for (int tap = 0; tap < kTaps; ++tap) {
      w(k, tap) = static_cast<int16_t>(t.decoded.coefTb[coefIndex(tap, k * step)]);
    }
  }
  return out;
}

void defineTables(py::module_& m) {
  py::class_<PyTable>(m, "Table", "A SW LUT table: made as swlut makes it, or read.")
      .def(py::init(&makeTable), py::arg("cut_off") = 60, py::arg("gain") = 1.0,
           py::arg("phases") = 64,
           "The table swlut makes for a cut-off (10..105 % of Nyquist), a gain (clamped to "
           "1.0..1.4 with a UserWarning) and 64 or 128 phases.")
      .def_static(
          "read",
          [](const py::object& source) {
            // The file's bytes (bytes, bytearray, memoryview), or its path (str or
            // os.PathLike); nothing else is taken for either.
            if (py::isinstance<py::bytes>(source) || py::isinstance<py::bytearray>(source) ||
                py::isinstance<py::memoryview>(source)) {
              // bytes() brings the three kinds to one, so a single cast serves them all. They must
              // be taken before the path branch, where fspath would accept bytes as a path.
              const py::bytes bytes = py::module_::import("builtins").attr("bytes")(source);
              return readTableText(bytes.cast<std::string>(), std::nullopt, "-");
            }
            const py::module_ os = py::module_::import("os");
            if (!py::isinstance<py::str>(source) && !py::isinstance(source, os.attr("PathLike"))) {
              throw py::type_error(
                  "Table.read takes a path (str or os.PathLike) or the file's bytes, not " +
                  std::string(py::str(source.get_type().attr("__name__"))));
            }
            // fspath unwraps a PathLike, which may give str or bytes, and fsdecode makes either a
            // str.
            const std::string path = py::str(os.attr("fsdecode")(os.attr("fspath")(source)));
            // c_str() would end at the NUL, and another, shorter path would be opened.
            if (path.find('\0') != std::string::npos) {
              throw py::value_error("a path with a NUL byte in it");
            }
            SwLutContents contents;
            std::string error;
            if (!readSwLutFile(path.c_str(), contents, error)) {
              // The reader reports both kinds of failure as text, so the prefix tells them apart:
              // "cannot ..." becomes an OSError, all else a TableError.
              if (error.rfind("cannot ", 0) == 0) {  // not a defect: the file itself
                // Saved at once, before another call can change it. Where errno is 0 the error
                // becomes EIO, because an OSError with number 0 would read as success.
                const int saved = errno;
                errno = saved != 0 ? saved : EIO;
                PyErr_SetFromErrnoWithFilename(PyExc_OSError, path.c_str());
                throw py::error_already_set();
              }
              // The reader's message; where it comes from a defect, where that lies.
              int entry = -1;
              int byte = -1;
              // Both numbers must be found. If the scan stops after the first, entry has already
              // been written, so both go back to -1, which stands for no known place.
              if (std::sscanf(error.c_str(), "entry %d (byte %d)", &entry, &byte) != 2) {
                entry = byte = -1;
              }
              raiseTableError(error, entry, byte);
            }
            // Written out as text and read again, so that a file gets the same phase sum check as
            // bytes do. The path becomes the label but not the name, so write() on this table
            // needs a file path.
            return readTableText(fileText(fromContents(contents, std::nullopt, path)), std::nullopt,
                                 path);
          },
          py::arg("path_or_bytes"),
          "Reads a SW LUT file (a path, or its bytes) with the strict reader; a defect, phase "
          "sums included, raises TableError.")
      .def_static(
          "from_weights",
          [](const py::array& given) {
            // Weights are whole numbers of 1/256: a fraction is refused, not truncated.
            const py::module_ np = py::module_::import("numpy");
            // The test is made on a float64 form of the input, before any cast to integers: 1.5
            // differs from its floor 1 and is refused, and NaN differs even from itself.
            const py::array asFloat = np.attr("asarray")(given, "float64");
            if (!np.attr("all")(np.attr("equal")(np.attr("floor")(asFloat), asFloat))
                     .cast<bool>()) {
              throw py::value_error("weights must be whole numbers (in 1/256)");
            }
            // forcecast takes any numeric type and would cut fractions off silently; the check
            // above is what makes it lose nothing.
            const py::array_t<int64_t, py::array::forcecast> weights = given;
            // The number of dimensions is tested first, since shape(1) does not exist for a
            // one-dimensional array.
            if (weights.ndim() != 2 || weights.shape(1) != 4 ||
                (weights.shape(0) != 64 && weights.shape(0) != 128)) {
              throw py::value_error("weights must have the shape (64 or 128, 4)");
            }
            const auto rows = static_cast<int>(weights.shape(0));
            const PhaseCount phases = rows == 64 ? PhaseCount::k64 : PhaseCount::k128;
            const int step = phaseStep(phases);
            auto w = weights.unchecked<2>();
            // Zeroed, because with 64 rows only the phases at multiples of the step are filled in.
            CoefTable coefTb{};
            for (int k = 0; k < rows; ++k) {
              int64_t sum = 0;
              for (int t = 0; t < kTaps; ++t) {
                const int64_t v = w(k, t);
                // The range is tested on the 64-bit value, so the narrowing to int32 below cannot
                // change it. The errors name the phase, not the row: with a step of 2, row 5 is
                // phase 10.
                if (v < -tapMaxMagnitude(t) || v > tapMaxMagnitude(t)) {
                  throw py::value_error("phase " + std::to_string(k * step) + ", tap " +
                                        std::to_string(t) + ": " + std::to_string(v) +
                                        " does not fit the tap's code (at most " +
                                        std::to_string(tapMaxMagnitude(t)) + ")");
                }
                coefTb[coefIndex(t, k * step)] = static_cast<int32_t>(v);
                sum += v;
              }
              // The sum must be exact and is not normalised: -16, 144, 144, -16 makes 256, while a
              // row that makes 255 is refused.
              if (sum != kUnitWeight) {
                throw py::value_error("phase " + std::to_string(k * step) + ": weights sum to " +
                                      std::to_string(sum) + ", not 256");
              }
            }
            // Two steps lead from weights to entries: codeTaps turns each weight into its tap's
            // code, then mapToSwLut packs the codes for all phases, the unfilled ones included.
            CoefTable codes{};
            codeTaps(coefTb, codes);
            SwLutContents contents{phases, {}};
            LutEntries all{};
            mapToSwLut(codes, all);
            // Copies just the entries of the phases given. An entry keeps its place by phase in
            // both arrays, so row k lies at k * step * kEntryBytes and the entries of a 64-phase
            // table are not closed up; the gaps stay zero.
            for (int k = 0; k < rows; ++k) {
              const auto at = static_cast<std::size_t>(k * step * kEntryBytes);
              std::memcpy(&contents.entries[at], &all[at], kEntryBytes);
            }
            return fromContents(contents, std::nullopt, "-");
          },
          py::arg("weights"),
          "A table of one's own filter: a (64 or 128, 4) array in 1/256, tap order 0..3; "
          "every phase must sum to 256 and every weight fit its tap's code.")
      .def_property_readonly(
          "file_name", [](const PyTable& t) { return t.fileName; },
          "The name swlut writes the table under, or None.")
      .def_property_readonly(
          "file_bytes", [](const PyTable& t) { return py::bytes(fileText(t)); },
          "The SW LUT file's bytes, exactly as swlut writes them.")
      .def_property_readonly("weights", &weightsOf,
                             "The decoded weights, (phases, 4) int16 in 1/256, tap order 0..3.")
      .def_property_readonly(
          "words",
          [](const PyTable& t) {
            // The vector ends with this call, so its words are copied into memory that the numpy
            // array owns.
            const std::vector<uint64_t> words = exportWords(t.contents);
            py::array_t<uint64_t> out(static_cast<py::ssize_t>(words.size()));
            std::memcpy(out.mutable_data(), words.data(), words.size() * sizeof(uint64_t));
            return out;
          },
          "The 40-bit entry words in file order.")
      .def_property_readonly(
          "phases", [](const PyTable& t) { return entryCount(t.contents.phases); }, "64 or 128.")
      .def_property_readonly(
          "summary",
          [](const PyTable& t) {
            return formatSummary(t.label, summarizeTable(t.decoded.coefTb, t.decoded.phases));
          },
          "swlut-inspect's summary of the table, final newline included.")
      .def(
          "response",
          [](const PyTable& t, const std::vector<double>& frequencies, std::optional<int> phase) {
            for (const double f : frequencies) {
              if (!std::isfinite(f)) throw py::value_error("a frequency must be a finite number");
            }
            const int step = phaseStep(t.contents.phases);
            std::vector<int> phases;
            if (phase) {
              // A phase must be one the table stores: with a step of 2, phase 3 is refused rather
              // than rounded to a neighbour.
              if (*phase < 0 || *phase >= kPhases || *phase % step != 0) {
                throw py::value_error("the table holds no phase " + std::to_string(*phase));
              }
              phases.push_back(*phase);
            } else {
              for (int p = 0; p < kPhases; p += step) phases.push_back(p);
            }
            // Two-dimensional even for a single phase, so that one loop fills both cases.
            py::array_t<double> out({static_cast<py::ssize_t>(phases.size()),
                                     static_cast<py::ssize_t>(frequencies.size())});
            auto o = out.mutable_unchecked<2>();
            for (std::size_t r = 0; r < phases.size(); ++r) {
              // Fetched once for each row, as the weights depend on the phase and not on the
              // frequency.
              const PhaseWeights w = phaseWeights(t.decoded.coefTb, phases[r]);
              for (std::size_t f = 0; f < frequencies.size(); ++f) {
                o(static_cast<py::ssize_t>(r), static_cast<py::ssize_t>(f)) =
                    magnitudeAt(w, frequencies[f]);
              }
            }
            // With a phase given, the first row is returned alone, so the result has the shape of
            // the frequencies. Without one, even a single frequency keeps both axes.
            return phase ? py::array(out[py::int_(0)]) : py::array(out);
          },
          py::arg("frequencies"), py::arg("phase") = py::none(),
          "Linear magnitudes |H| at frequencies in % of the input's Nyquist: a row per phase "
          "the table holds, or one row for `phase`.")
      .def(
          "export",
          [](const PyTable& t, const std::string& format) -> py::object {
            const std::optional<ExportFormat> f = exportFormatNamed(format);
            if (!f) {
              throw py::value_error(std::string("format must be one of ") + kExportFormatNames);
            }
            ExportSource source;
            // A table without a name is exported under its label: "-" for one made from bytes or
            // weights, else the path it was read from.
            source.fileName = t.fileName.value_or(t.label);
            int32_t cutOff = 0;
            double gain = 0;
            // Fills cutOff and gain when the name states them. The two start at 0 because they are
            // copied into the source in either case.
            source.nameStates = parseSwLutName(source.fileName, cutOff, gain);
            source.cutOff = cutOff;
            source.gain = gain;
            source.program = std::string("swlut-inspect ") + SWLUT_VERSION;
            // madeAsNamed compares with the cut-off and gain from the name, so it is called only
            // when the name gave them.
            source.madeAsNamed = source.nameStates && madeAsNamed(t.contents, cutOff, gain);
            const std::string text = exportTable(t.contents, source, *f);
            // The bin format is raw data and need not be valid UTF-8, which a str would require.
            if (*f == ExportFormat::kBin) return py::bytes(text);
            return py::str(text);
          },
          py::arg("format"), "The table in a hardware flow's format: c, coe, mif, memh or bin.")
      .def(
          "write",
          [](const PyTable& t, const std::string& where) {
            std::string path = where;
            // The argument has two meanings: a directory for a table with a name, the whole file
            // path for one without. So "out" gives out/ plus the name in the first case and a file
            // called out in the second.
            if (t.fileName) {
              path = where + "/" + *t.fileName;
            } else if (where == ".") {
              // "." is the default and can only be a directory, so this catches a plain write() on
              // a table without a name.
              throw py::value_error("this table has no name of its own: give write() a file path");
            }
            const std::string text = fileText(t);
            if (const int error = replaceFile(path.c_str(), text.data(), text.size()); error != 0) {
              PyErr_SetFromErrnoWithFilename(PyExc_OSError, path.c_str());
              throw py::error_already_set();
            }
            return path;
          },
          py::arg("directory") = ".",
          "Writes the SW LUT file by swlut's safe replace: into `directory` under its name, or to "
          "the path given for a table without one. Returns the path.")
      .def(
          "_repr_svg_",
          [](const PyTable& t) {
            return svgPlot({PlotSeries{t.label, t.decoded.phases, t.decoded.coefTb}});
          },
          "swlut-inspect --svg's page of the table, which a notebook draws.")
      .def("__repr__", [](const PyTable& t) {
        return "<swlut.Table " + t.label + ", " + std::to_string(entryCount(t.contents.phases)) +
               " phases>";
      });
}

}  // namespace swlut
