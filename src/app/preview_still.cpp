#include "app/preview_still.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "io/image_file.h"
#include "io/output_batch.h"
#include "measure/run_figures.h"
#include "threads/band_runner.h"

namespace swlut {

namespace {

constexpr int kSeparator = 2;  // columns between the pictures of --compare, before the zoom

// A composed band is built in a buffer of about this many bytes a channel.
constexpr std::size_t kBandBytes = std::size_t{1} << 20;

// ---- scale ------------------------------------------------------------------------------

// Each pair's result, channel by channel: the channels written, scaled to the plan's size.
template <typename T>
using Results = std::vector<std::vector<BasicPlane<T>>>;

// Each channel written through each pair of tables, whole, its rows in bands on the
// threads, each plane's memory taken as it is scaled.
template <typename T>
Results<T> scaleStill(const StillSource<T>& source, const StillPlan& plan,
                      const ScalerModel& model) {
  activity = "scaling the picture";
  std::vector<ScaleWorkspace> workspaces;
  Results<T> results;
  for (const auto& [h, v] : plan.pairs) {
    std::vector<BasicPlane<T>> scaled;
    for (std::size_t c = 0; c < static_cast<std::size_t>(plan.channels); ++c) {
      scaled.push_back(scalePlane(source.planes[c], plan.out.width, plan.out.height, *h, *v, model,
                                  source.depth, source.siting, workspaces));
    }
    results.push_back(std::move(scaled));
  }
  return results;
}

// ---- compose ----------------------------------------------------------------------------

// Where the picture written takes its samples: the crop's corner in each result, the
// zoom, and the white columns between side-by-side results.
template <typename T>
struct Layout {
  int x = 0, y = 0;  // the crop's corner
  int zoom = 1;
  int gap = 0;  // columns, after the zoom
  T white = 0;  // 2^depth - 1
};

template <typename T>
Layout<T> layoutOf(const PreviewOptions& o, int depth) {
  Layout<T> l;
  if (o.crop) {
    l.x = o.crop->x;
    l.y = o.crop->y;
  }
  l.zoom = o.zoom;
  l.gap = kSeparator * o.zoom;
  l.white = static_cast<T>((uint32_t{1} << depth) - 1);
  return l;
}

// The rows a band holds: all of them when the band is read in place, else about
// kBandBytes of samples a channel.
template <typename T>
int bandRows(const Results<T>& results, const StillPlan& plan, const Layout<T>& l) {
  if (results.size() == 1 && l.zoom == 1) return plan.written.height;
  const std::size_t row = static_cast<std::size_t>(plan.written.width) * sizeof(T);
  return static_cast<int>(
      std::clamp<std::size_t>(kBandBytes / row, 1, static_cast<std::size_t>(plan.written.height)));
}

// Rows [y0, y0 + rows) of the picture written: each result cropped, every sample
// repeated `zoom` times across and down, and the results side by side with `gap`
// columns of white between them. One result at zoom 1 is read in place, cropped by
// where the band starts and by its stride; otherwise the band is built in `buffers`.
template <typename T>
RowBand<T> composeBand(const Results<T>& results, const StillPlan& plan, const Layout<T>& l, int y0,
                       int rows, std::vector<std::vector<T>>& buffers) {
  RowBand<T> band{rows, 0, {}};
  const auto channels = static_cast<std::size_t>(plan.channels);
  if (results.size() == 1 && l.zoom == 1) {
    const auto stride = static_cast<std::size_t>(plan.out.width);
    band.stride = plan.out.width;
    for (std::size_t c = 0; c < channels; ++c) {
      band.channels.push_back(results[0][c].samples.data() +
                              static_cast<std::size_t>(l.y + y0) * stride +
                              static_cast<std::size_t>(l.x));
    }
    return band;
  }
  const auto width = static_cast<std::size_t>(plan.written.width);
  const auto part = static_cast<std::size_t>(plan.part.width);
  const auto zoom = static_cast<std::size_t>(l.zoom);
  band.stride = plan.written.width;
  buffers.resize(channels);
  for (std::size_t c = 0; c < channels; ++c) {
    std::vector<T>& buffer = buffers[c];
    buffer.assign(width * static_cast<std::size_t>(rows), l.white);
    for (int r = 0; r < rows; ++r) {
      T* to = buffer.data() + width * static_cast<std::size_t>(r);
      const int y = y0 + r;
      if (r > 0 && y % l.zoom != 0) {  // the row above, repeated by the zoom
        std::copy_n(to - width, width, to);
        continue;
      }
      std::size_t left = 0;
      for (const std::vector<BasicPlane<T>>& result : results) {
        const BasicPlane<T>& p = result[c];
        const T* from =
            p.samples.data() +
            static_cast<std::size_t>(l.y + y / l.zoom) * static_cast<std::size_t>(p.width) +
            static_cast<std::size_t>(l.x);
        if (zoom == 1) {
          std::copy_n(from, part, to + left);
        } else {
          for (std::size_t x = 0; x < part; ++x) std::fill_n(to + left + x * zoom, zoom, from[x]);
        }
        left += part * zoom + static_cast<std::size_t>(l.gap);
      }
    }
    band.channels.push_back(buffer.data());
  }
  return band;
}

// ---- outputs ----------------------------------------------------------------------------

// Every output is complete before any is written: the files (the picture, the
// measurements' and the vectors') are staged, standard output and devices are written,
// and the staged files are renamed over their names last, so a failure before the
// renames leaves every file as it was. The picture is encoded as it is written.
void writeStillOutputs(const PreviewOptions& o, const ByteProducer& picture,
                       MeasureResult& measured, const VectorRun* vectors) {
  OutputBatch batch;
  auto failure = [](const char* path, int error) {
    return InputError{path,
                      std::string("cannot write: ") + std::strerror(error) + "; nothing written"};
  };
  activity = "writing the picture";
  if (const int error = batch.add(o.output, picture); error != 0) throw failure(o.output, error);
  activity = "writing the outputs";
  if (o.measure.kernelCsv != nullptr) {
    if (const int error = batch.add(o.measure.kernelCsv, std::move(measured.kernelCsv));
        error != 0) {
      throw failure(o.measure.kernelCsv, error);
    }
  }
  if (o.measure.svg != nullptr) {
    if (const int error = batch.add(o.measure.svg, std::move(measured.svg)); error != 0) {
      throw failure(o.measure.svg, error);
    }
  }
  std::string failed;
  if (vectors != nullptr) {
    activity = "writing the vectors";
    if (const std::string what = stageVectors(*vectors, batch, failed); !what.empty()) {
      throw InputError{failed, what};
    }
  }
  if (o.measure.csv) std::fputs(measured.csv.c_str(), stdout);
  if (const std::string what = batch.commitOrSay(failed); !what.empty()) {
    throw InputError{failed, what};
  }
}

// The picture's bytes: made a band of rows at a time by `bandOf` (rows y, y + n), each
// band encoded as it comes.
template <typename T>
int encodeBands(const PreviewOptions& o, const StillPlan& plan, int depth, int rows,
                const std::function<RowBand<T>(int y, int n)>& bandOf, const ByteSink& sink) {
  PictureWriter writer(plan.written.width, plan.written.height, plan.channels, depth, plan.format,
                       o.pngCompression, sink);
  for (int y = 0; y < plan.written.height; y += rows) {
    const int n = std::min(rows, plan.written.height - y);
    if (const int error = writer.write(bandOf(y, n)); error != 0) return error;
  }
  return writer.finish();
}

// The rows of a streamed band: 256, or 64 a worker where there are many, so that the few
// input rows a worker's vertical taps read beyond its own cost little, and the band's
// buffers stay small.
constexpr int kStreamRows = 256;
constexpr int kStreamRowsPerWorker = 64;

// The rows of a source that come in while it is scaled: how many are in, and how its
// reading ended.
struct Arriving {
  std::mutex lock;
  std::condition_variable more;
  int rows = 0;
  bool ended = false;
  bool failed = false;
  bool stop = false;  // the run gave up: read no further
  std::string error;
};

// A source's decode on a thread of its own (its signals blocked, as the workers' are),
// stopped and joined when the run ends, however it ends.
class Decoding {
 public:
  template <typename T>
  Decoding(const StillSource<T>& source, Arriving& arriving) : arriving_(arriving) {
    const WorkerSignalMask mask;
    thread_ = std::thread([&source, &arriving] {
      std::string error;
      bool ok = false;
      try {
        ok = source.decode(
            [&arriving](int rows) {
              const std::lock_guard<std::mutex> hold(arriving.lock);
              arriving.rows = rows;
              arriving.more.notify_all();
              return !arriving.stop;
            },
            error);
      } catch (const std::bad_alloc&) {
        error = "out of memory";
      }
      const std::lock_guard<std::mutex> hold(arriving.lock);
      arriving.ended = true;
      arriving.failed = !ok;
      arriving.error = error;
      arriving.more.notify_all();
    });
  }
  ~Decoding() {
    {
      const std::lock_guard<std::mutex> hold(arriving_.lock);
      arriving_.stop = true;
    }
    thread_.join();
  }
  Decoding(const Decoding&) = delete;
  Decoding& operator=(const Decoding&) = delete;

 private:
  Arriving& arriving_;
  std::thread thread_;
};

template <typename T>
class StreamedBands {
 public:
  // With `arriving`, the source's rows come in as the bands are scaled: a band waits for
  // the last input row its vertical taps read.
  StreamedBands(const StillSource<T>& source, const StillPlan& plan, const PreviewOptions& o,
                Arriving* arriving = nullptr)
      : source_(source),
        plan_(plan),
        model_(o.model),
        input_(o.input != nullptr ? o.input : ""),
        arriving_(arriving) {
    if (arriving != nullptr) {
      const AxisPlan v = planAxis(source.height(), plan.out.height, *plan.pairs[0].second, o.model);
      for (int y = 0; y < plan.out.height; ++y) {
        int last = 0;
        for (std::size_t t = 0; t < 4; ++t) {
          last = std::max(last, v.index[4 * static_cast<std::size_t>(y) + t]);
        }
        needed_.push_back(std::clamp(last, 0, source.height() - 1) + 1);
      }
    }
    if (o.crop) {
      x_ = o.crop->x;
      y_ = o.crop->y;
    }
    rows_ = std::min(plan.written.height,
                     std::max(kStreamRows, kStreamRowsPerWorker * rowBandWorkers()));
    buffers_.resize(static_cast<std::size_t>(plan.channels));
    workspaces_.resize(static_cast<std::size_t>(rowBandWorkers()));
  }
  int rows() const { return rows_; }

  RowBand<T> band(int y, int n) {
    if (arriving_ != nullptr) wait(y_ + y, n);
    const ScalerTable& h = *plan_.pairs[0].first;
    const ScalerTable& v = *plan_.pairs[0].second;
    const auto width = static_cast<std::size_t>(plan_.out.width);
    const int first = y_ + y;  // the result's rows first .. first + n
    RowBand<T> band{n, plan_.out.width, {}};
    for (std::size_t c = 0; c < buffers_.size(); ++c) {
      // Left unset: each worker touches the pages of its own rows first.
      if (buffers_[c] == nullptr) buffers_[c].reset(new T[width * static_cast<std::size_t>(rows_)]);
      band.channels.push_back(buffers_[c].get() + static_cast<std::size_t>(x_));
    }
    // Every channel has the size of the first and the same tables, so the plans are the
    // same: a worker scales its rows of each channel in turn.
    sharePlans(source_.planes[0], plan_.out.width, plan_.out.height, h, v, model_, source_.siting,
               workspaces_);
    // One run of rows a worker: the fewer runs, the fewer input rows filtered twice
    // where runs meet, and the fewer hand-overs.
    const int runs = std::min(n, rowBandWorkers());
    inRowBands(runs, [&](int from, int to, int worker) {
      const int begin = static_cast<int>(int64_t{n} * from / runs);
      const int end = static_cast<int>(int64_t{n} * to / runs);
      for (std::size_t c = 0; c < buffers_.size(); ++c) {
        scalePlaneRowsTo(source_.planes[c], plan_.out.width, plan_.out.height, h, v, model_,
                         source_.depth, source_.siting,
                         workspaces_[static_cast<std::size_t>(worker)],
                         buffers_[c].get() + width * static_cast<std::size_t>(begin), first + begin,
                         first + end);
      }
    });
    return band;
  }

 private:
  // Until the input rows of result rows first .. first + n are in; a source that fails
  // is the run's input error.
  void wait(int first, int n) {
    int need = 0;
    for (int r = first; r < first + n; ++r) {
      need = std::max(need, needed_[static_cast<std::size_t>(r)]);
    }
    std::unique_lock<std::mutex> hold(arriving_->lock);
    arriving_->more.wait(hold, [&] { return arriving_->rows >= need || arriving_->ended; });
    if (arriving_->failed) throw InputError{input_, arriving_->error};
  }

  const StillSource<T>& source_;
  const StillPlan& plan_;
  const ScalerModel& model_;
  std::string input_;
  Arriving* arriving_;
  std::vector<int> needed_;
  int x_ = 0, y_ = 0;  // the crop's corner
  int rows_ = 1;
  std::vector<std::unique_ptr<T[]>> buffers_;
  std::vector<ScaleWorkspace> workspaces_;
};

// The planes of a picture for --vectors, named by channel, at the source's depth.
template <typename T>
VectorRun pictureVectors(const PreviewOptions& o, const StillSource<T>& source,
                         const StillPlan& plan) {
  const std::vector<std::string> names = picturePlaneNames(plan.channels);
  std::vector<VectorPlane> planes;
  for (int c = 0; c < plan.channels; ++c) {
    const BasicPlane<T>& p = source.planes[static_cast<std::size_t>(c)];
    planes.push_back(
        {names[static_cast<std::size_t>(c)],
         Plane16{p.width, p.height, std::vector<uint16_t>(p.samples.begin(), p.samples.end())},
         plan.out.width, plan.out.height, ChromaSiting{}, false});
  }
  const NamedTable& h = plan.tables[0];
  const NamedTable& v = o.hTable != nullptr ? plan.tables[1] : plan.tables[0];
  return vectorRunOf(o, h, v, nullptr, nullptr, source.depth,
                     source.label + ", " + sizeText(source.width(), source.height()), "",
                     std::move(planes));
}

// ---- line -------------------------------------------------------------------------------

// The size written, and the size scaled to where the crop, the zoom or the side-by-side
// pictures make them differ.
std::string stillRunLine(const PreviewOptions& o, const RunLineStyle& style, const StillPlan& plan,
                         int inputChannels, int depth) {
  const bool several = plan.pairs.size() > 1;
  const bool reshaped = o.crop || o.zoom > 1 || several;
  std::string line = std::string(kPreviewProgram) + ": " + style.input + " -> " + o.output + " " +
                     sizeText(plan.written.width, plan.written.height);
  if (reshaped) {
    line += " (scaled to " + sizeText(plan.out.width, plan.out.height) +
            (style.each && several ? " each)" : ")");
  }
  line += style.depthText;
  if (plan.channels < inputChannels) line += " (alpha dropped for PPM)";
  if (style.reshapeAfterDepth) line += reshapeText(o);
  line += "; " + plan.tablesText + "; model " + modelText(o.model, depth);
  if (!style.reshapeAfterDepth) line += reshapeText(o);
  line += "; " + std::to_string(plan.threads) + " thread" + (plan.threads == 1 ? "" : "s") + "\n";
  return line;
}

}  // namespace

// ---- plan -------------------------------------------------------------------------------

bool streamsBands(const PreviewOptions& o) {
  return o.zoom == 1 && !measuring(o) && (o.hTable != nullptr || tableCount(o) == 1);
}

StillPlan planStill(const PreviewOptions& o, int width, int height, int channels,
                    const std::optional<Size>& out, const StillGiven& given) {
  StillPlan p;
  if (given.format) {
    p.format = *given.format;
    p.channels = channels;
  } else {
    p.channels = outputChannels(o, channels, p.format);
    if (o.vectors != nullptr) checkOutputs(o, picturePlaneNames(p.channels));
  }
  p.out = out ? *out : outputSizeFor(o, width, height);
  if (o.crop &&
      (o.crop->x + o.crop->width > p.out.width || o.crop->y + o.crop->height > p.out.height)) {
    throw UsageError{"--crop reaches outside the " + sizeText(p.out.width, p.out.height) +
                     " result"};
  }
  p.part = o.crop ? Size{o.crop->width, o.crop->height} : p.out;
  p.tables = readTables(o);
  const std::size_t run = p.tables.size();
  if (given.format && o.chroma.any()) {
    auto [h, v] = *chromaTablesOf(o);
    p.chroma = run;
    p.tables.push_back(std::move(h));
    p.tables.push_back(std::move(v));
  }
  // The pairs point into the tables, which stay where they are from here on.
  if (given.chromaPlane && p.chroma) {
    const NamedTable& h = p.tables[run];
    const NamedTable& v = p.tables[run + 1];
    p.pairs = {{&h.table, &v.table}};
    p.tablesText = "chroma table " + chromaText(o, h, v);
  } else {
    const std::vector<NamedTable> own(p.tables.begin(),
                                      p.tables.begin() + static_cast<std::ptrdiff_t>(run));
    p.tablesText = tablesLine(o, own);
    if (o.hTable != nullptr) {
      p.pairs = {{&p.tables[0].table, &p.tables[1].table}};
    } else {
      for (std::size_t k = 0; k < run; ++k)
        p.pairs.emplace_back(&p.tables[k].table, &p.tables[k].table);
    }
  }
  const auto shown = static_cast<int64_t>(p.pairs.size());
  const int64_t finalWidth = (int64_t{p.part.width} * shown + kSeparator * (shown - 1)) * o.zoom;
  const int64_t finalHeight = int64_t{p.part.height} * o.zoom;
  if (!pictureSizeAllowed(finalWidth, finalHeight)) {
    throw InputError{o.output, "the picture to write, " + sizeText(finalWidth, finalHeight) +
                                   ", is beyond the limit"};
  }
  p.written = {static_cast<int>(finalWidth), static_cast<int>(finalHeight)};
  p.threads = threadCount(o);
  return p;
}

template <typename T>
int runStill(const PreviewOptions& o, const StillSource<T>& source, const StillGiven& given,
             std::FILE* people) {
  const StillPlan plan = planStill(o, source.width(), source.height(),
                                   static_cast<int>(source.planes.size()), source.out, given);
  const bool stream = streamsBands(o);
  // A source read as it comes is decoded on a thread of its own beside the scaling where
  // the run streams on more than one thread; otherwise its rows are read first.
  const bool beside = source.decode && stream && plan.threads > 1;
  if (source.decode && !beside) {
    std::string error;
    if (!source.decode([](int) { return true; }, error)) throw InputError{o.input, error};
  }
  std::optional<VectorRun> vectors;
  if (o.vectors != nullptr) {
    vectors = given.vectors ? given.vectors(plan) : pictureVectors(o, source, plan);
  }
  MeasureResult measured;
  if (stream) {
    activity = "scaling the picture";
    Arriving arriving;
    std::optional<Decoding> decoding;
    if (beside) decoding.emplace(source, arriving);
    StreamedBands<T> bands(source, plan, o, beside ? &arriving : nullptr);
    writeStillOutputs(
        o,
        [&](const ByteSink& sink) {
          return encodeBands<T>(
              o, plan, source.depth, bands.rows(), [&](int y, int n) { return bands.band(y, n); },
              sink);
        },
        measured, vectors ? &*vectors : nullptr);
  } else {
    const Results<T> results = scaleStill(source, plan, o.model);
    if (measuring(o)) {
      activity = "measuring";
      MeasureRequest request = o.measure;
      if constexpr (sizeof(T) == 1) {
        // The plate the aliasing measure would make anew is the input itself.
        if (source.zonePlate) request.zonePlate = &source.planes[0];
      }
      measured =
          measureRun(source.planes, source.depth, source.siting, plan.out.width, plan.out.height,
                     *plan.pairs[0].first, *plan.pairs[0].second, o.model, request);
    }
    const Layout<T> layout = layoutOf<T>(o, source.depth);
    std::vector<std::vector<T>> buffers;
    writeStillOutputs(
        o,
        [&](const ByteSink& sink) {
          return encodeBands<T>(
              o, plan, source.depth, bandRows(results, plan, layout),
              [&](int y, int n) { return composeBand(results, plan, layout, y, n, buffers); },
              sink);
        },
        measured, vectors ? &*vectors : nullptr);
  }
  const int status = measured.defect ? 1 : 0;
  if (o.measure.csv) return endOfRun(status);  // standard output carries the rows alone
  std::fputs(
      stillRunLine(o, source.line, plan, static_cast<int>(source.planes.size()), source.depth)
          .c_str(),
      people);
  std::fputs(measured.text.c_str(), people);
  return endOfRun(status);
}

template int runStill(const PreviewOptions&, const StillSource<uint8_t>&, const StillGiven&,
                      std::FILE*);
template int runStill(const PreviewOptions&, const StillSource<uint16_t>&, const StillGiven&,
                      std::FILE*);

VectorRun vectorRunOf(const PreviewOptions& o, const NamedTable& h, const NamedTable& v,
                      const NamedTable* ch, const NamedTable* cv, int depth,
                      const std::string& source, const std::string& sitingText,
                      std::vector<VectorPlane> planes) {
  VectorRun run;
  run.directory = o.vectors;
  run.horizontal = {h.label, h.contents, h.table};
  run.vertical = {v.label, v.contents, v.table};
  if (ch != nullptr) {
    run.chromaTables = true;
    run.chromaHorizontal = {ch->label, ch->contents, ch->table};
    run.chromaVertical = {cv->label, cv->contents, cv->table};
  }
  run.model = o.model;
  run.depth = depth;
  run.modelText = modelText(o.model, depth);
  run.sitingText = sitingText;
  run.source = source;
  run.planes = std::move(planes);
  return run;
}

}  // namespace swlut
