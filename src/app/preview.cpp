#include "app/preview.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "app/long_options.h"
#include "app/preview_measure.h"
#include "app/preview_options.h"
#include "app/preview_plan.h"
#include "app/preview_still.h"
#include "app/preview_vectors.h"
#include "app/preview_video.h"
#include "io/image_file.h"
#include "io/replace_file.h"
#include "scale/patterns.h"
#include "scale/picture.h"
#include "threads/band_runner.h"

// A run of swlut-preview, from its options to the files it writes: the input opened and
// told apart by its first bytes (runPreview), the checks that need its kind
// (checkForInput), then a still through its stages (readStill, then runStill) or a
// stream frame by frame (runVideoOf, with runVideo).

namespace swlut {

namespace {

// ---- the sources --------------------------------------------------------------------

// An 8-bit source whose rows are read (PngRows, PnmRows) on their own thread as the
// picture is scaled, into planes made for them; `note` follows its line's channels.
template <typename Rows>
StillSource<uint8_t> rowsSource(const PreviewOptions& o, std::shared_ptr<Rows> rows,
                                const char* note) {
  StillSource<uint8_t> source;
  source.label = o.input;
  source.planes = blankPlanes(rows->width(), rows->height(), rows->channels());
  source.line.input = source.label + " " + sizeText(rows->width(), rows->height()) + " " +
                      channelName(rows->channels()) + note;
  source.line.each = true;
  Plane* planes = source.planes.data();  // where the planes stay as the source moves
  source.decode = [rows, planes](const std::function<bool(int)>& arrived, std::string& why) {
    return rows->read(planes, arrived, why);
  };
  return source;
}

// An 8-bit run's PNG, its header read and its rows decoded as it is scaled; an empty
// source for an interlaced one, whose rows come in only at its last pass (it is then
// read whole, from `bytes`).
std::optional<StillSource<uint8_t>> pngRowsSource(const PreviewOptions& o,
                                                  std::shared_ptr<PngRows> rows,
                                                  std::string& bytes) {
  std::string error;
  const PngRows::Opened opened = rows->open(std::move(bytes), error);
  if (opened == PngRows::Opened::kError) throw InputError{o.input, error};
  if (opened == PngRows::Opened::kWhole) {
    bytes = rows->bytes();
    return std::nullopt;
  }
  const bool sixteen = rows->sixteenBit();
  return rowsSource(o, std::move(rows), sixteen ? " (16-bit samples rounded to 8)" : "");
}

// A picture (or --pattern) as the still's source: bytes at 8 bits, or, at a deeper
// --depth, 16-bit samples brought from the file's scale to that depth (a 16-bit PNG at
// --depth 16 keeps them).
template <typename T>
StillSource<T> readStill(const PreviewOptions& o, OpenedInput& opened) {
  constexpr bool kDeep = sizeof(T) > 1;
  ReadPicture input;
  StillSource<T> source;
  activity = "reading the input";
  if (o.pattern) {
    activity = "making the pattern";
    input.picture = pictureOf(makePattern(*o.pattern, o.patternSize.width, o.patternSize.height));
    source.label = std::string("pattern ") + patternName(*o.pattern);
    source.zonePlate = *o.pattern == Pattern::kZonePlate;
  } else {
    std::string error;
    std::string bytes;
    std::string head = opened.head;
    if constexpr (!kDeep) {
      // A run that streams, and takes no vectors of the source's planes, scales a raw
      // PGM's or PPM's rows as they are read.
      if (streamsBands(o) && o.vectors == nullptr && head.size() >= 2 && head[0] == 'P' &&
          (head[1] == '5' || head[1] == '6')) {
        auto rows = std::make_shared<PnmRows>();
        if (rows->open(opened.fd, opened.head, head)) return rowsSource(o, std::move(rows), "");
      }
    }
    if (!readPictureBytesFrom(opened.fd, head, bytes, error)) {
      throw InputError{o.input, error};
    }
    if constexpr (!kDeep) {
      // A run that streams, and takes no vectors of the source's planes, scales a PNG's
      // rows as they are decoded.
      if (streamsBands(o) && o.vectors == nullptr && bytes.size() >= 8 &&
          bytes.compare(0, 4, "\x89PNG") == 0) {
        if (auto rows = pngRowsSource(o, std::make_shared<PngRows>(), bytes))
          return *std::move(rows);
      }
    }
    if (!readPictureBytes(bytes, input, error, kDeep)) throw InputError{o.input, error};
    source.label = o.input;
  }
  const Picture& p = input.picture;
  source.line.input = source.label + " " + sizeText(p.width, p.height) + " ";
  if constexpr (kDeep) {
    source.depth = *o.depth;
    uint32_t scale = 255;
    if (!input.deep.empty()) {
      source.planes = std::move(input.deep);
      scale = static_cast<uint32_t>(input.maxValue);
    } else {
      for (const Plane& plane : p.planes) {
        source.planes.push_back(
            Plane16{plane.width, plane.height,
                    std::vector<uint16_t>(plane.samples.begin(), plane.samples.end())});
      }
    }
    for (Plane16& plane : source.planes) convertPlane(plane, scale, source.depth);
    source.line.input += std::string(channelName(static_cast<int>(source.planes.size()))) +
                         " (scale 0.." + std::to_string(scale) + ")";
    source.line.depthText = " at " + std::to_string(source.depth) + " bits";
  } else {
    source.line.input += channelName(p.channels());
    if (input.from16Bit) {
      source.line.input += " (16-bit samples rounded to 8)";
    } else if (input.maxValue != 255) {
      source.line.input +=
          " (samples of maxval " + std::to_string(input.maxValue) + " brought to 8 bits)";
    }
    source.line.each = true;
    source.planes = std::move(input.picture.planes);
  }
  return source;
}

// ---- a stream -------------------------------------------------------------------------

// The vector files' names of a stream's planes: y, cb and cr (y alone for mono).
std::vector<std::string> videoPlaneNames(ChromaForm form) {
  std::vector<std::string> names = {"y", "cb", "cr"};
  names.resize(static_cast<std::size_t>(planeCount(form)));
  return names;
}

// The vectors of the first frame taken, planes named y, cb, cr.
VectorRun videoVectorRun(const PreviewOptions& o, const std::vector<NamedTable>& tables,
                         const std::optional<std::pair<NamedTable, NamedTable>>& chromaTables,
                         FirstFrame& first) {
  std::vector<VectorPlane> planes;
  const std::vector<std::string> names = videoPlaneNames(first.form);
  for (std::size_t k = 0; k < first.planes.size(); ++k) {
    const bool chroma = k > 0;
    planes.push_back({names[k], std::move(first.planes[k]),
                      chroma ? chromaWidth(first.form, first.outWidth) : first.outWidth,
                      chroma ? chromaHeight(first.form, first.outHeight) : first.outHeight,
                      chroma ? first.siting : ChromaSiting{}, chroma});
  }
  return vectorRunOf(o, tables[0], o.hTable != nullptr ? tables[1] : tables[0],
                     chromaTables ? &chromaTables->first : nullptr,
                     chromaTables ? &chromaTables->second : nullptr, first.depth, first.source,
                     first.sitingText, std::move(planes));
}

// --frame N --plane P: that plane of that frame, taken from the stream, then sent
// through the still's stages as a gray picture, its plan (and tables) after it.
int runFrame(const PreviewOptions& o, const RunKind& kind, VideoRun& v, FirstFrame& first,
             FILE* people) {
  activity = "reading the input";
  FramePlane plane;
  try {
    runVideo(v, people, o.vectors != nullptr ? &first : nullptr, &plane);
  } catch (const VideoError& e) {
    throw InputError{e.file, e.what};
  }
  StillSource<uint16_t> source;
  source.planes.push_back(std::move(plane.input));
  source.depth = plane.depth;
  source.siting = plane.siting;
  source.label = plane.text;
  source.out = Size{plane.outWidth, plane.outHeight};
  source.line.input = plane.text + ", " + sizeText(source.width(), source.height());
  source.line.depthText = " gray at " + std::to_string(plane.depth) + " bits";
  source.line.reshapeAfterDepth = true;
  StillGiven given;
  given.format = kind.planeFormat;
  given.chromaPlane = v.plane > 0;
  if (o.vectors != nullptr) {
    given.vectors = [&o, &first](const StillPlan& plan) {
      std::optional<std::pair<NamedTable, NamedTable>> chroma;
      if (plan.chroma) chroma = std::pair{plan.tables[*plan.chroma], plan.tables[*plan.chroma + 1]};
      return videoVectorRun(o, plan.tables, chroma, first);
    };
  }
  return runStill(o, source, given, people);
}

// A Y4M input: to a Y4M output (".y4m", or "-"), frame by frame, or, with --frame, one
// plane of one frame through the still's stages.
int runVideoOf(const PreviewOptions& o, const RunKind& kind, OpenedInput& opened, FILE* people) {
  VideoRun v;
  v.input = o.input;
  v.opened = &opened;
  v.output = o.output;
  v.model = o.model;
  v.depth = o.depth;
  v.placement = o.placement;
  if (o.frames) {
    v.rangeGiven = true;
    v.firstFrame = o.frames->first;
    v.lastFrame = o.frames->second;
  }
  if (o.frame) {
    v.frame = *o.frame;
    v.plane = o.plane.value_or(0);
  }
  v.outputSize = [&o](int width, int height) {
    const Size out = outputSizeFor(o, width, height);
    return std::pair{out.width, out.height};
  };
  v.threads = threadCount(o);
  v.modelText = modelText(o.model);
  FirstFrame first;
  if (o.vectors != nullptr) {
    v.checkHeader = [&o](const Y4mHeader& h) { checkOutputs(o, videoPlaneNames(h.form)); };
  }
  if (kind.frame) return runFrame(o, kind, v, first, people);
  // The frames are scaled as they are read: the tables come first.
  const std::vector<NamedTable> tables = readTables(o);
  const auto chromaTables = chromaTablesOf(o);
  v.horizontal = tables[0].table;
  v.vertical = o.hTable != nullptr ? tables[1].table : tables[0].table;
  v.tableText =
      o.hTable != nullptr ? "h " + tables[0].label + ", v " + tables[1].label : tables[0].label;
  if (chromaTables) {
    const auto& [ch, cv] = *chromaTables;
    v.chroma = {ch.table, cv.table, chromaText(o, ch, cv)};
  }
  activity = "scaling the video";
  if (o.vectors != nullptr) {
    v.stageAlso = [&](OutputBatch& batch, std::string& failed) {
      activity = "writing the vectors";
      return stageVectors(videoVectorRun(o, tables, chromaTables, first), batch, failed);
    };
  }
  try {
    return runVideo(v, people, o.vectors != nullptr ? &first : nullptr);
  } catch (const VideoError& e) {
    throw InputError{e.file, e.what};
  }
}

int run(const PreviewOptions& o) {
  const bool dataOnStandardOutput = checkOutputs(o);
  // With data on standard output, the lines for people go to standard error.
  FILE* const people = dataOnStandardOutput ? stderr : stdout;
  // The input is opened once and told apart by its first bytes, so that a pipe is read
  // as it comes.
  OpenedInput opened;
  activity = "reading the input";
  if (!o.pattern) {
    if (const std::string error = openInput(o.input, opened); !error.empty()) {
      throw InputError{o.input, error};
    }
  }
  const RunKind kind = checkForInput(o, opened.y4m, opened.head);
  // The threads first: a pattern is made on them, and a picture scaled.
  useThreadsForScaling(threadCount(o));
  if (kind.video || kind.frame) return runVideoOf(o, kind, opened, people);
  if (o.depth && *o.depth > 8) return runStill(o, readStill<uint16_t>(o, opened), {}, people);
  return runStill(o, readStill<uint8_t>(o, opened), {}, people);
}

}  // namespace

int runPreview(int argc, char* argv[]) {
  ignoreFileSizeSignal();
  // SWLUT_PORTABLE=1 forces the portable passes (the definition), e.g. to compare.
  if (const char* portable = std::getenv("SWLUT_PORTABLE");
      portable != nullptr && portable[0] == '1') {
    setVectorPassesEnabled(false);
  }
  int status = -1;
  try {
    const PreviewOptions options = parseOptions(argc, argv, status);
    if (status < 0) {
      if (options.fit != nullptr || options.fitSet != nullptr) {
        activity = "choosing the table for --fit";
        useThreadsForScaling(threadCount(options));
      }
      status = options.fitSet != nullptr ? runFitSet(options)
               : options.fit != nullptr
                   ? runFit(options.fit, options.sharpness, options.measure.text)
                   : run(options);
    }
  } catch (const UsageError& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", kPreviewProgram, e.message.c_str(),
                 kPreviewProgram);
    status = 2;
  } catch (const InputError& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s: %s\n", kPreviewProgram, e.file.c_str(), e.what.c_str());
    status = 1;
  } catch (const std::bad_alloc&) {
    // Nothing has been renamed yet: the staged outputs are removed as they unwind.
    std::fflush(stdout);
    std::fprintf(stderr, "%s: out of memory (%s)\n", kPreviewProgram, activity);
    status = 1;
  }
  return finishStandardOutput(kPreviewProgram, status);
}

}  // namespace swlut
