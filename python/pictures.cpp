// The swlut module: pictures scaled, read and written as swlut-preview does, and the
// built-in patterns.
#include "module.h"

namespace swlut {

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
  std::vector<py::ssize_t> shape = {outH, outW};
  if (picture.ndim() == 3) shape.push_back(channels);
  // Bytes at 8 bits stay bytes, through the 8-bit kernels; anything else is brought to
  // 16-bit planes at the model's depth. Each step runs in bands on the call's threads.
  auto run = [&](auto sample, auto result) {
    using T = decltype(sample);
    const std::vector<BasicPlane<T>> planes =
        planesOf<T>(picture, "picture", inputDepth, s.depth, s.threads);
    auto* data = result.mutable_data();
    {
      py::gil_scoped_release release;
      std::vector<BasicPlane<T>> scaled;
      for (const BasicPlane<T>& p : planes) scaled.push_back(scaleOne(p, outW, outH, h, v, s));
      const std::size_t n = scaled.size();
      const auto width = static_cast<std::size_t>(outW);
      const T* from[4] = {};
      for (std::size_t c = 0; c < n; ++c) from[c] = scaled[c].samples.data();
      runOnKeptPool(s.threads, outH, bandRowsFor(outH, s.threads), [&](int begin, int end, int) {
        for (std::size_t i = static_cast<std::size_t>(begin) * width;
             i < static_cast<std::size_t>(end) * width; ++i) {
          for (std::size_t c = 0; c < n; ++c) {
            data[i * n + c] = static_cast<std::remove_reference_t<decltype(data[0])>>(from[c][i]);
          }
        }
      });
    }
    return py::array(result);
  };
  if (bytes && inputDepth == 8 && s.depth == 8) return run(uint8_t{}, py::array_t<uint8_t>(shape));
  if (s.depth == 8) return run(uint16_t{}, py::array_t<uint8_t>(shape));
  return run(uint16_t{}, py::array_t<uint16_t>(shape));
}

void definePictures(py::module_& m) {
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
        std::vector<Plane16> planes =
            planesOf<uint16_t>(picture, "picture", bytes ? 8 : 16, bytes ? 8 : 16);
        std::string data;
        const ByteSink sink = [&](const char* bytes, std::size_t length) {
          data.append(bytes, length);
          return 0;
        };
        int error = 0;
        if (bytes) {
          Picture p{w, h, {}};
          for (const Plane16& q : planes) {
            p.planes.push_back(
                Plane{w, h, std::vector<uint8_t>(q.samples.begin(), q.samples.end())});
          }
          error = writePicture(p, format, pngCompression, sink);
        } else {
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

}  // namespace swlut
