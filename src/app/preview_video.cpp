#include "app/preview_video.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>

#include "io/output_batch.h"
#include "io/replace_file.h"
#include "threads/ordered_slabs.h"

namespace swlut {

namespace {

// A run of one output plane's rows: [begin, end) of `plane` (0 Y, 1 Cb, 2 Cr).
struct Slab {
  int plane;
  int begin;
  int end;
};

// About a megabyte of 16-bit samples: small enough that a ring of a few a worker stays
// in the cache, large enough that a frame is only a few dozen of them.
constexpr std::size_t kSlabSamples = std::size_t{1} << 19;

const char* placementName(ChromaPlacement p) {
  switch (p) {
    case ChromaPlacement::kLeft:
      return "left";
    case ChromaPlacement::kTopLeft:
      return "top-left";
    case ChromaPlacement::kCentre:
      break;
  }
  return "centre";
}

// The 8-bit 4:2:0 tag that names a siting.
const char* tagOf(ChromaPlacement p) {
  switch (p) {
    case ChromaPlacement::kLeft:
      return "420mpeg2";
    case ChromaPlacement::kTopLeft:
      return "420paldv";
    case ChromaPlacement::kCentre:
      break;
  }
  return "420jpeg";
}

// The two chroma axes of a form under a siting, with the luma sizes.
ChromaSiting sitingOf(ChromaForm form, ChromaPlacement p, int inW, int inH, int outW, int outH) {
  ChromaSiting s;
  if (form == ChromaForm::k420 || form == ChromaForm::k422) {
    s.horizontal = {2, p != ChromaPlacement::kCentre, inW, outW};
  }
  if (form == ChromaForm::k420) s.vertical = {2, p == ChromaPlacement::kTopLeft, inH, outH};
  return s;
}

// The sample aspect of the output, as a scale filter recomputes it:
// SAR_in (W_in H_out) / (W_out H_in), reduced; 0:0 (unknown) stays.
std::string aspectOf(const std::string& aspect, int inW, int inH, int outW, int outH) {
  const std::size_t colon = aspect.find(':');
  const uint64_t n = std::stoull(aspect.substr(0, colon));
  const uint64_t d = std::stoull(aspect.substr(colon + 1));
  if (n == 0 || d == 0) return aspect;
  // The header's numbers have at most 9 digits and the sides at most 14 bits, so the
  // products stay below 2^63.
  uint64_t num = n * static_cast<uint64_t>(inW) * static_cast<uint64_t>(outH);
  uint64_t den = d * static_cast<uint64_t>(outW) * static_cast<uint64_t>(inH);
  const uint64_t g = std::gcd(num, den);
  return std::to_string(num / g) + ":" + std::to_string(den / g);
}

std::string upper(std::string s) {
  for (char& c : s) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  return s;
}

std::string sizeText(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }

const char* const kPlaneNames[] = {"y", "cb", "cr"};

std::string tablesText(const VideoRun& run) {
  return run.chroma ? run.tableText + "; chroma table " + run.chroma->text : run.tableText;
}

// The chosen plane of a frame (at the depth), and the size and siting it is scaled by.
void takePlane(const VideoRun& run, const Y4mHeader& in, Y4mFrame& frame, int outW, int outH,
               int depth, const ChromaSiting& siting, FramePlane& plane) {
  if (static_cast<std::size_t>(run.plane) >= frame.planes.size()) {
    throw VideoError{
        run.input, std::string("the clip has no ") + kPlaneNames[run.plane] + " plane: it is mono"};
  }
  const bool chroma = run.plane > 0;
  plane.input = std::move(frame.planes[static_cast<std::size_t>(run.plane)]);
  plane.depth = depth;
  plane.outWidth = chroma ? chromaWidth(in.form, outW) : outW;
  plane.outHeight = chroma ? chromaHeight(in.form, outH) : outH;
  plane.siting = chroma ? siting : ChromaSiting{};
  plane.text = std::string(run.input) + " frame " + std::to_string(*run.frame) + ", plane " +
               kPlaneNames[run.plane];
}

}  // namespace

// The model's line with the depth of the samples between the passes.
std::string modelAt(std::string text, int depth) {
  const std::size_t at = text.find("8-bit between");
  if (at != std::string::npos) text.replace(at, 5, std::to_string(depth) + "-bit");
  return text;
}

bool looksLikeY4m(const char* path) {
  if (std::strcmp(path, "-") == 0) return true;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char head[10] = {};
  const ssize_t got = ::read(fd, head, sizeof head);
  ::close(fd);
  return got == static_cast<ssize_t>(sizeof head) && std::memcmp(head, "YUV4MPEG2 ", 10) == 0;
}

int runVideo(const VideoRun& run, std::FILE* people, FirstFrame* kept, FramePlane* plane) {
  const bool fromStandardInput = std::strcmp(run.input, "-") == 0;
  const int fd = fromStandardInput ? STDIN_FILENO : ::open(run.input, O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw VideoError{run.input, std::string("cannot open: ") + std::strerror(errno)};
  struct Closer {
    int fd;
    bool own;
    ~Closer() {
      if (own) ::close(fd);
    }
  } closer{fd, !fromStandardInput};
  Y4mReader reader(descriptorSource(fd));
  Y4mHeader in;
  std::string error;
  if (!reader.readHeader(in, error)) throw VideoError{run.input, error};

  const std::pair<int, int> outSize = run.outputSize(in.width, in.height);
  const int outW = outSize.first;
  const int outH = outSize.second;
  const int depth = run.depth.value_or(in.depth);
  const ChromaPlacement placement =
      run.placement.value_or(in.placement.value_or(ChromaPlacement::kCentre));
  const bool assumed = !run.placement && !in.placement;
  const ChromaSiting siting = sitingOf(in.form, placement, in.width, in.height, outW, outH);

  Y4mHeader out = in;
  out.width = outW;
  out.height = outH;
  if (in.aspect) out.aspect = aspectOf(*in.aspect, in.width, in.height, outW, outH);
  const std::string inTag = in.tag.empty() ? "420jpeg" : in.tag;
  const bool ownSiting = in.placement && *in.placement == placement;
  out.tag = chromaTag(in.form, depth, ownSiting ? inTag : tagOf(placement));
  for (std::string& x : out.extensions) {
    if (x.compare(0, 7, "XYSCSS=") == 0) x = "XYSCSS=" + upper(out.tag);
  }

  // Skips the frames before the first one asked for.
  int64_t index = 0;
  const int64_t first = run.frame.value_or(run.firstFrame);
  for (; index < first; ++index) {
    const Y4mReader::Next next = reader.skipFrame(in, error);
    if (next == Y4mReader::Next::kError) throw VideoError{run.input, error};
    if (next == Y4mReader::Next::kEnd) {
      throw VideoError{run.input, (run.frame ? "--frame " : "--frames starts at frame ") +
                                      std::to_string(first) + ", but the clip has " +
                                      std::to_string(index) + " frame" + (index == 1 ? "" : "s")};
    }
  }
  const bool subsampled = in.form == ChromaForm::k420 || in.form == ChromaForm::k422;
  // The first frame taken (its planes at the depth), for the vectors.
  auto keep = [&](const Y4mFrame& frame, int64_t k) {
    if (kept == nullptr || kept->present) return;
    kept->present = true;
    kept->source = std::string(run.input) + " frame " + std::to_string(k) + ", " +
                   sizeText(in.width, in.height) + " C" + inTag;
    kept->depth = depth;
    kept->outWidth = outW;
    kept->outHeight = outH;
    kept->form = in.form;
    kept->siting = siting;
    kept->planes = frame.planes;
    if (subsampled) {
      kept->sitingText = std::string(in.form == ChromaForm::k420 ? "4:2:0" : "4:2:2") + ", " +
                         placementName(placement) +
                         (assumed ? " (assumed: the tag names no siting)" : "");
    }
  };
  if (run.frame) {
    Y4mFrame frame;
    const Y4mReader::Next next = reader.readFrame(in, frame, error);
    if (next == Y4mReader::Next::kError) throw VideoError{run.input, error};
    if (next == Y4mReader::Next::kEnd) {
      throw VideoError{run.input, "--frame " + std::to_string(first) + ", but the clip has " +
                                      std::to_string(first) + " frame" + (first == 1 ? "" : "s")};
    }
    for (Plane16& p : frame.planes) convertPlane(p, (uint32_t{1} << in.depth) - 1, depth);
    keep(frame, first);
    takePlane(run, in, frame, outW, outH, depth, siting, *plane);
    return 0;
  }

  // The output planes' sizes, and their rows cut into slabs of about a megabyte each, in the
  // stream's order (Y, then Cb, then Cr): a frame's output goes out slab by slab.
  const int planes = in.form == ChromaForm::kMono ? 1 : 3;
  int outWidths[3] = {};
  int outHeights[3] = {};
  std::vector<Slab> slabs;
  std::size_t slabSamples = 0;
  for (int k = 0; k < planes; ++k) {
    outWidths[k] = k > 0 ? chromaWidth(in.form, outW) : outW;
    outHeights[k] = k > 0 ? chromaHeight(in.form, outH) : outH;
    const int rows =
        std::max(1, static_cast<int>(kSlabSamples / static_cast<std::size_t>(outWidths[k])));
    for (int r = 0; r < outHeights[k]; r += rows) {
      slabs.push_back({k, r, std::min(outHeights[k], r + rows)});
      slabSamples = std::max(slabSamples, static_cast<std::size_t>(outWidths[k]) *
                                              static_cast<std::size_t>(slabs.back().end - r));
    }
  }
  const auto perFrame = static_cast<int64_t>(slabs.size());

  std::vector<std::vector<ScaleWorkspace>> workspaces(3);
  int64_t written = 0;
  // Frame k is scaled while frame k + 1 is read on a thread of its own (with more than one
  // thread), and its slabs are written in order as they are made: two frames in and a ring
  // of slabs out are held, whatever the clip's length.
  Y4mFrame frames[2];
  std::string errors[2];
  auto wanted = [&](int64_t k) { return !run.lastFrame || k <= *run.lastFrame; };
  // On one thread, each read and write is done in its turn.
  const bool threaded = run.threads > 1;
  const std::launch policy = threaded ? std::launch::async : std::launch::deferred;
  auto produce = [&](const ByteSink& sink) -> int {
    const std::string header = formatY4mHeader(out);
    if (const int e = sink(header.data(), header.size()); e != 0) return e;
    // A few slabs a worker, so that one slow band holds the others up only once the ring
    // is round.
    const int slots = threaded ? 2 * rowBandWorkers() + 2 : 1;
    // Left unset: the workers touch a slot's pages first, each its own, as they scale.
    std::vector<std::unique_ptr<uint16_t[]>> ring;
    for (int k = 0; k < slots; ++k) ring.emplace_back(new uint16_t[slabSamples]);
    std::mutex parametersLock;
    std::map<int64_t, std::string> parameters;  // of the frames not yet begun in the output
    OrderedSlabs output(slots, [&](int64_t g, int slot) {
      const Slab& s = slabs[static_cast<std::size_t>(g % perFrame)];
      if (g % perFrame == 0) {
        std::string line;
        {
          const std::lock_guard<std::mutex> hold(parametersLock);
          const auto it = parameters.find(g / perFrame);
          line = std::move(it->second);
          parameters.erase(it);
        }
        if (const int e = writeY4mFrameHeader(line, sink); e != 0) return e;
      }
      const std::size_t count =
          static_cast<std::size_t>(outWidths[s.plane]) * static_cast<std::size_t>(s.end - s.begin);
      return writeY4mSamples(ring[static_cast<std::size_t>(slot)].get(), count, depth, sink);
    });
    auto readInto = [&](int slot) {
      return std::async(policy,
                        [&, slot] { return reader.readFrame(in, frames[slot], errors[slot]); });
    };
    std::future<Y4mReader::Next> reading;
    if (wanted(index)) reading = readInto(0);
    for (int slot = 0; wanted(index); ++index, slot ^= 1) {
      const Y4mReader::Next next = reading.get();
      if (next == Y4mReader::Next::kError) {
        output.finish();
        throw VideoError{run.input, errors[slot]};
      }
      if (next == Y4mReader::Next::kEnd) break;
      if (wanted(index + 1)) reading = readInto(slot ^ 1);
      Y4mFrame& frame = frames[slot];
      for (Plane16& p : frame.planes) convertPlane(p, (uint32_t{1} << in.depth) - 1, depth);
      keep(frame, index);
      {
        const std::lock_guard<std::mutex> hold(parametersLock);
        parameters[written] = frame.parameters;
      }
      for (auto& w : workspaces) {
        if (w.size() < static_cast<std::size_t>(rowBandWorkers())) {
          w.resize(static_cast<std::size_t>(rowBandWorkers()));
        }
      }
      // The frame's slabs in one set of bands, so that the threads meet once a frame.
      const int64_t base = written * perFrame;
      inRowBands(static_cast<int>(perFrame), [&](int begin, int end, int worker) {
        for (int u = begin; u < end; ++u) {
          const Slab& s = slabs[static_cast<std::size_t>(u)];
          const int into = output.claim(base + u);
          if (into < 0) return;
          const bool chroma = s.plane > 0;
          try {
            scalePlaneRowsTo(
                frame.planes[static_cast<std::size_t>(s.plane)], outWidths[s.plane],
                outHeights[s.plane], chroma && run.chroma ? run.chroma->horizontal : run.horizontal,
                chroma && run.chroma ? run.chroma->vertical : run.vertical, run.model, depth,
                chroma ? siting : ChromaSiting{},
                workspaces[static_cast<std::size_t>(s.plane)][static_cast<std::size_t>(worker)],
                ring[static_cast<std::size_t>(into)].get(), s.begin, s.end);
          } catch (...) {
            output.abort();
            throw;
          }
          output.made(base + u);
        }
      });
      if (output.stopped()) break;  // a write failed: finish() gives its errno
      ++written;
    }
    return output.finish();
  };

  if (std::strcmp(run.output, "-") == 0) {
    const int e = produce(
        [](const char* data, std::size_t length) { return writeAll(STDOUT_FILENO, data, length); });
    if (e != 0) throw VideoError{"-", std::string("cannot write: ") + std::strerror(e)};
  } else {
    std::string failed;
    if (const std::string what = writeOneOutput(run.output, produce, failed); !what.empty()) {
      throw VideoError{failed, what};
    }
  }

  std::string sitingText;
  if (subsampled) {
    sitingText = std::string("; chroma ") + placementName(placement) +
                 (assumed ? " (assumed: the tag names no siting)" : "");
    if (in.form == ChromaForm::k420 && depth > 8)
      sitingText += ", written as C" + out.tag + ", which names no siting";
  }
  std::fprintf(people,
               "swlut-preview: %s %s Y4M C%s, %lld frame%s -> %s %s C%s at %d bits%s; table %s; "
               "model %s; %d thread%s\n",
               run.input, sizeText(in.width, in.height).c_str(), inTag.c_str(),
               static_cast<long long>(written), written == 1 ? "" : "s", run.output,
               sizeText(outW, outH).c_str(), out.tag.c_str(), depth, sitingText.c_str(),
               tablesText(run).c_str(), modelAt(run.modelText, depth).c_str(), run.threads,
               run.threads == 1 ? "" : "s");
  return 0;
}

}  // namespace swlut
