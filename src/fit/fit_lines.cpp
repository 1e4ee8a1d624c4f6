#include "fit/fit_lines.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "fit/printed.h"
#include "fit/table_fit.h"
#include "scale/measures.h"
#include "swlut.h"

namespace swlut {

std::string exactDecimal(double v) {
  for (int digits = 1; digits <= 17; ++digits) {
    const std::string text = printed("%.*g", digits, v);
    if (std::strtod(text.c_str(), nullptr) == v)
      return text.find('.') == std::string::npos ? text + ".0" : text;
  }
  return printed("%.17g", v);
}

namespace {

ScalerTable tableOf(int32_t cutOff, double gain) {
  return makeScalerTable(cutOff, gain, PhaseCount::k128);
}

// The zone plate's sizes for the aliasing figure at a ratio: 512 samples scaled by the
// ratio while that gives at most 2048; beyond, as many samples as scale to about 2048,
// so that a large upscale costs no more than 2048 x 2048.
struct ZoneSizes {
  int in, out;
};
ZoneSizes zoneSizes(int64_t in, int64_t out) {
  constexpr int kZone = 512;
  constexpr int64_t kMaxZoneOut = 2048;
  const int zoneOut = std::max(
      1, static_cast<int>(
             std::floor(kZone * static_cast<double>(out) / static_cast<double>(in) + 0.5)));
  if (zoneOut <= kMaxZoneOut) return {kZone, zoneOut};
  const int64_t n = std::max<int64_t>(1, kMaxZoneOut * in / out);
  return {static_cast<int>(n), static_cast<int>((2 * n * out + in) / (2 * in))};
}

// The figures of one cut-off at one ratio, as the line --fit prints.
std::string figures(int32_t cutOff, double gain, int64_t in, int64_t out) {
  const FitFigures f = fitFigures(cutOff, gain, in, out);
  const std::string reason = aliasReason(f);
  const std::string aliasText = f.aliasDb ? printed("%.2f dB", *f.aliasDb)
                                : !f.aliasRegion && f.zoneOut >= f.zoneIn
                                    ? "none (" + reason + ")"
                                    : "undefined (" + reason + ")";
  return printed(
      "cut-off %d: -6 dB point %s; aliasing on the zone plate %s (measured at %dx%d -> %dx%d); "
      "edge overshoot %.2f %%",
      cutOff, f.minus6dB < 0 ? "not reached" : printed("%.2f %%", f.minus6dB).c_str(),
      aliasText.c_str(), f.zoneIn, f.zoneIn, f.zoneOut, f.zoneOut, f.edgeOvershootPct);
}

}  // namespace

std::string aliasReason(const FitFigures& f) {
  if (f.aliasDb) return "";
  // A downscale within about 10 % has frequencies above the output's Nyquist, but the
  // measure leaves that margin out: there is nothing it may measure, which is not "none".
  if (!f.aliasRegion) {
    return f.zoneOut < f.zoneIn ? "within the measure's 10 % margin"
                                : "no frequency above the output's Nyquist";
  }
  return printed("output %d px", f.zoneOut);
}

FitFigures fitFigures(int32_t cutOff, double gain, int64_t in, int64_t out) {
  const ScalerTable table = tableOf(cutOff, gain);
  const ZoneSizes zone = zoneSizes(in, out);
  FitFigures f;
  f.zoneIn = zone.in;
  f.zoneOut = zone.out;
  // An upscale's plate has no frequency above the output's Nyquist: nothing to scale.
  f.aliasRegion = aliasingRegionReached(zone.in, zone.in, zone.out, zone.out);
  if (f.aliasRegion) {
    f.aliasDb = measureAliasing(zone.in, zone.in, zone.out, zone.out, table, table, ScalerModel{});
  }
  const int edgeIn = static_cast<int>(std::min<int64_t>(in, 4096));
  const int edgeOut = std::max(
      1, static_cast<int>(
             std::floor(edgeIn * static_cast<double>(out) / static_cast<double>(in) + 0.5)));
  f.edgeOvershootPct =
      measureEdge(edgeIn, edgeOut, table, ScalerModel{}, Axis::kHorizontal).overshootPct;
  f.minus6dB = meanResponseMinus6dB(cutOff);
  return f;
}

std::string fitAxisLines(const char* name, int64_t in, int64_t out, double sharpness,
                         bool compare) {
  const TableChoice c = chooseTable(in, out, sharpness);
  std::string text =
      printed("%s: swlut -f %d -g %s -m 1\n", name, c.cutOff, exactDecimal(c.gain).c_str());
  text += printed(
      "   %lld -> %lld: %s; %s\n", static_cast<long long>(in), static_cast<long long>(out),
      c.downscale
          ? printed("the output's Nyquist frequency is %.2f %% of the input's", c.target).c_str()
          : "not downscaling: the widest table, cut-off 100",
      figures(c.cutOff, c.gain, in, out).c_str());
  if (!c.reachable) {
    text += printed(
        "   a 4-tap filter cannot reach %.2f %%: cut-off 10, the lowest, falls to -6 dB only at "
        "%.2f %%; what lies between aliases\n",
        c.target, meanResponseMinus6dB(kMinCutOff));
  }
  if (compare) {
    for (const int32_t other : {c.cutOff - 5, c.cutOff + 5}) {
      if (other >= kMinCutOff && other <= 100) {
        text += "   compare " + figures(other, c.gain, in, out) + "\n";
      }
    }
  }
  return text;
}

}  // namespace swlut
