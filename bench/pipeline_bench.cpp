// The cost of the pipeline in memory, stage by stage and whole, from a cut-off to the
// 640 entry bytes; and of the summary swlut-inspect prints for a table.
#include <benchmark/benchmark.h>

#include "swlut.h"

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
struct Tables : SwLutTables {
  explicit Tables(const Run& run) { buildSwLut(run.cutOff, run.gain, *this); }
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
    benchmark::DoNotOptimize(formatSwLut(t.entries, PhaseCount::k128, text));
    benchmark::DoNotOptimize(text);
  }
}

void BM_WholePipeline(benchmark::State& state) {
  const Run& run = runOf(state);
  SwLutTables tables;
  for (auto _ : state) {
    int32_t cutOff = run.cutOff;
    benchmark::DoNotOptimize(cutOff);
    buildSwLut(cutOff, run.gain, tables);
    benchmark::DoNotOptimize(tables.entries);
  }
  setLabel(state);
}

// What swlut-inspect computes and prints for one 128-phase table.
void BM_SummarizeTable(benchmark::State& state) {
  SwLutTables tables;
  buildSwLut(60, 1.4, tables);
  for (auto _ : state) {
    benchmark::DoNotOptimize(tables.coefTb);
    const TableSummary summary = summarizeTable(tables.coefTb, PhaseCount::k128);
    benchmark::DoNotOptimize(formatSummary("fc60G1.40_SWLUT.txt", summary));
  }
}

BENCHMARK(BM_SelectCurve)->DenseRange(0, 2);
BENCHMARK(BM_NormalizeCurve)->DenseRange(0, 2);
BENCHMARK(BM_ApplyGain)->DenseRange(0, 2);
BENCHMARK(BM_CodeAndMap)->DenseRange(0, 2);
BENCHMARK(BM_FormatSwLut);
BENCHMARK(BM_WholePipeline)->DenseRange(0, 2);
BENCHMARK(BM_SummarizeTable)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace swlut

BENCHMARK_MAIN();
