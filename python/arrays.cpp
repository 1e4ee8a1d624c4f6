// The swlut module: numpy arrays to planes and back, the model's switches and the tables
// of a call, written once for every part that takes pictures or planes.
#include "module.h"

namespace swlut {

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
template <typename T>
BasicPlane<T> scaleOne(const BasicPlane<T>& in, int width, int height, const ScalerTable& h,
                       const ScalerTable& v, const Switches& s, const ChromaSiting& siting) {
  BasicPlane<T> out{width, height, {}};
  out.samples.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  std::vector<ScaleWorkspace> workspaces(static_cast<std::size_t>(s.threads));
  sharePlans(in, width, height, h, v, s.model, siting, workspaces);
  runOnKeptPool(s.threads, height, bandRowsFor(height, s.threads),
                [&](int begin, int end, int worker) {
                  scalePlaneRows(in, h, v, s.model, s.depth, siting,
                                 workspaces[static_cast<std::size_t>(worker)], out, begin, end);
                });
  return out;
}

template Plane scaleOne(const Plane&, int, int, const ScalerTable&, const ScalerTable&,
                        const Switches&, const ChromaSiting&);
template Plane16 scaleOne(const Plane16&, int, int, const ScalerTable&, const ScalerTable&,
                          const Switches&, const ChromaSiting&);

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

template <typename T>
std::vector<BasicPlane<T>> planesOf(const py::array& samples, const std::string& what,
                                    int inputDepth, int depth, int threads) {
  const auto height = static_cast<int>(samples.shape(0));
  const auto width = static_cast<int>(samples.shape(1));
  const auto channels = static_cast<std::size_t>(samples.ndim() == 3 ? samples.shape(2) : 1);
  std::vector<BasicPlane<T>> planes(channels, BasicPlane<T>{width, height, {}});
  const uint32_t from = (uint32_t{1} << inputDepth) - 1;
  const uint32_t top = (uint32_t{1} << depth) - 1;
  // Each band keeps its first sample out of range; the first band's is the first in
  // raster order, whatever the threads.
  struct Refusal {
    int x = -1, y = -1;
    uint32_t v = 0;
  };
  const int bandRows = bandRowsFor(height, threads);
  std::vector<Refusal> refusals(static_cast<std::size_t>((height + bandRows - 1) / bandRows));
  T* to[4] = {};
  const auto w = static_cast<std::size_t>(width);
  // The planes' memory, each on a thread of its own, so that their pages are faulted in
  // side by side.
  auto allocate = [&] {
    runOnKeptPool(threads, static_cast<int>(channels), 1, [&](int begin, int end, int) {
      for (int c = begin; c < end; ++c) {
        planes[static_cast<std::size_t>(c)].samples.resize(w * static_cast<std::size_t>(height));
      }
    });
    for (std::size_t c = 0; c < channels; ++c) to[c] = planes[c].samples.data();
  };
  auto fill = [&](auto view, const auto* contiguous) {
    // Bytes kept as bytes: nothing to check or convert, only to deinterleave, with the
    // channel count known to the compiler for a C-contiguous RGB or gray array.
    using S = decltype(view(0, 0, 0));
    if constexpr (sizeof(S) == 1 && sizeof(T) == 1) {
      if (from == 255 && top == 255) {
        auto split = [&](auto n) {
          constexpr std::size_t kChannels = decltype(n)::value;
          runOnKeptPool(threads, height, bandRows, [&](int begin, int end, int) {
            for (int y = begin; y < end; ++y) {
              const std::size_t row = static_cast<std::size_t>(y) * w;
              if (contiguous != nullptr) {  // the row as it lies in memory
                const auto* in = contiguous + row * kChannels;
                for (std::size_t x = 0; x < w; ++x) {
                  for (std::size_t c = 0; c < kChannels; ++c)
                    to[c][row + x] = in[x * kChannels + c];
                }
                continue;
              }
              for (std::size_t x = 0; x < w; ++x) {
                for (std::size_t c = 0; c < kChannels; ++c) to[c][row + x] = view(y, x, c);
              }
            }
          });
        };
        if (channels == 3) {
          split(std::integral_constant<std::size_t, 3>{});
        } else if (channels == 1) {
          split(std::integral_constant<std::size_t, 1>{});
        } else {
          runOnKeptPool(threads, height, bandRows, [&](int begin, int end, int) {
            for (int y = begin; y < end; ++y) {
              const std::size_t row = static_cast<std::size_t>(y) * w;
              for (std::size_t x = 0; x < w; ++x) {
                for (std::size_t c = 0; c < channels; ++c) to[c][row + x] = view(y, x, c);
              }
            }
          });
        }
        return;
      }
    }
    runOnKeptPool(threads, height, bandRows, [&](int begin, int end, int) {
      for (int y = begin; y < end; ++y) {
        const std::size_t row = static_cast<std::size_t>(y) * w;
        for (std::size_t x = 0; x < w; ++x) {
          for (std::size_t c = 0; c < channels; ++c) {
            const uint32_t v = view(y, x, c);
            if (v > from) {
              refusals[static_cast<std::size_t>(begin / bandRows)] = {static_cast<int>(x), y, v};
              return;
            }
            to[c][row + x] = static_cast<T>(from == top ? v : convertSample(v, from, depth));
          }
        }
      }
    });
  };
  // The samples are read with the GIL released: the array stays alive in the caller. A
  // C-contiguous array (the usual) is read straight from its buffer.
  auto readAs = [&](auto sample) {
    using S = decltype(sample);
    const py::array_t<S> a = samples;
    py::gil_scoped_release release;
    allocate();
    if (a.flags() & py::array::c_style) {
      const S* data = a.data();
      fill(
          [&](int y, std::size_t x, std::size_t c) {
            return data[(static_cast<std::size_t>(y) * w + x) * channels + c];
          },
          data);
    } else if (samples.ndim() == 3) {
      auto u = a.template unchecked<3>();
      fill(
          [&](int y, std::size_t x, std::size_t c) {
            return u(y, static_cast<py::ssize_t>(x), static_cast<py::ssize_t>(c));
          },
          static_cast<const S*>(nullptr));
    } else {
      auto u = a.template unchecked<2>();
      fill([&](int y, std::size_t x, std::size_t) { return u(y, static_cast<py::ssize_t>(x)); },
           static_cast<const S*>(nullptr));
    }
  };
  if (samples.dtype().itemsize() == 1) {
    readAs(uint8_t{});
  } else {
    readAs(uint16_t{});
  }
  for (const Refusal& r : refusals) {
    if (r.y < 0) continue;
    throw py::value_error(what + ": sample " + std::to_string(r.v) + " at (" + std::to_string(r.x) +
                          ", " + std::to_string(r.y) + ") is above the largest " +
                          std::to_string(inputDepth) + "-bit value");
  }
  return planes;
}

template std::vector<Plane> planesOf(const py::array&, const std::string&, int, int, int);
template std::vector<Plane16> planesOf(const py::array&, const std::string&, int, int, int);

Plane16 planeOf(const py::array& given, const char* what, int inputDepth, int depth) {
  return std::move(
      planesOf<uint16_t>(samplesOf(given, what, true), what, inputDepth, depth).front());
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

}  // namespace swlut
