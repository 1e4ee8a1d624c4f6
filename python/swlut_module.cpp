// The core as a Python module: tables as swlut makes and swlut-inspect reads them, and
// pictures scaled by the model as swlut-preview scales them, bit for bit the same.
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
namespace {

PyObject* tableErrorType = nullptr;

// A table with its entries and, when swlut would write it under a name, that name.
struct PyTable {
  SwLutContents contents;
  DecodedSwLut decoded;
  std::optional<std::string> fileName;
  std::string label;  // what summaries and plots call it
};

[[noreturn]] void raiseTableError(const std::string& message, int entry, int byte) {
  py::object error = py::reinterpret_borrow<py::object>(tableErrorType)(message);
  error.attr("entry") = entry;
  error.attr("byte") = byte;
  PyErr_SetObject(tableErrorType, error.ptr());
  throw py::error_already_set();
}

PyTable fromContents(const SwLutContents& contents, std::optional<std::string> name,
                     std::string label) {
  PyTable t;
  t.contents = contents;
  decodeSwLut(contents, t.decoded);
  t.fileName = std::move(name);
  t.label = std::move(label);
  return t;
}

PyTable makeTable(int cutOff, double gain, int phases) {
  if (cutOff < kMinCutOff || cutOff > kMaxCutOff) {
    throw py::value_error("cut_off must be 10..105, not " + std::to_string(cutOff));
  }
  if (phases != 64 && phases != 128) {
    throw py::value_error("phases must be 64 or 128, not " + std::to_string(phases));
  }
  if (std::isnan(gain)) throw py::value_error("gain must be a number");
  // swlut clamps a gain outside 1.0..1.4, saying so; so does this, as a warning.
  if (gain > kMaxGain || gain < kMinGain) {
    const char* line = gain > kMaxGain ? "maximum gain = 1.4, set gain = 1.4"
                                       : "minmum gain = 1.0, set gain = 1.0";
    gain = gain > kMaxGain ? kMaxGain : kMinGain;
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
    raiseTableError(describeDefect(defect), defect.entry, defect.byte);
  }
  PyTable t = fromContents(contents, std::move(name), label);
  if (const std::string sums = phaseSumDefect(t.decoded); !sums.empty()) {
    const int phase = std::stoi(sums.substr(6));
    const int entry = phase / phaseStep(contents.phases);
    raiseTableError(sums, entry, entry * kEntryBytes);
  }
  return t;
}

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

// ---- pictures -------------------------------------------------------------------------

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
                    std::optional<int> threads) {
  Switches s;
  s.model.mapping =
      pick("mapping", mapping,
           {std::pair{"centre", SourceMapping::kCentre},
            std::pair{"corner", SourceMapping::kCorner}, std::pair{"end", SourceMapping::kEnd}});
  s.model.rounding =
      pick("rounding", rounding,
           {std::pair{"nearest", Rounding::kNearest}, std::pair{"floor", Rounding::kFloor},
            std::pair{"pair-floor", Rounding::kPairFloor}});
  s.model.precision =
      pick("precision", precision,
           {std::pair{"sample", Precision::kEightBit}, std::pair{"8bit", Precision::kEightBit},
            std::pair{"full", Precision::kFull}});
  s.model.order = pick(
      "order", order,
      {std::pair{"hv", PassOrder::kHorizontalFirst}, std::pair{"vh", PassOrder::kVerticalFirst}});
  s.model.edges =
      pick("edges", edges,
           {std::pair{"replicate", EdgeMode::kReplicate}, std::pair{"zero", EdgeMode::kZero}});
  if (depth != 8 && depth != 10 && depth != 12 && depth != 16) {
    throw py::value_error("depth must be 8, 10, 12 or 16, not " + std::to_string(depth));
  }
  s.depth = depth;
  if (inputDepth && (*inputDepth < 1 || *inputDepth > 16)) {
    throw py::value_error("input_depth must be 1..16");
  }
  s.inputDepth = inputDepth;
  s.threads = threads.value_or(defaultThreadCount());
  if (s.threads < 1 || s.threads > kMaxThreads) {
    throw py::value_error("threads must be 1..256");
  }
  return s;
}

// The output size as swlut-preview makes it: `size` (width, height), or both sides
// times `scale` rounded with halves up and at least 1, or the input's.
std::pair<int, int> outputSize(int width, int height,
                               std::optional<std::pair<int64_t, int64_t>> size,
                               std::optional<double> scale) {
  if (size && scale) throw py::value_error("give size or scale, not both");
  int64_t w = width;
  int64_t h = height;
  if (size) {
    w = size->first;
    h = size->second;
    if (w < 1 || h < 1) throw py::value_error("each side must be at least 1");
  }
  if (scale) {
    if (!(*scale > 0) || !std::isfinite(*scale)) throw py::value_error("scale must be above 0");
    const double sw = std::max(1.0, std::floor(width * *scale + 0.5));
    const double sh = std::max(1.0, std::floor(height * *scale + 0.5));
    if (sw > kMaxPictureSide || sh > kMaxPictureSide) {
      throw py::value_error("scale gives an output beyond the limit of 16384 a side");
    }
    w = static_cast<int64_t>(sw);
    h = static_cast<int64_t>(sh);
  }
  if (!pictureSizeAllowed(w, h)) {
    throw py::value_error("the output size " + std::to_string(w) + "x" + std::to_string(h) +
                          " is beyond the limit");
  }
  return {static_cast<int>(w), static_cast<int>(h)};
}

// One plane scaled by the model, on `threads` threads of the band runner (each call its
// own workspaces, so that Python threads may scale at once).
Plane16 scaleOne(const Plane16& in, int width, int height, const ScalerTable& h,
                 const ScalerTable& v, const Switches& s, const ChromaSiting& siting = {}) {
  Plane16 out{
      width, height,
      std::vector<uint16_t>(static_cast<std::size_t>(width) * static_cast<std::size_t>(height))};
  std::vector<ScaleWorkspace> workspaces(static_cast<std::size_t>(s.threads));
  runBands(s.threads, height, bandRowsFor(height, s.threads), [&](int begin, int end, int worker) {
    scalePlaneRows(in, h, v, s.model, s.depth, siting, workspaces[static_cast<std::size_t>(worker)],
                   out, begin, end);
  });
  return out;
}

// The horizontal and vertical tables of a call: `table` for both, or `htable` with
// `vtable`; without them there is nothing to scale by.
std::pair<ScalerTable, ScalerTable> tablePair(const char* what, const PyTable* table,
                                              const PyTable* htable, const PyTable* vtable) {
  if (table == nullptr && (htable == nullptr || vtable == nullptr)) {
    throw py::type_error(std::string(what) + " needs a table: table=, or htable= with vtable=");
  }
  if (table != nullptr && (htable != nullptr || vtable != nullptr)) {
    throw py::type_error("give table, or htable with vtable, not both");
  }
  const PyTable& ht = table != nullptr ? *table : *htable;
  const PyTable& vt = table != nullptr ? *table : *vtable;
  return {ScalerTable{ht.decoded.phases, ht.decoded.coefTb},
          ScalerTable{vt.decoded.phases, vt.decoded.coefTb}};
}

// A picture (shape (H, W) or (H, W, C), C 1..4) or a plane (2-D) from Python, made safe
// to read: uint8, or uint16 in either byte order and any alignment (a big-endian or a
// misaligned array is brought to native, aligned words, as numpy's astype would), its
// sides checked against the limits before any is narrowed to an int.
py::array samplesOf(const py::array& a, const std::string& what, bool plane) {
  const py::dtype dt = a.dtype();
  if (dt.kind() != 'u' || (dt.itemsize() != 1 && dt.itemsize() != 2)) {
    throw py::type_error(what + (plane ? " must be a 2-D uint8 or uint16 array"
                                       : " must be a uint8 or uint16 array"));
  }
  if (plane ? a.ndim() != 2 : a.ndim() != 2 && a.ndim() != 3) {
    if (plane) throw py::type_error(what + " must be a 2-D uint8 or uint16 array");
    throw py::value_error(what + " must have the shape (H, W) or (H, W, C)");
  }
  const auto height = static_cast<int64_t>(a.shape(0));
  const auto width = static_cast<int64_t>(a.shape(1));
  const auto channels = static_cast<int64_t>(a.ndim() == 3 ? a.shape(2) : 1);
  if (channels < 1 || channels > 4) throw py::value_error("a picture has 1 to 4 channels");
  if (!pictureSizeAllowed(width, height)) {
    throw py::value_error(what + " " + std::to_string(width) + "x" + std::to_string(height) +
                          " is beyond the picture limits");
  }
  const bool aligned = a.attr("flags").attr("aligned").cast<bool>();
  const bool native = dt.attr("isnative").cast<bool>();
  if (dt.itemsize() == 2 && (!aligned || !native)) {
    return py::module_::import("numpy").attr("ascontiguousarray")(a, "uint16");
  }
  return a;
}

py::array scalePicture(const py::array& given, std::optional<std::pair<int64_t, int64_t>> size,
                       std::optional<double> scale, const PyTable* table, const PyTable* htable,
                       const PyTable* vtable, const Switches& s) {
  const std::pair<ScalerTable, ScalerTable> tables = tablePair("scale", table, htable, vtable);
  const ScalerTable& h = tables.first;
  const ScalerTable& v = tables.second;
  const py::array picture = samplesOf(given, "picture", false);
  const bool bytes = picture.dtype().itemsize() == 1;
  const auto height = picture.shape(0);
  const auto width = picture.shape(1);
  const auto channels = picture.ndim() == 3 ? picture.shape(2) : 1;
  const int inputDepth = s.inputDepth.value_or(bytes ? 8 : 16);
  const std::pair<int, int> outSize =
      outputSize(static_cast<int>(width), static_cast<int>(height), size, scale);
  const int outW = outSize.first;
  const int outH = outSize.second;
  // The samples, read through any strides, brought from the input's depth to the model's.
  std::vector<Plane16> planes(static_cast<std::size_t>(channels),
                              Plane16{static_cast<int>(width), static_cast<int>(height), {}});
  const uint32_t from = (uint32_t{1} << inputDepth) - 1;
  for (auto& p : planes) p.samples.resize(static_cast<std::size_t>(width * height));
  auto fill = [&](auto view) {
    for (py::ssize_t y = 0; y < height; ++y) {
      for (py::ssize_t x = 0; x < width; ++x) {
        for (py::ssize_t c = 0; c < channels; ++c) {
          const uint32_t value = picture.ndim() == 3 ? view(y, x, c) : view(y, x, 0);
          if (value > from) {
            throw py::value_error("sample " + std::to_string(value) + " at (" + std::to_string(x) +
                                  ", " + std::to_string(y) + ") is above the largest " +
                                  std::to_string(inputDepth) + "-bit value");
          }
          planes[static_cast<std::size_t>(c)].samples[static_cast<std::size_t>(y * width + x)] =
              static_cast<uint16_t>(from == (uint32_t{1} << s.depth) - 1
                                        ? value
                                        : convertSample(value, from, s.depth));
        }
      }
    }
  };
  // The samples are read with the GIL released: the array stays alive in the caller.
  auto readAs = [&](auto sample) {
    const py::array_t<decltype(sample)> a = picture;
    py::gil_scoped_release release;
    if (picture.ndim() == 3) {
      auto u = a.template unchecked<3>();
      fill([&](py::ssize_t y, py::ssize_t x, py::ssize_t c) { return u(y, x, c); });
    } else {
      auto u = a.template unchecked<2>();
      fill([&](py::ssize_t y, py::ssize_t x, py::ssize_t) { return u(y, x); });
    }
  };
  if (bytes) {
    readAs(uint8_t{});
  } else {
    readAs(uint16_t{});
  }
  std::vector<Plane16> scaled;
  {
    py::gil_scoped_release release;
    for (const Plane16& p : planes) scaled.push_back(scaleOne(p, outW, outH, h, v, s));
  }
  std::vector<py::ssize_t> shape = {outH, outW};
  if (picture.ndim() == 3) shape.push_back(channels);
  auto store = [&](auto result) {
    auto* data = result.mutable_data();
    const auto n = static_cast<std::size_t>(outW) * static_cast<std::size_t>(outH);
    {
      py::gil_scoped_release release;
      for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t c = 0; c < scaled.size(); ++c) {
          data[i * scaled.size() + c] =
              static_cast<std::remove_reference_t<decltype(data[0])>>(scaled[c].samples[i]);
        }
      }
    }
    return py::array(result);
  };
  if (s.depth == 8) return store(py::array_t<uint8_t>(shape));
  return store(py::array_t<uint16_t>(shape));
}

// A plane of samples (uint8 or uint16, 2-D) at the model's depth, from `inputDepth`.
Plane16 planeOf(const py::array& given, const char* what, int inputDepth, int depth) {
  const py::array a = samplesOf(given, what, true);
  const py::array_t<uint16_t, py::array::forcecast> samples = a;
  auto u = samples.unchecked<2>();
  Plane16 p{static_cast<int>(a.shape(1)), static_cast<int>(a.shape(0)), {}};
  if (!pictureSizeAllowed(p.width, p.height)) {
    throw py::value_error(std::string(what) + " is beyond the picture limits");
  }
  p.samples.resize(static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height));
  const uint32_t from = (uint32_t{1} << inputDepth) - 1;
  const uint32_t top = (uint32_t{1} << depth) - 1;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const uint32_t v = u(y, x);
      if (v > from) {
        throw py::value_error(std::string(what) + ": sample " + std::to_string(v) + " at (" +
                              std::to_string(x) + ", " + std::to_string(y) +
                              ") is above the largest " + std::to_string(inputDepth) +
                              "-bit value");
      }
      p.samples[static_cast<std::size_t>(y * p.width + x)] =
          static_cast<uint16_t>(from == top ? v : convertSample(v, from, depth));
    }
  }
  return p;
}

py::array arrayOf(const Plane16& p, int depth) {
  auto fill = [&](auto out) {
    auto* data = out.mutable_data();
    for (std::size_t i = 0; i < p.samples.size(); ++i) {
      data[i] = static_cast<std::remove_reference_t<decltype(data[0])>>(p.samples[i]);
    }
    return py::array(out);
  };
  if (depth == 8) return fill(py::array_t<uint8_t>({p.height, p.width}));
  return fill(py::array_t<uint16_t>({p.height, p.width}));
}

// A YUV4MPEG2 clip whole: its header and its frames' planes.
// The frames and their parameters are Python lists bound to the clip, so that
// clip.frames.append(...) adds a frame.
struct Clip {
  Y4mHeader header;
  py::list parameters;  // each frame's FRAME parameters (str)
  py::list frames;      // each frame's planes, a sequence of arrays
};

// A list the clip keeps: the very list given, or a new one of an iterable's items.
py::list boundList(const py::object& value) {
  if (py::isinstance<py::list>(value)) return py::reinterpret_borrow<py::list>(value);
  return py::list(value);
}

Clip readClip(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    PyErr_SetFromErrnoWithFilename(PyExc_OSError, path.c_str());
    throw py::error_already_set();
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  Y4mReader reader(descriptorSource(fd));
  Clip clip;
  std::string error;
  if (!reader.readHeader(clip.header, error)) throw py::value_error(path + ": " + error);
  Y4mFrame frame;
  for (;;) {
    const Y4mReader::Next next = reader.readFrame(clip.header, frame, error);
    if (next == Y4mReader::Next::kError) throw py::value_error(path + ": " + error);
    if (next == Y4mReader::Next::kEnd) break;
    clip.parameters.append(frame.parameters);
    py::list planes;
    for (const Plane16& p : frame.planes) planes.append(arrayOf(p, clip.header.depth));
    clip.frames.append(planes);
  }
  return clip;
}

// A reader of a stream held in memory.
ByteSource textSource(const std::string& text) {
  auto at = std::make_shared<std::size_t>(0);
  return [text, at](char* data, std::size_t length) -> long {
    const std::size_t n = std::min(length, text.size() - *at);
    std::memcpy(data, text.data() + *at, n);
    *at += n;
    return static_cast<long>(n);
  };
}

void writeClip(const std::string& path, const Clip& clip) {
  Y4mHeader header = clip.header;
  if (header.tag.empty()) header.tag = "420jpeg";
  std::string data = formatY4mHeader(header);
  // What is written must read back as the clip: a rate, aspect or extension with a space
  // or a newline in it, or one the reader refuses, would make another stream.
  {
    Y4mReader reader(textSource(data));
    Y4mHeader back;
    std::string error;
    if (!reader.readHeader(back, error)) throw py::value_error("the clip's header: " + error);
    if (back.width != header.width || back.height != header.height || back.tag != header.tag ||
        back.rate != header.rate || back.aspect != header.aspect ||
        back.extensions != header.extensions) {
      throw py::value_error(
          "the clip's rate, aspect or extensions do not read back as given (a space or a "
          "newline in one?)");
    }
  }
  const int depth = clip.header.depth;
  const uint32_t top = (uint32_t{1} << depth) - 1;
  const std::size_t frames = py::len(clip.frames);
  const std::size_t parameters = py::len(clip.parameters);
  if (parameters != 0 && parameters != frames) {
    throw py::value_error("frame_parameters has " + std::to_string(parameters) + " items for " +
                          std::to_string(frames) + " frames (give one for each frame, or none)");
  }
  for (std::size_t k = 0; k < frames; ++k) {
    const py::object item = clip.frames[k];
    if (!py::isinstance<py::sequence>(item) || py::isinstance<py::str>(item)) {
      throw py::type_error("frame " + std::to_string(k) + " is not a sequence of planes");
    }
    const auto planes = py::reinterpret_borrow<py::sequence>(item);
    if (static_cast<int>(planes.size()) != planeCount(clip.header.form)) {
      throw py::value_error("frame " + std::to_string(k) + " has " + std::to_string(planes.size()) +
                            " planes, not " + std::to_string(planeCount(clip.header.form)));
    }
    Y4mFrame frame;
    frame.parameters = parameters != 0 ? clip.parameters[k].cast<std::string>() : "";
    if (!frame.parameters.empty()) {  // read back as the reader reads a FRAME line
      Y4mReader reader(textSource("YUV4MPEG2 W1 H1 Cmono\nFRAME " + frame.parameters + "\n_"));
      Y4mHeader one;
      Y4mFrame back;
      std::string error;
      if (!reader.readHeader(one, error) ||
          reader.readFrame(one, back, error) != Y4mReader::Next::kFrame ||
          back.parameters != frame.parameters) {
        throw py::value_error("frame_parameters[" + std::to_string(k) + "] '" + frame.parameters +
                              "' is no FRAME line's parameters" +
                              (error.empty() ? "" : ": " + error));
      }
    }
    for (std::size_t c = 0; c < planes.size(); ++c) {
      Plane16 p = planeOf(planes[c].cast<py::array>(), c == 0 ? "y" : c == 1 ? "cb" : "cr", 16, 16);
      const int w = c == 0 ? clip.header.width : chromaWidth(clip.header.form, clip.header.width);
      const int h =
          c == 0 ? clip.header.height : chromaHeight(clip.header.form, clip.header.height);
      if (p.width != w || p.height != h) {
        throw py::value_error("frame " + std::to_string(k) + ": plane " + std::to_string(c) +
                              " is " + std::to_string(p.width) + "x" + std::to_string(p.height) +
                              ", not " + std::to_string(w) + "x" + std::to_string(h));
      }
      for (const uint16_t v : p.samples) {
        if (v > top) {
          throw py::value_error("frame " + std::to_string(k) + ": a sample above " +
                                std::to_string(top) + ", the largest " + std::to_string(depth) +
                                "-bit value");
        }
      }
      frame.planes.push_back(std::move(p));
    }
    writeY4mFrame(frame, depth, [&](const char* bytes, std::size_t length) {
      data.append(bytes, length);
      return 0;
    });
  }
  if (const int error = replaceFile(path.c_str(), data.data(), data.size()); error != 0) {
    errno = error;
    PyErr_SetFromErrnoWithFilename(PyExc_OSError, path.c_str());
    throw py::error_already_set();
  }
}

}  // namespace
}  // namespace swlut

PYBIND11_MODULE(swlut, m) {
  using namespace swlut;
  m.doc() = "The SW LUT generator, reader and scaler model of swlut, as a module.";
  m.attr("__version__") = SWLUT_VERSION;
  static py::exception<std::runtime_error> tableError(m, "TableError", PyExc_ValueError);
  tableErrorType = tableError.ptr();
  m.attr("TableError").attr("__doc__") =
      "A SW LUT file the strict reader refuses; .entry and .byte say where (from 0).";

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
              const py::bytes bytes = py::module_::import("builtins").attr("bytes")(source);
              return readTableText(bytes.cast<std::string>(), std::nullopt, "-");
            }
            const py::module_ os = py::module_::import("os");
            if (!py::isinstance<py::str>(source) && !py::isinstance(source, os.attr("PathLike"))) {
              throw py::type_error(
                  "Table.read takes a path (str or os.PathLike) or the file's bytes, not " +
                  std::string(py::str(source.get_type().attr("__name__"))));
            }
            const std::string path = py::str(os.attr("fsdecode")(os.attr("fspath")(source)));
            if (path.find('\0') != std::string::npos) {
              throw py::value_error("a path with a NUL byte in it");
            }
            SwLutContents contents;
            std::string error;
            if (!readSwLutFile(path.c_str(), contents, error)) {
              if (error.rfind("cannot ", 0) == 0) {  // not a defect: the file itself
                const int saved = errno;
                errno = saved != 0 ? saved : EIO;
                PyErr_SetFromErrnoWithFilename(PyExc_OSError, path.c_str());
                throw py::error_already_set();
              }
              // The reader's message; where it comes from a defect, where that lies.
              int entry = -1;
              int byte = -1;
              if (std::sscanf(error.c_str(), "entry %d (byte %d)", &entry, &byte) != 2) {
                entry = byte = -1;
              }
              raiseTableError(error, entry, byte);
            }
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
            const py::array asFloat = np.attr("asarray")(given, "float64");
            if (!np.attr("all")(np.attr("equal")(np.attr("floor")(asFloat), asFloat))
                     .cast<bool>()) {
              throw py::value_error("weights must be whole numbers (in 1/256)");
            }
            const py::array_t<int64_t, py::array::forcecast> weights = given;
            if (weights.ndim() != 2 || weights.shape(1) != 4 ||
                (weights.shape(0) != 64 && weights.shape(0) != 128)) {
              throw py::value_error("weights must have the shape (64 or 128, 4)");
            }
            const auto rows = static_cast<int>(weights.shape(0));
            const PhaseCount phases = rows == 64 ? PhaseCount::k64 : PhaseCount::k128;
            const int step = phaseStep(phases);
            auto w = weights.unchecked<2>();
            CoefTable coefTb{};
            for (int k = 0; k < rows; ++k) {
              int64_t sum = 0;
              for (int t = 0; t < kTaps; ++t) {
                const int64_t v = w(k, t);
                if (v < -tapMaxMagnitude(t) || v > tapMaxMagnitude(t)) {
                  throw py::value_error("phase " + std::to_string(k * step) + ", tap " +
                                        std::to_string(t) + ": " + std::to_string(v) +
                                        " does not fit the tap's code (at most " +
                                        std::to_string(tapMaxMagnitude(t)) + ")");
                }
                coefTb[coefIndex(t, k * step)] = static_cast<int32_t>(v);
                sum += v;
              }
              if (sum != kUnitWeight) {
                throw py::value_error("phase " + std::to_string(k * step) + ": weights sum to " +
                                      std::to_string(sum) + ", not 256");
              }
            }
            CoefTable codes{};
            codeTaps(coefTb, codes);
            SwLutContents contents{phases, {}};
            LutEntries all{};
            mapToSwLut(codes, all);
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
              if (*phase < 0 || *phase >= kPhases || *phase % step != 0) {
                throw py::value_error("the table holds no phase " + std::to_string(*phase));
              }
              phases.push_back(*phase);
            } else {
              for (int p = 0; p < kPhases; p += step) phases.push_back(p);
            }
            py::array_t<double> out({static_cast<py::ssize_t>(phases.size()),
                                     static_cast<py::ssize_t>(frequencies.size())});
            auto o = out.mutable_unchecked<2>();
            for (std::size_t r = 0; r < phases.size(); ++r) {
              const PhaseWeights w = phaseWeights(t.decoded.coefTb, phases[r]);
              for (std::size_t f = 0; f < frequencies.size(); ++f) {
                o(static_cast<py::ssize_t>(r), static_cast<py::ssize_t>(f)) =
                    magnitudeAt(w, frequencies[f]);
              }
            }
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
            source.fileName = t.fileName.value_or(t.label);
            int32_t cutOff = 0;
            double gain = 0;
            source.nameStates = parseSwLutName(source.fileName, cutOff, gain);
            source.cutOff = cutOff;
            source.gain = gain;
            source.program = std::string("swlut-inspect ") + SWLUT_VERSION;
            source.madeAsNamed = source.nameStates && madeAsNamed(t.contents, cutOff, gain);
            const std::string text = exportTable(t.contents, source, *f);
            if (*f == ExportFormat::kBin) return py::bytes(text);
            return py::str(text);
          },
          py::arg("format"), "The table in a hardware flow's format: c, coe, mif, memh or bin.")
      .def(
          "write",
          [](const PyTable& t, const std::string& where) {
            std::string path = where;
            if (t.fileName) {
              path = where + "/" + *t.fileName;
            } else if (where == ".") {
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

  m.def(
      "scale",
      [](const py::array& picture, std::optional<std::pair<int64_t, int64_t>> size,
         std::optional<double> scale, const PyTable* table, const PyTable* htable,
         const PyTable* vtable, const std::string& mapping, const std::string& rounding,
         const std::string& precision, const std::string& order, const std::string& edges,
         int depth, std::optional<int> inputDepth, std::optional<int> threads) {
        return scalePicture(
            picture, size, scale, table, htable, vtable,
            switchesOf(mapping, rounding, precision, order, edges, depth, inputDepth, threads));
      },
      py::arg("picture"), py::arg("size") = py::none(), py::arg("scale") = py::none(),
      py::arg("table") = nullptr, py::arg("htable") = nullptr, py::arg("vtable") = nullptr,
      py::arg("mapping") = "centre", py::arg("rounding") = "nearest",
      py::arg("precision") = "sample", py::arg("order") = "hv", py::arg("edges") = "replicate",
      py::arg("depth") = 8, py::arg("input_depth") = py::none(), py::arg("threads") = py::none(),
      "A picture (H, W) or (H, W, C), uint8 or uint16, scaled through a table by the model, as "
      "swlut-preview scales it. size is (width, height). The output is uint8 at depth 8, "
      "uint16 above.");

  m.def(
      "scale_planes",
      [](const py::array& y, const py::array& cb, const py::array& cr,
         std::pair<int64_t, int64_t> size, const std::string& subsampling,
         std::optional<std::string> siting, const PyTable* table, const PyTable* chromaTable,
         const std::string& mapping, const std::string& rounding, const std::string& precision,
         const std::string& order, const std::string& edges, std::optional<int> depth,
         std::optional<int> inputDepth, std::optional<int> threads) {
        if (table == nullptr) throw py::type_error("scale_planes needs table=");
        const ChromaForm form =
            pick("subsampling", subsampling,
                 {std::pair{"420", ChromaForm::k420}, std::pair{"422", ChromaForm::k422},
                  std::pair{"444", ChromaForm::k444}});
        // 4:2:0 is centred unless told; 4:2:2 is cosited horizontally.
        const ChromaPlacement placement =
            siting ? pick("siting", *siting,
                          {std::pair{"centre", ChromaPlacement::kCentre},
                           std::pair{"left", ChromaPlacement::kLeft},
                           std::pair{"top-left", ChromaPlacement::kTopLeft}})
                   : (form == ChromaForm::k422 ? ChromaPlacement::kLeft : ChromaPlacement::kCentre);
        const bool bytes = py::isinstance<py::array_t<uint8_t>>(y);
        const int d = depth.value_or(bytes ? 8 : 16);
        const Switches s =
            switchesOf(mapping, rounding, precision, order, edges, d, inputDepth, threads);
        const int from = inputDepth.value_or(bytes ? 8 : 16);
        const Plane16 luma = planeOf(y, "y", from, d);
        const Plane16 blue = planeOf(cb, "cb", from, d);
        const Plane16 red = planeOf(cr, "cr", from, d);
        const int cw = chromaWidth(form, luma.width);
        const int ch = chromaHeight(form, luma.height);
        for (const Plane16* p : {&blue, &red}) {
          if (p->width != cw || p->height != ch) {
            throw py::value_error("a " + subsampling + " chroma plane of " +
                                  std::to_string(luma.width) + "x" + std::to_string(luma.height) +
                                  " luma is " + std::to_string(cw) + "x" + std::to_string(ch));
          }
        }
        const std::pair<int, int> out = outputSize(luma.width, luma.height, size, std::nullopt);
        const int outW = out.first;
        const int outH = out.second;
        ChromaSiting sited;
        if (form != ChromaForm::k444) {
          sited.horizontal = {2, placement != ChromaPlacement::kCentre, luma.width, outW};
        }
        if (form == ChromaForm::k420) {
          sited.vertical = {2, placement == ChromaPlacement::kTopLeft, luma.height, outH};
        }
        const ScalerTable lt{table->decoded.phases, table->decoded.coefTb};
        const ScalerTable ct = chromaTable != nullptr ? ScalerTable{chromaTable->decoded.phases,
                                                                    chromaTable->decoded.coefTb}
                                                      : lt;
        Plane16 outs[3];
        {
          py::gil_scoped_release release;
          outs[0] = scaleOne(luma, outW, outH, lt, lt, s);
          outs[1] =
              scaleOne(blue, chromaWidth(form, outW), chromaHeight(form, outH), ct, ct, s, sited);
          outs[2] =
              scaleOne(red, chromaWidth(form, outW), chromaHeight(form, outH), ct, ct, s, sited);
        }
        return py::make_tuple(arrayOf(outs[0], d), arrayOf(outs[1], d), arrayOf(outs[2], d));
      },
      py::arg("y"), py::arg("cb"), py::arg("cr"), py::arg("size"), py::arg("subsampling") = "420",
      py::arg("siting") = py::none(), py::arg("table") = nullptr, py::arg("chroma_table") = nullptr,
      py::arg("mapping") = "centre", py::arg("rounding") = "nearest",
      py::arg("precision") = "sample", py::arg("order") = "hv", py::arg("edges") = "replicate",
      py::arg("depth") = py::none(), py::arg("input_depth") = py::none(),
      py::arg("threads") = py::none(),
      "Planes of Y, Cb and Cr scaled as swlut-preview scales a Y4M frame: size is the luma's "
      "(width, height), subsampling 420, 422 or 444, siting centre, left or top-left (by "
      "default centre, and left for 422). Returns (y, cb, cr).");

  py::class_<Clip>(m, "Clip", "A YUV4MPEG2 clip: its header's parameters and its frames.")
      .def(py::init([](int width, int height, const std::string& tag) {
             Clip c;
             c.header.width = width;
             c.header.height = height;
             // The header the reader would read, so that the tag is checked as a file's is.
             const std::string line = "YUV4MPEG2 W" + std::to_string(width) + " H" +
                                      std::to_string(height) + " C" + tag + "\n";
             std::size_t at = 0;
             Y4mReader probe([&](char* data, std::size_t length) -> long {
               const std::size_t n = std::min(length, line.size() - at);
               std::memcpy(data, line.data() + at, n);
               at += n;
               return static_cast<long>(n);
             });
             std::string error;
             if (!probe.readHeader(c.header, error)) throw py::value_error(error);
             if (c.header.width != width || c.header.height != height || c.header.tag != tag) {
               throw py::value_error("the tag '" + tag + "' is not a C tag alone");
             }
             return c;
           }),
           py::arg("width"), py::arg("height"), py::arg("tag") = "420jpeg",
           "An empty clip of that size and C tag; append (y, cb, cr) to .frames.")
      .def_property_readonly(
          "width", [](const Clip& c) { return c.header.width; }, "The luma's width.")
      .def_property_readonly(
          "height", [](const Clip& c) { return c.header.height; }, "The luma's height.")
      .def_property_readonly(
          "depth", [](const Clip& c) { return c.header.depth; }, "Bits a sample: 8 to 16.")
      .def_property_readonly(
          "tag", [](const Clip& c) { return c.header.tag.empty() ? "420jpeg" : c.header.tag; },
          "The C tag (420jpeg when the stream has none).")
      .def_property(
          "rate", [](const Clip& c) { return c.header.rate; },
          [](Clip& c, std::optional<std::string> v) { c.header.rate = std::move(v); },
          "F's value, '25:1', or None.")
      .def_property(
          "aspect", [](const Clip& c) { return c.header.aspect; },
          [](Clip& c, std::optional<std::string> v) { c.header.aspect = std::move(v); },
          "A's value, '1:1', or None.")
      .def_property(
          "extensions", [](const Clip& c) { return c.header.extensions; },
          [](Clip& c, std::vector<std::string> v) { c.header.extensions = std::move(v); },
          "The X parameters in order, 'X' included.")
      .def_property(
          "frames", [](const Clip& c) { return c.frames; },
          [](Clip& c, const py::object& v) { c.frames = boundList(v); },
          "Each frame's planes, (y, cb, cr) or (y,): the clip's own list, so append works.")
      .def_property(
          "frame_parameters", [](const Clip& c) { return c.parameters; },
          [](Clip& c, const py::object& v) { c.parameters = boundList(v); },
          "Each frame's FRAME parameters, '' for none: empty, or one for each frame.")
      .def("__repr__", [](const Clip& c) {
        return "<swlut.Clip " + std::to_string(c.header.width) + "x" +
               std::to_string(c.header.height) + " C" +
               (c.header.tag.empty() ? std::string("420jpeg") : c.header.tag) + ", " +
               std::to_string(py::len(c.frames)) + " frames>";
      });
  m.def("read_y4m", &readClip, py::arg("path"),
        "A YUV4MPEG2 file read whole by swlut-preview's reader: a Clip.");
  m.def("write_y4m", &writeClip, py::arg("path"), py::arg("clip"),
        "Writes a Clip as a YUV4MPEG2 file by swlut's safe replace.");

  m.def(
      "measure",
      [](const py::array& given, std::optional<std::pair<int64_t, int64_t>> size,
         std::optional<double> scale, const PyTable* table, const PyTable* htable,
         const PyTable* vtable, const std::string& mapping, const std::string& rounding,
         const std::string& precision, const std::string& order, const std::string& edges,
         std::optional<int> inputDepth) {
        const std::pair<ScalerTable, ScalerTable> tables =
            tablePair("measure", table, htable, vtable);
        const Switches s = switchesOf(mapping, rounding, precision, order, edges, 8, inputDepth, 1);
        const py::array picture = samplesOf(given, "picture", false);
        // The picture at 8 bits, as swlut-preview measures it.
        const bool bytes = picture.dtype().itemsize() == 1;
        const int from = s.inputDepth.value_or(bytes ? 8 : 16);
        const auto channels = picture.ndim() == 3 ? picture.shape(2) : 1;
        Picture in{static_cast<int>(picture.shape(1)), static_cast<int>(picture.shape(0)), {}};
        for (py::ssize_t c = 0; c < channels; ++c) {
          const py::array plane =
              picture.ndim() == 3
                  ? py::array(
                        picture[py::make_tuple(py::slice(py::none(), py::none(), py::none()),
                                               py::slice(py::none(), py::none(), py::none()), c)])
                  : picture;
          const Plane16 p = planeOf(plane, "picture", from, 8);
          in.planes.push_back(
              Plane{p.width, p.height, std::vector<uint8_t>(p.samples.begin(), p.samples.end())});
        }
        const std::pair<int, int> out = outputSize(in.width, in.height, size, scale);
        MeasureRequest request;
        request.csv = true;
        MeasureResult result;
        {
          py::gil_scoped_release release;
          result =
              measureRun(in, out.first, out.second, tables.first, tables.second, s.model, request);
        }
        // The rows of --measure-csv, axis,name,value, as {axis: {name: value}}.
        py::dict figures;
        std::size_t at = 0;
        while (at < result.csv.size()) {
          const std::size_t end = result.csv.find('\n', at);
          const std::string line = result.csv.substr(at, end - at);
          at = end == std::string::npos ? result.csv.size() : end + 1;
          const std::size_t a = line.find(',');
          const std::size_t b = line.find(',', a + 1);
          if (a == std::string::npos || b == std::string::npos || line == "axis,name,value") {
            continue;
          }
          const py::str axis(line.substr(0, a));
          if (!figures.contains(axis)) figures[axis] = py::dict();
          const std::string value = line.substr(b + 1);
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

  m.def(
      "read_picture",
      [](const std::string& path) {
        ReadPicture read;
        std::string error;
        if (!readPictureFile(path.c_str(), read, error, true)) {
          throw py::value_error(path + ": " + error);
        }
        const int w = read.picture.width;
        const int h = read.picture.height;
        const bool deep = !read.deep.empty();
        const std::size_t channels = deep ? read.deep.size() : read.picture.planes.size();
        std::vector<py::ssize_t> shape = {h, w};
        if (channels > 1) shape.push_back(static_cast<py::ssize_t>(channels));
        const auto n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
        if (!deep) {
          py::array_t<uint8_t> out(shape);
          for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t c = 0; c < channels; ++c) {
              out.mutable_data()[i * channels + c] = read.picture.planes[c].samples[i];
            }
          }
          return py::array(out);
        }
        py::array_t<uint16_t> out(shape);
        for (std::size_t i = 0; i < n; ++i) {
          for (std::size_t c = 0; c < channels; ++c) {
            out.mutable_data()[i * channels + c] = read.deep[c].samples[i];
          }
        }
        return py::array(out);
      },
      py::arg("path"),
      "A PNG, PGM or PPM read by swlut-preview's reader and limits: uint8, or uint16 for 16-bit "
      "samples (and a PGM/PPM's own maxval scale), shape (H, W) or (H, W, C).");

  m.def(
      "write_picture",
      [](const std::string& path, const py::array& given, int pngCompression) {
        const py::array picture = samplesOf(given, "picture", false);
        const bool bytes = picture.dtype().itemsize() == 1;
        const auto h = static_cast<int>(picture.shape(0));
        const auto w = static_cast<int>(picture.shape(1));
        const auto channels = static_cast<int>(picture.ndim() == 3 ? picture.shape(2) : 1);
        PictureFormat format = PictureFormat::kPng;
        if (!pictureFormatOf(path, format)) {
          throw py::value_error(path + " must end in .png, .pgm or .ppm");
        }
        if ((format == PictureFormat::kPgm && channels != 1) ||
            (format == PictureFormat::kPpm && channels != 3)) {
          throw py::value_error("a PGM holds 1 channel and a PPM 3");
        }
        if (pngCompression < 0 || pngCompression > 9) {
          throw py::value_error("png_compression must be 0..9");
        }
        const py::array_t<uint16_t, py::array::forcecast> samples = picture;
        auto at = [&](int y, int x, int c) {
          return picture.ndim() == 3 ? *static_cast<const uint16_t*>(samples.data(y, x, c))
                                     : *static_cast<const uint16_t*>(samples.data(y, x));
        };
        std::string data;
        const ByteSink sink = [&](const char* bytes, std::size_t length) {
          data.append(bytes, length);
          return 0;
        };
        int error = 0;
        if (bytes) {
          Picture p{w, h,
                    std::vector<Plane>(
                        static_cast<std::size_t>(channels),
                        Plane{w, h, std::vector<uint8_t>(static_cast<std::size_t>(w * h))})};
          for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
              for (int c = 0; c < channels; ++c) {
                p.planes[static_cast<std::size_t>(c)].samples[static_cast<std::size_t>(y * w + x)] =
                    static_cast<uint8_t>(at(y, x, c));
              }
            }
          }
          error = writePicture(p, format, pngCompression, sink);
        } else {
          std::vector<Plane16> planes(
              static_cast<std::size_t>(channels),
              Plane16{w, h, std::vector<uint16_t>(static_cast<std::size_t>(w * h))});
          for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
              for (int c = 0; c < channels; ++c) {
                planes[static_cast<std::size_t>(c)].samples[static_cast<std::size_t>(y * w + x)] =
                    at(y, x, c);
              }
            }
          }
          error = writeDeepPicture(planes, 16, format, pngCompression, sink);
        }
        if (error == 0) error = replaceFile(path.c_str(), data.data(), data.size());
        if (error != 0) {
          errno = error;
          PyErr_SetFromErrnoWithFilename(PyExc_OSError, path.c_str());
          throw py::error_already_set();
        }
      },
      py::arg("path"), py::arg("picture"), py::arg("png_compression") = kDefaultPngCompression,
      "Writes a uint8 picture as 8-bit, a uint16 one as 16-bit PNG (or PGM/PPM of maxval 65535), "
      "by the extension, through swlut's safe replace.");

  // --fit's choice: the table for each axis, and the figures behind it.
  struct FitResult {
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
        for (const int64_t side : {in.first, in.second, out.first, out.second}) {
          if (side < 1 || side > kMaxPictureSide) {
            throw py::value_error("every side must be 1..16384, the picture limit");
          }
        }
        if (!(sharpness >= 0 && sharpness <= 1)) throw py::value_error("sharpness must be 0..1");
        FitResult r{chooseTable(in.first, out.first, sharpness),
                    chooseTable(in.second, out.second, sharpness),
                    {},
                    {}};
        py::gil_scoped_release release;
        r.hFigures = fitFigures(r.h.cutOff, r.h.gain, in.first, out.first);
        r.vFigures = fitFigures(r.v.cutOff, r.v.gain, in.second, out.second);
        return r;
      },
      py::arg("in_size"), py::arg("out_size"), py::arg("sharpness") = 0.0,
      "The tables --fit chooses for in_size -> out_size (width, height): .h and .v, and their "
      ".figures.");

  m.def(
      "pattern",
      [](const std::string& name, int width, int height) {
        const std::optional<Pattern> kind = patternNamed(name);
        if (!kind) throw py::value_error("no pattern '" + name + "'");
        if (!pictureSizeAllowed(width, height)) throw py::value_error("size beyond the limits");
        const Plane p = makePattern(*kind, width, height);
        py::array_t<uint8_t> out({height, width});
        std::memcpy(out.mutable_data(), p.samples.data(), p.samples.size());
        return out;
      },
      py::arg("name"), py::arg("width") = 512, py::arg("height") = 512,
      "A built-in pattern (zoneplate, sweep, edge, impulses, ramp) as swlut-preview makes it.");
}
