#include "app/preview_video.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <thread>

#include "app/preview_plan.h"
#include "io/output_batch.h"
#include "io/replace_file.h"
#include "threads/band_runner.h"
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
// The ring holds at most 24 slabs (24 MB), whatever the thread count: with more than 11
// workers, some wait for a slot. Each slot has the buffers of the passes too, so that
// the memory of a run follows the ring, not the threads.
constexpr int kMaxSlots = 24;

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

// The input as the Y4M reader takes it: the head already read, then the descriptor.
// With a wake descriptor, each read first waits in poll() for the input or for a byte
// on `wake`, which ends the read with ECANCELED: a run that stops (a failed write)
// never waits for the next frame of a slow pipe.
ByteSource inputSource(const OpenedInput& input, int wake) {
  auto head = std::make_shared<std::string>(input.head);
  auto taken = std::make_shared<std::size_t>(0);
  const int fd = input.fd;
  return [head, taken, fd, wake](char* data, std::size_t length) -> long {
    if (*taken < head->size()) {
      const std::size_t n = std::min(length, head->size() - *taken);
      std::memcpy(data, head->data() + *taken, n);
      *taken += n;
      return static_cast<long>(n);
    }
    if (wake >= 0) {
      pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
      while (::poll(fds, 2, -1) < 0) {
        if (errno != EINTR) return -1;
      }
      if (fds[1].revents != 0) {
        errno = ECANCELED;
        return -1;
      }
    }
    for (;;) {
      const ssize_t n = ::read(fd, data, length);
      if (n >= 0 || errno != EINTR) return static_cast<long>(n);
    }
  };
}

// A pipe whose one byte tells a waiting read to give up.
struct WakePipe {
  int fds[2] = {-1, -1};
  WakePipe() {
    if (::pipe2(fds, O_CLOEXEC) != 0) fds[0] = fds[1] = -1;
  }
  ~WakePipe() {
    for (const int fd : fds) {
      if (fd >= 0) ::close(fd);
    }
  }
  WakePipe(const WakePipe&) = delete;
  WakePipe& operator=(const WakePipe&) = delete;
  void wake() const {
    if (fds[1] >= 0) {
      const char byte = 1;
      [[maybe_unused]] const ssize_t n = ::write(fds[1], &byte, 1);
    }
  }
};

// Reads the next frame on one thread of its own, kept for the whole run, while the
// current one is scaled; without a thread, each read is made when it is waited for.
class FrameReader {
 public:
  using Read = std::function<Y4mReader::Next(int slot)>;
  FrameReader(bool threaded, Read read, const WakePipe& wake)
      : read_(std::move(read)), wake_(wake) {
    if (threaded) {
      const WorkerSignalMask mask;
      thread_ = std::thread([this] { serve(); });
    }
  }
  ~FrameReader() {
    if (!thread_.joinable()) return;
    {
      const std::lock_guard<std::mutex> hold(lock_);
      closing_ = true;
      if (pending_) wake_.wake();  // the run stops: a read that waits for input gives up
    }
    changed_.notify_all();
    thread_.join();
  }
  FrameReader(const FrameReader&) = delete;
  FrameReader& operator=(const FrameReader&) = delete;
  void start(int slot) {
    const std::lock_guard<std::mutex> hold(lock_);
    slot_ = slot;
    pending_ = true;
    changed_.notify_all();
  }
  Y4mReader::Next finish() {
    if (!thread_.joinable()) {
      pending_ = false;
      return read_(slot_);
    }
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [this] { return !pending_; });
    return result_;
  }

 private:
  void serve() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      changed_.wait(hold, [this] { return closing_ || pending_; });
      if (closing_) return;
      const int slot = slot_;
      hold.unlock();
      const Y4mReader::Next next = read_(slot);
      hold.lock();
      result_ = next;
      pending_ = false;
      changed_.notify_all();
    }
  }
  Read read_;
  const WakePipe& wake_;
  std::thread thread_;
  std::mutex lock_;
  std::condition_variable changed_;
  int slot_ = 0;
  bool pending_ = false;
  bool closing_ = false;
  Y4mReader::Next result_ = Y4mReader::Next::kEnd;
};

}  // namespace

OpenedInput::~OpenedInput() {
  if (own && fd >= 0) ::close(fd);
}

std::string openInput(const char* path, OpenedInput& input) {
  const bool standard = std::strcmp(path, "-") == 0;
  input.fd = standard ? STDIN_FILENO : ::open(path, O_RDONLY | O_CLOEXEC);
  if (input.fd < 0) return std::string("cannot open: ") + std::strerror(errno);
  input.own = !standard;
  constexpr std::size_t kHead = 10;  // "YUV4MPEG2 "
  char head[kHead];
  std::size_t got = 0;
  while (got < kHead) {
    const ssize_t n = ::read(input.fd, head + got, kHead - got);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::string("cannot read: ") + std::strerror(errno);
    }
    got += static_cast<std::size_t>(n);
  }
  input.head.assign(head, got);
  input.y4m = got == kHead && std::memcmp(head, "YUV4MPEG2 ", kHead) == 0;
  return "";
}

// The model's line with the depth of the samples between the passes.
std::string modelAt(std::string text, int depth) {
  const std::size_t at = text.find("8-bit between");
  if (at != std::string::npos) text.replace(at, 5, std::to_string(depth) + "-bit");
  return text;
}

int runVideo(const VideoRun& run, std::FILE* people, FirstFrame* kept, FramePlane* plane) {
  const bool threaded = run.threads > 1 && !run.frame;
  const WakePipe wake;
  Y4mReader reader(inputSource(*run.opened, threaded ? wake.fds[0] : -1));
  Y4mHeader in;
  std::string error;
  if (!reader.readHeader(in, error)) throw VideoError{run.input, error};
  if (run.checkHeader) run.checkHeader(in);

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
  // The output's header grows with the sizes' digits: it must still be one the reader
  // (this one, and so any that keeps the same limit) takes.
  if (const std::size_t length = formatY4mHeader(out).size() - 1; length > kMaxY4mHeaderLine) {
    throw VideoError{run.output, "the output's header would be " + std::to_string(length) +
                                     " bytes, beyond the " + std::to_string(kMaxY4mHeaderLine) +
                                     " a Y4M reader takes; nothing written"};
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
  // A few slabs a worker, so that one slow band holds the others up only once the ring is
  // round, and no more than kMaxSlots.
  const int slots = threaded ? std::min(kMaxSlots, 2 * rowBandWorkers() + 2) : 1;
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

  // A workspace for each plane and slot: the plane's plans (shared by all its slots) and,
  // through the first plane's, the slot's buffers.
  std::vector<std::vector<ScaleWorkspace>> workspaces(3);
  for (auto& w : workspaces) w.resize(static_cast<std::size_t>(slots));
  for (std::size_t k = 1; k < workspaces.size(); ++k) {
    for (std::size_t u = 0; u < workspaces[k].size(); ++u) {
      workspaces[k][u].buffersOf = &workspaces[0][u];
    }
  }
  int64_t written = 0;
  // Frame k is scaled while frame k + 1 is read on the reader's thread (with more than
  // one thread), and its slabs are written in order as they are made: two frames in
  // (one on one thread) and a ring of slabs out are held, whatever the clip's length.
  Y4mFrame frames[2];
  std::string errors[2];
  auto wanted = [&](int64_t k) { return !run.lastFrame || k <= *run.lastFrame; };
  // The first frame is read before any byte goes out: a range that starts at the clip's
  // end is refused with nothing written.
  // An 8-bit stream at the model's 8 bits is held and scaled in bytes, by the 8-bit
  // kernels; the vectors keep 16-bit planes.
  const bool bytes = in.depth == 8 && depth == 8 && kept == nullptr;
  Y4mReader::Next next = reader.readFrame(in, frames[0], errors[0], bytes);
  if (next == Y4mReader::Next::kError) throw VideoError{run.input, errors[0]};
  if (next == Y4mReader::Next::kEnd && run.rangeGiven) {
    throw VideoError{run.input, "--frames starts at frame " + std::to_string(first) +
                                    ", but the clip has " + std::to_string(index) + " frame" +
                                    (index == 1 ? "" : "s")};
  }
  if (next == Y4mReader::Next::kEnd && run.stageAlso) {
    throw VideoError{run.input, "the clip has no frame to take the vectors from"};
  }
  auto produceAs = [&](auto sample, const ByteSink& sink) -> int {
    using T = decltype(sample);
    auto planesOf = [](Y4mFrame & f) -> auto& {
      if constexpr (sizeof(T) == 1) {
        return f.bytes;
      } else {
        return f.planes;
      }
    };
    const std::string header = formatY4mHeader(out);
    if (const int e = sink(header.data(), header.size()); e != 0) return e;
    // Left unset: the workers touch a slot's pages first, each its own, as they scale.
    std::vector<std::unique_ptr<T[]>> ring;
    for (int k = 0; k < slots; ++k) ring.emplace_back(new T[slabSamples]);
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
    FrameReader frameReader(
        threaded, [&](int slot) { return reader.readFrame(in, frames[slot], errors[slot], bytes); },
        wake);
    for (int slot = 0; next == Y4mReader::Next::kFrame; ++index) {
      const bool more = wanted(index + 1);
      const int nextSlot = threaded ? slot ^ 1 : slot;
      if (more && threaded) frameReader.start(nextSlot);
      Y4mFrame& frame = frames[slot];
      auto& framePlanes = planesOf(frame);
      if constexpr (sizeof(T) > 1) {
        for (Plane16& p : frame.planes) convertPlane(p, (uint32_t{1} << in.depth) - 1, depth);
        keep(frame, index);
      }
      {
        const std::lock_guard<std::mutex> hold(parametersLock);
        parameters[written] = frame.parameters;
      }
      // One plan of each axis of each plane, shared by the workers.
      for (int k = 0; k < planes; ++k) {
        auto& w = workspaces[static_cast<std::size_t>(k)];
        const bool chroma = k > 0;
        sharePlans(framePlanes[static_cast<std::size_t>(k)], outWidths[k], outHeights[k],
                   chroma && run.chroma ? run.chroma->horizontal : run.horizontal,
                   chroma && run.chroma ? run.chroma->vertical : run.vertical, run.model,
                   chroma ? siting : ChromaSiting{}, w);
      }
      // The frame's slabs in one set of bands, so that the threads meet once a frame.
      const int64_t base = written * perFrame;
      inRowBands(static_cast<int>(perFrame), [&](int begin, int end, int) {
        for (int u = begin; u < end; ++u) {
          const Slab& s = slabs[static_cast<std::size_t>(u)];
          const int into = output.claim(base + u);
          if (into < 0) return;
          const bool chroma = s.plane > 0;
          try {
            scalePlaneRowsTo(
                framePlanes[static_cast<std::size_t>(s.plane)], outWidths[s.plane],
                outHeights[s.plane], chroma && run.chroma ? run.chroma->horizontal : run.horizontal,
                chroma && run.chroma ? run.chroma->vertical : run.vertical, run.model, depth,
                chroma ? siting : ChromaSiting{},
                workspaces[static_cast<std::size_t>(s.plane)][static_cast<std::size_t>(into)],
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
      if (!more) break;
      if (!threaded) frameReader.start(nextSlot);
      next = frameReader.finish();
      slot = nextSlot;
      if (next == Y4mReader::Next::kError) {
        output.finish();
        throw VideoError{run.input, errors[slot]};
      }
    }
    return output.finish();
  };
  auto produce = [&](const ByteSink& sink) {
    return bytes ? produceAs(uint8_t{}, sink) : produceAs(uint16_t{}, sink);
  };

  // The stream and the other outputs in one batch: nothing is renamed into place unless
  // all of it is written. A stream to standard output goes out as it is made, and the
  // other outputs only once the whole of it has.
  const bool toStandardOutput = std::strcmp(run.output, "-") == 0;
  OutputBatch batch;
  if (toStandardOutput) {
    const int e = produce(
        [](const char* data, std::size_t length) { return writeAll(STDOUT_FILENO, data, length); });
    if (e != 0) throw VideoError{"-", std::string("cannot write: ") + std::strerror(e)};
  } else if (const int e = batch.add(run.output, produce); e != 0) {
    throw VideoError{run.output,
                     std::string("cannot write: ") + std::strerror(e) + "; nothing written"};
  }
  std::string failed;
  if (run.stageAlso) {
    if (const std::string what = run.stageAlso(batch, failed); !what.empty()) {
      throw VideoError{failed, what};
    }
  }
  if (const std::string what = batch.commitOrSay(failed); !what.empty()) {
    throw VideoError{failed, what};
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
  return endOfRun(0);
}

}  // namespace swlut
