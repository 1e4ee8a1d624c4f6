// The scaler model in memory, one thread, against libswscale's bicubic on the same
// data: GRAY8 and three-plane RGB (GBRP), 1920x1080 -> 3840x2160 (both 4-tap filters)
// and 3840x2160 -> 1920x1080 (reported; swscale widens its filter there). Throughput
// is output pixels per second; the ratios model / swscale are printed at the end.
#include <benchmark/benchmark.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "scale/picture.h"
#include "swlut.h"

namespace swlut {
namespace {

struct Size {
  int width, height;
};
constexpr Size kHd = {1920, 1080};
constexpr Size kUhd = {3840, 2160};

// The generator is seeded by the caller, so the same size and seed give the same bytes in every
// run and for both scalers.
Plane randomPlane(Size size, unsigned seed) {
  std::mt19937 random(seed);
  Plane p{size.width, size.height,
          std::vector<uint8_t>(static_cast<std::size_t>(size.width) *
                               static_cast<std::size_t>(size.height))};
  for (uint8_t& v : p.samples) v = static_cast<uint8_t>(random() & 0xFF);
  return p;
}

// Plane c takes seed 11 + c, so three planes use 11, 12 and 13: they differ from each other, yet
// the model and swscale see identical input.
Picture randomPicture(Size size, int planes) {
  Picture p{size.width, size.height, {}};
  for (int c = 0; c < planes; ++c)
    p.planes.push_back(randomPlane(size, 11u + static_cast<unsigned>(c)));
  return p;
}

ScalerTable table() { return makeScalerTable(100, 1.0, PhaseCount::k128); }

// Times the model on whole frames, plane after plane, with one table for both axes. The vector
// flag picks between the vector passes and the portable ones.
void BM_Model(benchmark::State& state, Size in, Size out, int planes, bool vector) {
  const Picture input = randomPicture(in, planes);
  const ScalerTable t = table();
  // This setting outlives the benchmark, so it is set before the timed loop and put back to true
  // after it. Without that, the runs following a portable one would be slowed too.
  setVectorPassesEnabled(vector);
  // Like swscale's context, the workspace and the output are kept between frames.
  ScaleWorkspace workspace;
  std::vector<Plane> output(static_cast<std::size_t>(planes), Plane{out.width, out.height, {}});
  for (auto _ : state) {
    for (int c = 0; c < planes; ++c) {
      scalePlaneInto(input.planes[static_cast<std::size_t>(c)], t, t, ScalerModel{}, workspace,
                     output[static_cast<std::size_t>(c)]);
    }
    benchmark::DoNotOptimize(output[0].samples.data());
  }
  setVectorPassesEnabled(true);
  // Items are output pixels, not samples: a 3840x2160 RGB frame counts 8,294,400 like a grey one,
  // though three planes were scaled for it.
  state.SetItemsProcessed(state.iterations() * out.width * out.height);
}

// Input and output share one pixel format, so swscale is asked for no colour conversion. The
// context is made and freed outside the timed loop.
void BM_Swscale(benchmark::State& state, Size in, Size out, int planes) {
  const AVPixelFormat format = planes == 1 ? AV_PIX_FMT_GRAY8 : AV_PIX_FMT_GBRP;
  SwsContext* context = sws_getContext(in.width, in.height, format, out.width, out.height, format,
                                       SWS_BICUBIC, nullptr, nullptr, nullptr);
  const Picture input = randomPicture(in, planes);
  // Filling the output with random samples allocates and touches its memory before timing begins.
  Picture output = randomPicture(out, planes);
  // swscale takes arrays of four plane pointers and strides; the slots beyond the planes in use
  // stay null and 0.
  const uint8_t* src[4] = {};
  uint8_t* dst[4] = {};
  int srcStride[4] = {};
  int dstStride[4] = {};
  for (int c = 0; c < planes; ++c) {
    src[c] = input.planes[static_cast<std::size_t>(c)].samples.data();
    dst[c] = output.planes[static_cast<std::size_t>(c)].samples.data();
    // The planes have no padding, so a row's stride is its width in bytes.
    srcStride[c] = in.width;
    dstStride[c] = out.width;
  }
  for (auto _ : state) {
    sws_scale(context, src, srcStride, 0, in.height, dst, dstStride);
    benchmark::DoNotOptimize(dst[0]);
  }
  sws_freeContext(context);
  state.SetItemsProcessed(state.iterations() * out.width * out.height);
}

// The packed RGB24 path, the one ffmpeg takes for a PPM: one plane of R, G, B triples.
void BM_SwscalePacked(benchmark::State& state, Size in, Size out) {
  SwsContext* context = sws_getContext(in.width, in.height, AV_PIX_FMT_RGB24, out.width, out.height,
                                       AV_PIX_FMT_RGB24, SWS_BICUBIC, nullptr, nullptr, nullptr);
  // A packed row is held as a plane three times as wide: 1920 pixels make 5760 bytes, which is
  // also the stride passed below.
  const Picture input = randomPicture({3 * in.width, in.height}, 1);
  Picture output = randomPicture({3 * out.width, out.height}, 1);
  const uint8_t* src[4] = {input.planes[0].samples.data()};
  uint8_t* dst[4] = {output.planes[0].samples.data()};
  int srcStride[4] = {3 * in.width};
  int dstStride[4] = {3 * out.width};
  for (auto _ : state) {
    sws_scale(context, src, srcStride, 0, in.height, dst, dstStride);
    benchmark::DoNotOptimize(dst[0]);
  }
  sws_freeContext(context);
  state.SetItemsProcessed(state.iterations() * out.width * out.height);
}

// The capture name becomes the part after the slash, as in BM_Model/gray_up. The lookup in main
// depends on these names matching between the contenders.
BENCHMARK_CAPTURE(BM_Model, gray_up, kHd, kUhd, 1, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Model, gray_up_portable, kHd, kUhd, 1, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Swscale, gray_up, kHd, kUhd, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Model, rgb_up, kHd, kUhd, 3, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Swscale, rgb_up, kHd, kUhd, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SwscalePacked, rgb_up, kHd, kUhd)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Model, gray_down, kUhd, kHd, 1, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Swscale, gray_down, kUhd, kHd, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Model, rgb_down, kUhd, kHd, 3, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Swscale, rgb_down, kUhd, kHd, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SwscalePacked, rgb_down, kUhd, kHd)->Unit(benchmark::kMillisecond);

// Keeps each run's throughput so that main can print the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // A later run of the same name overwrites the earlier figure. Aggregates arrive under names with
  // a suffix such as _median, so they get entries of their own. The base class must still be
  // called, or the usual console table would not be printed.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const auto it = run.counters.find("items_per_second");
      if (it != run.counters.end()) throughput[run.benchmark_name()] = it->second;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> throughput;
};

}  // namespace
}  // namespace swlut

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  swlut::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // With --benchmark_repetitions, the medians.
  auto find = [&](const std::string& name) {
    const auto median = reporter.throughput.find(name + "_median");
    return median != reporter.throughput.end() ? median : reporter.throughput.find(name);
  };
  for (const char* name : {"gray_up", "rgb_up", "gray_down", "rgb_down"}) {
    const auto model = find(std::string("BM_Model/") + name);
    const auto swscale = find(std::string("BM_Swscale/") + name);
    // A line is printed only if both contenders ran, so a benchmark filter that drops one drops
    // the ratio too. A ratio of 2.00 means the model makes twice as many pixels a second.
    if (model != reporter.throughput.end() && swscale != reporter.throughput.end()) {
      std::printf("model / swscale bicubic, %-9s: %.2f (%.0f vs %.0f Mpixel/s)", name,
                  model->second / swscale->second, model->second / 1e6, swscale->second / 1e6);
      // Packed runs are registered for the rgb names alone, so the grey lines end without this
      // part.
      const auto packed = find(std::string("BM_SwscalePacked/") + name);
      if (packed != reporter.throughput.end()) {
        std::printf("; against packed RGB24: %.2f (%.0f Mpixel/s)", model->second / packed->second,
                    packed->second / 1e6);
      }
      std::printf("\n");
    }
  }
  return 0;
}
