// The swlut module: YUV4MPEG2 clips read and written whole, and planes scaled as
// swlut-preview scales a frame.
#include "module.h"

namespace swlut {

namespace {

// A YUV4MPEG2 clip whole: its header and its frames' planes.
// The frames and their parameters are Python lists bound to the clip, so that
// clip.frames.append(...) adds a frame.
struct Clip {
  // Size, depth, form and tag are fixed once the clip is made; Python can set only the rate, the
  // aspect and the extensions, which writeClip checks again.
  Y4mHeader header;
  py::list parameters;  // each frame's FRAME parameters (str)
  py::list frames;      // each frame's planes, a sequence of arrays
};

// A list the clip keeps: the very list given, or a new one of an iterable's items.
py::list boundList(const py::object& value) {
  // The same list object is kept, so a later append to the caller's own list also adds to the
  // clip. A tuple or a generator is copied into a new list instead.
  if (py::isinstance<py::list>(value)) return py::reinterpret_borrow<py::list>(value);
  return py::list(value);
}

// Reads every frame into memory before it returns. An error in any frame raises and drops the
// frames already read, so a caller never gets part of a clip.
Clip readClip(const std::string& path) {
  // O_CLOEXEC keeps the descriptor from being inherited by a program the process starts.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    PyErr_SetFromErrnoWithFilename(PyExc_OSError, path.c_str());
    throw py::error_already_set();
  }
  // Closes the descriptor on every way out, the throws included. It is declared before the reader,
  // so it is destroyed after it, and the reader never holds a closed descriptor.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  Y4mReader reader(descriptorSource(fd));
  Clip clip;
  std::string error;
  // The header comes first: readFrame needs it to know how large the frames are.
  if (!reader.readHeader(clip.header, error)) throw py::value_error(path + ": " + error);
  Y4mFrame frame;
  for (;;) {
    const Y4mReader::Next next = reader.readFrame(clip.header, frame, error);
    if (next == Y4mReader::Next::kError) throw py::value_error(path + ": " + error);
    if (next == Y4mReader::Next::kEnd) break;
    // Appended for each frame, also when empty, so the two lists have equal length, as writeClip
    // asks of lists that are not empty.
    clip.parameters.append(frame.parameters);
    py::list planes;
    for (const Plane16& p : frame.planes) planes.append(arrayOf(p, clip.header.depth));
    clip.frames.append(planes);
  }
  return clip;
}

// A reader of a stream held in memory.
ByteSource textSource(const std::string& text) {
  // The position is held by pointer so that copies of the returned function share it and go on
  // from the same place. The text is captured by value, since callers pass a temporary.
  auto at = std::make_shared<std::size_t>(0);
  return [text, at](char* data, std::size_t length) -> long {
    // At the end of the text n is 0, and returning 0 is how the stream ends.
    const std::size_t n = std::min(length, text.size() - *at);
    std::memcpy(data, text.data() + *at, n);
    *at += n;
    return static_cast<long>(n);
  };
}

// Builds the whole stream in memory, checking as it goes, and touches the file only at the end. A
// bad frame therefore raises with the old file as it was.
void writeClip(const std::string& path, const Clip& clip) {
  // A copy, so that filling in the default tag does not change the caller's clip. The tag has to
  // be filled in before the comparison below, which expects it to read back as it was written.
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
  // The largest sample value at the clip's depth: 255 for 8 bits, 1023 for 10, 65535 for 16.
  const uint32_t top = (uint32_t{1} << depth) - 1;
  const std::size_t frames = py::len(clip.frames);
  const std::size_t parameters = py::len(clip.parameters);
  // An empty list means that no frame has parameters; otherwise the two lists must match one to
  // one, as the loop uses one index for both.
  if (parameters != 0 && parameters != frames) {
    throw py::value_error("frame_parameters has " + std::to_string(parameters) + " items for " +
                          std::to_string(frames) + " frames (give one for each frame, or none)");
  }
  for (std::size_t k = 0; k < frames; ++k) {
    const py::object item = clip.frames[k];
    // A str is a sequence as well, so without its own test it would fail later with a less helpful
    // message about its characters.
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
      // The smallest stream that can carry the parameters: a mono clip of 1x1 whose one frame has
      // the single sample "_". A newline in the parameters would end the FRAME line early, and
      // what reads back would differ.
      Y4mReader reader(textSource("YUV4MPEG2 W1 H1 Cmono\nFRAME " + frame.parameters + "\n_"));
      Y4mHeader one;
      Y4mFrame back;
      std::string error;
      // The order matters: the header must be read before the frame, and the frame before its
      // parameters are compared. If only the comparison fails, error is empty and the message ends
      // without a reason.
      if (!reader.readHeader(one, error) ||
          reader.readFrame(one, back, error) != Y4mReader::Next::kFrame ||
          back.parameters != frame.parameters) {
        throw py::value_error("frame_parameters[" + std::to_string(k) + "] '" + frame.parameters +
                              "' is no FRAME line's parameters" +
                              (error.empty() ? "" : ": " + error));
      }
    }
    for (std::size_t c = 0; c < planes.size(); ++c) {
      // Both depths are given as 16 whatever the clip's own depth is; the loop over the samples
      // below holds them to the clip's range.
      Plane16 p = planeOf(planes[c].cast<py::array>(), c == 0 ? "y" : c == 1 ? "cb" : "cr", 16, 16);
      // Plane 0 is luma at the clip's size; the others follow the chroma form, so a 4:2:0 clip of
      // 1920x1080 needs chroma planes of 960x540.
      const int w = c == 0 ? clip.header.width : chromaWidth(clip.header.form, clip.header.width);
      const int h =
          c == 0 ? clip.header.height : chromaHeight(clip.header.form, clip.header.height);
      if (p.width != w || p.height != h) {
        throw py::value_error("frame " + std::to_string(k) + ": plane " + std::to_string(c) +
                              " is " + std::to_string(p.width) + "x" + std::to_string(p.height) +
                              ", not " + std::to_string(w) + "x" + std::to_string(h));
      }
      // At 10 bits 1023 passes and 1024 is refused. The depth is set by the clip's tag and not by
      // the arrays, so a uint16 array can hold values that do not fit.
      for (const uint16_t v : p.samples) {
        if (v > top) {
          throw py::value_error("frame " + std::to_string(k) + ": a sample above " +
                                std::to_string(top) + ", the largest " + std::to_string(depth) +
                                "-bit value");
        }
      }
      // The plane is moved, not copied, so p must not be used after this.
      frame.planes.push_back(std::move(p));
    }
    // The writer hands over its bytes in pieces, which are added to the stream in memory. The sink
    // returns 0 for success each time, as append reports failure by throwing.
    writeY4mFrame(frame, depth, [&](const char* bytes, std::size_t length) {
      data.append(bytes, length);
      return 0;
    });
  }
  if (const int error = replaceFile(path.c_str(), data.data(), data.size()); error != 0) {
    // replaceFile returns the error number, but the Python call below reads errno, so the number
    // is put there first.
    errno = error;
    PyErr_SetFromErrnoWithFilename(PyExc_OSError, path.c_str());
    throw py::error_already_set();
  }
}

}  // namespace

void defineVideo(py::module_& m) {
  m.def(
      "scale_planes",
      [](const py::array& y, const py::array& cb, const py::array& cr,
         std::pair<int64_t, int64_t> size, const std::string& subsampling,
         std::optional<std::string> siting, const PyTable* table, const PyTable* chromaTable,
         const std::string& mapping, const std::string& rounding, const std::string& precision,
         const std::string& order, const std::string& edges, std::optional<int> depth,
         std::optional<int> inputDepth, std::optional<int> threads) {
        // table has a default because it follows arguments that have one. Left out or given as
        // None, it arrives as a null pointer, which the code below would dereference.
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
        // The type of y alone sets the default depths for all three planes: 8 bits for uint8, 16
        // for anything else.
        const bool bytes = py::isinstance<py::array_t<uint8_t>>(y);
        // The output depth. It is independent of the input depth, so uint8 planes with depth=10
        // are taken as 8-bit input for a 10-bit result.
        const int d = depth.value_or(bytes ? 8 : 16);
        const Switches s =
            switchesOf(mapping, rounding, precision, order, edges, d, inputDepth, threads);
        const int from = inputDepth.value_or(bytes ? 8 : 16);
        const Plane16 luma = planeOf(y, "y", from, d);
        const Plane16 blue = planeOf(cb, "cb", from, d);
        const Plane16 red = planeOf(cr, "cr", from, d);
        const int cw = chromaWidth(form, luma.width);
        const int ch = chromaHeight(form, luma.height);
        // Both chroma planes must have the size that the luma and the form call for: with 420,
        // luma of 640x480 needs 320x240 for each.
        for (const Plane16* p : {&blue, &red}) {
          if (p->width != cw || p->height != ch) {
            throw py::value_error("a " + subsampling + " chroma plane of " +
                                  std::to_string(luma.width) + "x" + std::to_string(luma.height) +
                                  " luma is " + std::to_string(cw) + "x" + std::to_string(ch));
          }
        }
        // This is the luma's output size; the chroma sizes are derived from it below by the same
        // form, so the three results fit together as a frame.
        const std::pair<int, int> out = outputSize(luma.width, luma.height, size, std::nullopt);
        const int outW = out.first;
        const int outH = out.second;
        // Stays at its default for 4:4:4, where chroma has a sample for every luma sample and
        // needs no shift.
        ChromaSiting sited;
        if (form != ChromaForm::k444) {
          // Both 4:2:0 and 4:2:2 halve the chroma's width. The flag is true for left and for
          // top-left, which agree horizontally, and the sizes given are the luma's, not the
          // chroma's.
          sited.horizontal = {2, placement != ChromaPlacement::kCentre, luma.width, outW};
        }
        if (form == ChromaForm::k420) {
          // Only 4:2:0 halves the height. Here left counts as centred, and top-left alone sets the
          // flag.
          sited.vertical = {2, placement == ChromaPlacement::kTopLeft, luma.height, outH};
        }
        const ScalerTable lt{table->decoded.phases, table->decoded.coefTb};
        // Without a chroma table the luma's table serves the chroma as well.
        const ScalerTable ct = chromaTable != nullptr ? ScalerTable{chromaTable->decoded.phases,
                                                                    chromaTable->decoded.coefTb}
                                                      : lt;
        // Declared outside the block, because the results must outlive it: they are turned into
        // arrays after the GIL is held again.
        Plane16 outs[3];
        {
          py::gil_scoped_release release;
          // Luma is scaled without a siting, since the chroma's place is measured against it.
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
             // Set ahead of the read, but it is the parse below that settles the header; the depth
             // and the chroma form come from the tag in that way.
             c.header.width = width;
             c.header.height = height;
             // The header the reader would read, so that the tag is checked as a file's is.
             const std::string line = "YUV4MPEG2 W" + std::to_string(width) + " H" +
                                      std::to_string(height) + " C" + tag + "\n";
             std::size_t at = 0;
             // The source refers to line and at by reference, which works because the probe does
             // not outlive this function.
             Y4mReader probe([&](char* data, std::size_t length) -> long {
               const std::size_t n = std::min(length, line.size() - at);
               std::memcpy(data, line.data() + at, n);
               at += n;
               return static_cast<long>(n);
             });
             std::string error;
             if (!probe.readHeader(c.header, error)) throw py::value_error(error);
             // A tag with a space in it would bring in further parameters: "420jpeg F25:1" parses,
             // but the tag reads back as "420jpeg" and is refused. A second W or H would show up
             // in the sizes.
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
        // The frame count is taken from the live list, so it includes frames appended from Python
        // that writeClip has yet to check.
        return "<swlut.Clip " + std::to_string(c.header.width) + "x" +
               std::to_string(c.header.height) + " C" +
               (c.header.tag.empty() ? std::string("420jpeg") : c.header.tag) + ", " +
               std::to_string(py::len(c.frames)) + " frames>";
      });
  m.def("read_y4m", &readClip, py::arg("path"),
        "A YUV4MPEG2 file read whole by swlut-preview's reader: a Clip.");
  m.def("write_y4m", &writeClip, py::arg("path"), py::arg("clip"),
        "Writes a Clip as a YUV4MPEG2 file by swlut's safe replace.");
}

}  // namespace swlut
