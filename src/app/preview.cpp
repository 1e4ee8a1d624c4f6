#include "app/preview.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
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
  } else {
    std::string error;
    if (!readPictureFrom(opened.fd, opened.head, input, error, kDeep)) {
      throw InputError{o.input, error};
    }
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
                         const std::pair<NamedTable, NamedTable>& chromaTables, FirstFrame& first) {
  std::vector<VectorPlane> planes;
  const std::vector<std::string> names = videoPlaneNames(first.form);
  for (std::size_t k = 0; k < first.planes.size(); ++k) {
    const bool chroma = k > 0;
    planes.push_back({names[k], std::move(first.planes[k]),
                      chroma ? chromaWidth(first.form, first.outWidth) : first.outWidth,
                      chroma ? chromaHeight(first.form, first.outHeight) : first.outHeight,
                      chroma ? first.siting : ChromaSiting{}, chroma});
  }
  const bool own = o.chroma.any();
  return vectorRunOf(o, tables[0], o.hTable != nullptr ? tables[1] : tables[0],
                     own ? &chromaTables.first : nullptr, own ? &chromaTables.second : nullptr,
                     first.depth, first.source, first.sitingText, std::move(planes));
}

// The chroma's own tables, when the options give it some: files, or made, what the
// chroma options leave out taken from the luma's made table.
std::optional<std::pair<NamedTable, NamedTable>> chromaTablesOf(const PreviewOptions& o) {
  const auto& c = o.chroma;
  if (!c.any()) return std::nullopt;
  if (c.table != nullptr || c.hTable != nullptr) {
    const NamedTable ch = tableFromFile(c.table != nullptr ? c.table : c.hTable);
    return std::pair{ch, c.table != nullptr ? ch : tableFromFile(c.vTable)};
  }
  const int32_t cutOff = c.cutOff.value_or(o.cutOffs.empty() ? 0 : o.cutOffs[0]);
  const double gain = c.gain.value_or(o.gains.empty() ? 1.0 : o.gains[0]);
  const NamedTable t = madeTable(cutOff, gain, c.phases.value_or(o.phases));
  return std::pair{t, t};
}

// A Y4M input: to a Y4M output (".y4m", or "-"), frame by frame, or, with --frame, one
// plane of one frame through the still's stages.
int runVideoOf(const PreviewOptions& o, const RunKind& kind, OpenedInput& opened, FILE* people) {
  const std::vector<NamedTable> tables = readTables(o);
  const auto chromaTables = chromaTablesOf(o);
  VideoRun v;
  v.input = o.input;
  v.opened = &opened;
  v.output = o.output;
  v.horizontal = tables[0].table;
  v.vertical = o.hTable != nullptr ? tables[1].table : tables[0].table;
  v.tableText =
      o.hTable != nullptr ? "h " + tables[0].label + ", v " + tables[1].label : tables[0].label;
  if (chromaTables) {
    const auto& [ch, cv] = *chromaTables;
    const bool perAxis = o.chroma.hTable != nullptr;
    v.chroma = {ch.table, cv.table, perAxis ? "h " + ch.label + ", v " + cv.label : ch.label};
  }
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
  // The plane of --frame is scaled by the still's stages, which start the threads.
  if (!kind.frame) useThreadsForScaling(v.threads);
  activity = "scaling the video";
  FirstFrame first;
  FramePlane plane;
  const std::pair<NamedTable, NamedTable> noChroma;
  const auto& chromaPair = chromaTables ? *chromaTables : noChroma;
  if (o.vectors != nullptr) {
    v.checkHeader = [&o](const Y4mHeader& h) { checkOutputs(o, videoPlaneNames(h.form)); };
    if (!kind.frame) {
      v.stageAlso = [&](OutputBatch& batch, std::string& failed) {
        activity = "writing the vectors";
        return stageVectors(videoVectorRun(o, tables, chromaPair, first), batch, failed);
      };
    }
  }
  int status = 0;
  try {
    status = runVideo(v, people, o.vectors != nullptr ? &first : nullptr, &plane);
  } catch (const VideoError& e) {
    throw InputError{e.file, e.what};
  }
  if (!kind.frame) return status;
  // The plane goes on as a gray picture does, with the chroma's own table for a chroma
  // plane that has one.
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
  given.tables = &tables;
  if (v.plane > 0 && v.chroma) {
    given.pairs = {{&v.chroma->horizontal, &v.chroma->vertical}};
    given.tablesText = "chroma table " + v.chroma->text;
  }
  std::optional<VectorRun> vectors;
  if (o.vectors != nullptr) {
    vectors = videoVectorRun(o, tables, chromaPair, first);
    given.vectors = &*vectors;
  }
  return runStill(o, source, given, people);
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
      if (options.fit != nullptr) {
        activity = "choosing the table for --fit";
        useThreadsForScaling(threadCount(options));
      }
      status = options.fit != nullptr ? runFit(options.fit, options.sharpness, options.measure.text)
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
