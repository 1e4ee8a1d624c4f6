// The swlut module: pictures scaled, read and written as swlut-preview does, and the
// built-in patterns.
#include "module.h"

namespace swlut {

namespace {

// The rows of a worker's band: few enough that its buffers stay in its cache.
constexpr int kScaleBandRows = 32;

// Samples between `n` planes of `count` each, one after another, and the same
// interleaved: `kSplit` takes them apart, else puts them together. The channel count is
// known to the compiler for gray and RGB.
template <bool kSplit, typename T, typename U>
void moveSamples(const T* from, std::size_t n, std::size_t count, U* to) {
  // The channel count comes in as a type, so that for 1 and 3 channels the inner loop has a
  // constant length. A count of 0 means that it is known only at run time, and n is used.
  auto run = [&](auto k) {
    constexpr std::size_t kN = decltype(k)::value;
    const std::size_t channels = kN != 0 ? kN : n;
    for (std::size_t i = 0; i < count; ++i) {
      for (std::size_t c = 0; c < channels; ++c) {
        if constexpr (kSplit) {
          // With 3 channels and 4 samples a plane, channel 2 of pixel 1 is read from index 1 * 3 +
          // 2 = 5 and written to 2 * 4 + 1 = 9.
          to[c * count + i] = static_cast<U>(from[i * channels + c]);
        } else {
          // The same indices the other way round. The cast does not clamp: when 16-bit planes go
          // to a uint8 result, the samples must already be within 8 bits.
          to[i * channels + c] = static_cast<U>(from[c * count + i]);
        }
      }
    }
  };
  if (n == 1) return run(std::integral_constant<std::size_t, 1>{});
  if (n == 3) return run(std::integral_constant<std::size_t, 3>{});
  // Pictures of 2 or 4 channels take this run-time path.
  run(std::integral_constant<std::size_t, 0>{});
}

// Deinterleaves rows [first, first + count) of an interleaved picture of `n` channels
// into `n` buffers, one after another in `to` (each `count` rows long).
void splitRows(const uint8_t* picture, std::size_t width, std::size_t n, int first, int count,
               uint8_t* to) {
  // Rows are taken to lie back to back without padding, which is why the caller admits only
  // C-contiguous arrays. At width 10 with 3 channels, row 2 starts at byte 60.
  moveSamples<true>(picture + static_cast<std::size_t>(first) * width * n, n,
                    width * static_cast<std::size_t>(count), to);
}

// Output rows in bands on the call's threads, each worker scaling its band of every
// channel into buffers of its own, by `scaleBand(channel, worker, begin, end, rows)`,
// and interleaving the band straight into `data`: the result is never held in planes.
template <typename T, typename U, typename ScaleBand>
void scaleInBands(std::size_t n, int outW, int outH, int threads, const ScaleBand& scaleBand,
                  U* data) {
  const auto width = static_cast<std::size_t>(outW);
  // A larger band from bandRowsFor is cut to 32 rows, and the lower bound keeps a band from being
  // empty.
  const int bandRows = std::clamp(bandRowsFor(outH, threads), 1, kScaleBandRows);
  // One buffer per worker, picked by the worker's index, so that no two workers share one and no
  // lock is needed.
  std::vector<std::vector<T>> buffers(static_cast<std::size_t>(threads));
  runOnKeptPool(threads, outH, bandRows, [&](int begin, int end, int worker) {
    std::vector<T>& buffer = buffers[static_cast<std::size_t>(worker)];
    // The samples of one channel in this band, which may be shorter than bandRows at the bottom of
    // the picture: 70 rows in bands of 32 leave 6 for the last.
    const std::size_t samples = width * static_cast<std::size_t>(end - begin);
    // Sized for a full band, so the buffer keeps its size from one band to the next. The channels
    // are still packed by the band's real length, the spacing moveSamples expects between planes.
    buffer.resize(n * width * static_cast<std::size_t>(bandRows));
    for (std::size_t c = 0; c < n; ++c) {
      scaleBand(c, worker, begin, end, buffer.data() + c * samples);
    }
    // Bands cover separate output rows, so workers write to separate parts of data without a lock.
    moveSamples<false>(buffer.data(), n, samples,
                       data + static_cast<std::size_t>(begin) * width * n);
  });
}

// A C-contiguous uint8 array at depth 8, horizontal pass first: each worker
// deinterleaves the window of input rows its band reads, so the input is never held in
// planes either.
py::array scaleBytesInWindows(const py::array_t<uint8_t>& picture, int outW, int outH,
                              const ScalerTable& h, const ScalerTable& v, const Switches& s,
                              const std::vector<py::ssize_t>& shape) {
  // Narrowing the sides to int relies on samplesOf having bounded them in scalePicture.
  const auto inH = static_cast<int>(picture.shape(0));
  const auto inW = static_cast<int>(picture.shape(1));
  const std::size_t n = picture.ndim() == 3 ? static_cast<std::size_t>(picture.shape(2)) : 1;
  // The result is allocated and both data pointers are taken while the GIL is still held; inside
  // the block below only raw memory is touched.
  py::array_t<uint8_t> result(shape);
  const uint8_t* in = picture.data();
  uint8_t* data = result.mutable_data();
  {
    py::gil_scoped_release release;
    struct Window {
      std::vector<uint8_t> samples;  // the input rows a band reads, a plane after another
      // A first row of -1 matches no request, so a worker's first request always fills its window.
      int first = -1, count = 0;
    };
    const auto threads = static_cast<std::size_t>(s.threads);
    std::vector<ScaleWorkspace> workspaces(threads);
    std::vector<Window> windows(threads);
    // The plane passed here has its sides but no samples: this path never builds an input plane,
    // and the workspaces are prepared from the dimensions, tables and model.
    sharePlans(Plane{inW, inH, {}}, outW, outH, h, v, s.model, ChromaSiting{}, workspaces);
    scaleInBands<uint8_t>(
        n, outW, outH, s.threads,
        [&](std::size_t c, int worker, int begin, int end, uint8_t* rows) {
          Window& w = windows[static_cast<std::size_t>(worker)];
          // The channels of a band read the same window: it is split once, for all of them.
          const InputRows<uint8_t> rowsOf = [&](int first, int count) -> const uint8_t* {
            // The samples of one channel in the requested window. The window holds n such planes,
            // one after another.
            const std::size_t plane =
                static_cast<std::size_t>(inW) * static_cast<std::size_t>(count);
            // The first row and the count identify a window, since the input, its width and its
            // channels are fixed for the call. For an RGB band, channel 0 splits the rows and
            // channels 1 and 2 find them ready.
            if (first != w.first || count != w.count) {
              // Resizing may move the memory, so a pointer handed out earlier is good only until
              // this worker asks for a different window.
              w.samples.resize(n * plane);
              splitRows(in, static_cast<std::size_t>(inW), n, first, count, w.samples.data());
              w.first = first;
              w.count = count;
            }
            return w.samples.data() + c * plane;
          };
          // rows points at the start of the band, not of the picture, so output row begin is
          // written at its first sample.
          scaleRowsFrom(inW, inH, rowsOf, outW, outH, h, v, s.model, s.depth, ChromaSiting{},
                        workspaces[static_cast<std::size_t>(worker)], rows, begin, end);
        },
        data);
  }
  return py::array(result);
}

}  // namespace

// Checks the tables, the array and the output size, then takes one of two routes. Plain contiguous
// bytes are scaled window by window in scaleBytesInWindows; everything else is first split into
// planes by planesOf. Both routes finish in scaleInBands, which interleaves the result straight
// into the numpy array.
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
  // An explicit input_depth of less than 8 on a uint8 array also leaves the byte routes, because
  // its samples must then be range-checked and converted.
  const int inputDepth = s.inputDepth.value_or(bytes ? 8 : 16);
  const std::pair<int, int> outSize =
      outputSize(static_cast<int>(width), static_cast<int>(height), size, scale);
  const int outW = outSize.first;
  const int outH = outSize.second;
  std::vector<py::ssize_t> shape = {outH, outW};
  // The output has as many axes as the input: (H, W, 1) gives a third axis of 1, while (H, W)
  // stays 2-D.
  if (picture.ndim() == 3) shape.push_back(channels);
  // At 8 bits in and out no sample needs converting, and none can exceed 255, so planesOf and its
  // range check can be skipped. Strided arrays and the vertical-first order go through planes
  // below.
  if (bytes && inputDepth == 8 && s.depth == 8 && s.model.order == PassOrder::kHorizontalFirst &&
      (picture.flags() & py::array::c_style) != 0) {
    return scaleBytesInWindows(py::array_t<uint8_t>(picture), outW, outH, h, v, s, shape);
  }
  // Otherwise the input in planes first: bytes at 8 bits stay bytes, through the 8-bit
  // kernels; anything else is brought to 16-bit planes at the model's depth.
  auto run = [&](auto sample, auto result) {
    using T = decltype(sample);
    // Called before the GIL is released below, because planesOf handles Python arrays and releases
    // the GIL itself while it reads. It throws on a sample above the input depth, before any
    // scaling starts.
    const std::vector<BasicPlane<T>> planes =
        planesOf<T>(picture, "picture", inputDepth, s.depth, s.threads);
    auto* data = result.mutable_data();
    {
      py::gil_scoped_release release;
      std::vector<ScaleWorkspace> workspaces(static_cast<std::size_t>(s.threads));
      // The first plane stands for all of them: the channels have the same size and are scaled
      // with the same tables and model.
      sharePlans(planes[0], outW, outH, h, v, s.model, ChromaSiting{}, workspaces);
      scaleInBands<T>(
          planes.size(), outW, outH, s.threads,
          [&](std::size_t c, int worker, int begin, int end, T* rows) {
            scalePlaneRowsTo(planes[c], outW, outH, h, v, s.model, s.depth, ChromaSiting{},
                             workspaces[static_cast<std::size_t>(worker)], rows, begin, end);
          },
          data);
    }
    return py::array(result);
  };
  // The first argument only carries the type of the planes, the second is the result array to
  // fill. This line serves bytes that are strided or scaled vertically first.
  if (bytes && inputDepth == 8 && s.depth == 8) return run(uint8_t{}, py::array_t<uint8_t>(shape));
  // The planes are 16-bit but hold samples at depth 8, so they fit the uint8 result. A uint16
  // picture scaled at the default depth comes this way.
  if (s.depth == 8) return run(uint16_t{}, py::array_t<uint8_t>(shape));
  return run(uint16_t{}, py::array_t<uint16_t>(shape));
}

// Binds four functions: scale, which hands over to scalePicture, read_picture and write_picture
// for files, and pattern for the built-in pictures.
void definePictures(py::module_& m) {
  m.def(
      "scale",
      [](const py::array& picture, std::optional<std::pair<int64_t, int64_t>> size,
         std::optional<double> scale, const PyTable* table, const PyTable* htable,
         const PyTable* vtable, const std::string& mapping, const std::string& rounding,
         const std::string& precision, const std::string& order, const std::string& edges,
         int depth, std::optional<int> inputDepth, std::optional<int> threads) {
        // switchesOf runs before scalePicture is entered, so a wrong switch is reported ahead of a
        // missing table or a bad array.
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
        // Samples deeper than 8 bits come in read.deep and leave the 8-bit planes unused. The
        // width and height are taken from read.picture in both cases.
        const bool deep = !read.deep.empty();
        const std::size_t channels = deep ? read.deep.size() : read.picture.planes.size();
        std::vector<py::ssize_t> shape = {h, w};
        // One channel gives a 2-D array, so a picture written with shape (H, W, 1) is read back as
        // (H, W).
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
        // The initial kPng is only a placeholder: the extension decides the format, and one that
        // is not recognised is refused here.
        if (!pictureFormatOf(path, format)) {
          throw py::value_error(path + " must end in .png, .pgm or .ppm");
        }
        // PNG has no such limit here: it takes whatever samplesOf lets through, 1 to 4 channels.
        if ((format == PictureFormat::kPgm && channels != 1) ||
            (format == PictureFormat::kPpm && channels != 3)) {
          throw py::value_error("a PGM holds 1 channel and a PPM 3");
        }
        if (pngCompression < 0 || pngCompression > 9) {
          throw py::value_error("png_compression must be 0..9");
        }
        // Input and output depth are equal, so this only separates the channels: values stay as
        // they are and none can be out of range. Bytes pass through 16-bit planes as well and are
        // narrowed again below.
        std::vector<Plane16> planes =
            planesOf<uint16_t>(picture, "picture", bytes ? 8 : 16, bytes ? 8 : 16);
        // The whole file is encoded into memory first. If encoding fails, replaceFile is not
        // called and whatever is at the path stays as it was.
        std::string data;
        // Returns 0 for success, in line with the error codes used below. Its bytes parameter
        // hides the outer flag of the same name inside the lambda.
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
          // PyErr_SetFromErrnoWithFilename reads the code from errno, so the returned error is put
          // there first. Python then raises the matching OSError subclass, such as
          // FileNotFoundError for ENOENT.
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
        // The shape is height first, although the arguments are width first. The single memcpy
        // relies on a new array being contiguous and on the plane holding its rows without
        // padding.
        py::array_t<uint8_t> out({height, width});
        std::memcpy(out.mutable_data(), p.samples.data(), p.samples.size());
        return out;
      },
      py::arg("name"), py::arg("width") = 512, py::arg("height") = 512,
      "A built-in pattern (zoneplate, sweep, edge, impulses, ramp) as swlut-preview makes it.");
}

}  // namespace swlut
