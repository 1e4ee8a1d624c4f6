// The cost of the pipeline in memory, stage by stage and whole, from a cut-off to the
// 640 entry bytes.
#include <benchmark/benchmark.h>

#include "coef/gain.h"
#include "coef/kernel_bank.h"
#include "coef/normalize.h"
#include "lut/sw_lut.h"

namespace swlut {
namespace {

// The three kinds of run: a stored kernel as it is, a blend of two kernels, and a
// blend sharpened by the gain.
struct Run {
  int32_t cutOff;
  double gain;
};
constexpr Run kRuns[] = {{60, 1.0}, {62, 1.0}, {62, 1.25}};

void setLabel(benchmark::State& state) {
  static const char* kNames[] = {"plain 60 / 1.0", "blended 62 / 1.0", "sharpened 62 / 1.25"};
  state.SetLabel(kNames[state.range(0)]);
}

const Run& runOf(const benchmark::State& state) {
  return kRuns[static_cast<std::size_t>(state.range(0))];
}

// Every table of a run, filled once, so each stage can be timed on its real input.
struct Tables {
  explicit Tables(const Run& run) {
    selectCurve(run.cutOff, curve);
    normalizeCurve(curve, coefNorm);
    applyGain(coefNorm, run.cutOff, run.gain, coefTb);
    codeTaps(coefTb, coef2Map);
    mapToSwLut(coef2Map, entries);
  }
  CurveTable curve;
  CoefTable coefNorm;
  CoefTable coefTb;
  CoefTable coef2Map;
  LutEntries entries;
};

void BM_SelectCurve(benchmark::State& state) {
  const Run& run = runOf(state);
  Tables t(run);
  for (auto _ : state) {
    selectCurve(run.cutOff, t.curve);
    benchmark::DoNotOptimize(t.curve);
  }
  setLabel(state);
}

void BM_NormalizeCurve(benchmark::State& state) {
  Tables t(runOf(state));
  for (auto _ : state) {
    benchmark::DoNotOptimize(t.curve);
    normalizeCurve(t.curve, t.coefNorm);
    benchmark::DoNotOptimize(t.coefNorm);
  }
  setLabel(state);
}

void BM_ApplyGain(benchmark::State& state) {
  const Run& run = runOf(state);
  Tables t(run);
  for (auto _ : state) {
    benchmark::DoNotOptimize(t.coefNorm);
    applyGain(t.coefNorm, run.cutOff, run.gain, t.coefTb);
    benchmark::DoNotOptimize(t.coefTb);
  }
  setLabel(state);
}

void BM_CodeAndMap(benchmark::State& state) {
  Tables t(runOf(state));
  for (auto _ : state) {
    benchmark::DoNotOptimize(t.coefTb);
    codeTaps(t.coefTb, t.coef2Map);
    mapToSwLut(t.coef2Map, t.entries);
    benchmark::DoNotOptimize(t.entries);
  }
  setLabel(state);
}

void BM_FormatSwLut(benchmark::State& state) {
  Tables t(kRuns[2]);
  SwLutText text;
  for (auto _ : state) {
    benchmark::DoNotOptimize(t.entries);
    benchmark::DoNotOptimize(formatSwLut(t.entries, 1, text));
    benchmark::DoNotOptimize(text);
  }
}

void BM_WholePipeline(benchmark::State& state) {
  const Run& run = runOf(state);
  CurveTable curve;
  CoefTable coefNorm;
  CoefTable coefTb;
  CoefTable coef2Map;
  LutEntries entries;
  for (auto _ : state) {
    int32_t cutOff = run.cutOff;
    benchmark::DoNotOptimize(cutOff);
    selectCurve(cutOff, curve);
    normalizeCurve(curve, coefNorm);
    applyGain(coefNorm, cutOff, run.gain, coefTb);
    codeTaps(coefTb, coef2Map);
    mapToSwLut(coef2Map, entries);
    benchmark::DoNotOptimize(entries);
  }
  setLabel(state);
}

BENCHMARK(BM_SelectCurve)->DenseRange(0, 2);
BENCHMARK(BM_NormalizeCurve)->DenseRange(0, 2);
BENCHMARK(BM_ApplyGain)->DenseRange(0, 2);
BENCHMARK(BM_CodeAndMap)->DenseRange(0, 2);
BENCHMARK(BM_FormatSwLut);
BENCHMARK(BM_WholePipeline)->DenseRange(0, 2);

}  // namespace
}  // namespace swlut

BENCHMARK_MAIN();
