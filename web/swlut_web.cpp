// The core's boundary for the page: plain numbers and pointers into the module's
// memory. A gain arrives as the double itself: the page's 1125 / 1000 is the same
// double that swlut's -g reads from "1.125", so the page and the program build the
// same table.
//
// The page keeps two tables, A and B (side 0 and 1). Each side holds its table, the
// texts shown for it and its preview, and is recomputed only when its settings move.
// Results are copied into one static buffer, or left in the side's own storage, and
// the page reads them before its next call (a call may grow the memory).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fit/fit_lines.h"
#include "fit/table_fit.h"
#include "scale/patterns.h"
#include "swlut.h"

using swlut::PhaseCount;

namespace {

// The largest picture the page accepts, on each axis, opened or made.
constexpr int kMaxSide = 4096;
// The sides --fit takes: the programs' picture limit.
constexpr int kMaxFitSide = 16384;

// The one buffer texts, curves and file bytes are written to.
alignas(16) char buffer[1 << 16];

struct Side {
  bool ready = false;
  int32_t cutOff = 0;
  double gain = 0;
  swlut::ScalerTable table;     // both axes, or the horizontal one
  swlut::ScalerTable vertical;  // the vertical axis's, in a per-axis side
  bool perAxis = false;
  swlut::TableSummary figures;
  std::string summary, fileName, command, cutOffLabel, gainLabel;
  swlut::ScaleWorkspace workspace;
  swlut::Plane planes[4];
  std::vector<uint8_t> rgba;  // the preview, as the canvas takes it
};

Side sides[2];

// The picture being previewed: 1 (gray), 3 (RGB) or 4 (RGBA) planes.
std::vector<swlut::Plane> source;
std::vector<uint8_t> sourceRgba;  // where the page writes an opened picture's pixels

std::string printed(const char* format, auto... values) {
  char text[64];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

// The shortest decimal that reads back as the same double, as a command line states it.
std::string shortestDecimal(double value) {
  for (int digits = 1; digits < 17; ++digits) {
    std::string text = printed("%.*g", digits, value);
    if (std::strtod(text.c_str(), nullptr) == value) {
      return text.find_first_of(".e") == std::string::npos ? text + ".0" : text;
    }
  }
  return printed("%.17g", value);
}

// swlut's own clamp of the gain to 1.0..1.4 (it says so and goes on).
double clampedGain(double gain) { return std::clamp(gain, swlut::kMinGain, swlut::kMaxGain); }

bool acceptedOptions(int cutOff, double gain, int phases) {
  return cutOff >= swlut::kMinCutOff && cutOff <= swlut::kMaxCutOff && std::isfinite(gain) &&
         (phases == 64 || phases == 128);
}

PhaseCount phasesOf(int phases) { return phases == 64 ? PhaseCount::k64 : PhaseCount::k128; }

int copyOut(const std::string& text) {
  const std::size_t n = std::min(text.size(), sizeof buffer);
  std::memcpy(buffer, text.data(), n);
  return static_cast<int>(n);
}

Side* sideAt(int side) { return side == 0 || side == 1 ? &sides[side] : nullptr; }

// The phase a table holds for a phase of 0..127: a 64-phase table the even one below.
int heldPhase(const Side& s, int phase) {
  phase = std::clamp(phase, 0, swlut::kPhases - 1);
  return s.table.phases == PhaseCount::k64 ? phase & ~1 : phase;
}

bool acceptedSize(int width, int height) {
  return width >= 1 && height >= 1 && width <= kMaxSide && height <= kMaxSide;
}

}  // namespace

extern "C" {

// Where results are written.
__attribute__((export_name("swlut_buffer"))) char* swlutBuffer() { return buffer; }

// The SW LUT file's bytes for the options, exactly as `swlut -f C -g G -m M` writes
// them (the gain clamped to 1.0..1.4 as swlut clamps it); returns their count (1600
// or 3200), or -1 for options swlut refuses.
__attribute__((export_name("swlut_file_bytes"))) int swlutFileBytes(int cutOff, double gain,
                                                                    int phases) {
  if (!acceptedOptions(cutOff, gain, phases)) return -1;
  swlut::SwLutTables tables;
  swlut::SwLutText text;
  const std::size_t n =
      swlut::buildSwLutText(cutOff, clampedGain(gain), phasesOf(phases), tables, text);
  std::memcpy(buffer, text.data(), n);
  return static_cast<int>(n);
}

// The file's name, "fc<cut-off>G<gain>_SWLUT.txt", or -1 for options swlut refuses.
__attribute__((export_name("swlut_file_name"))) int swlutFileName(int cutOff, double gain) {
  if (!acceptedOptions(cutOff, gain, 128)) return -1;
  swlut::SwLutFileName name;
  swlut::formatSwLutName(cutOff, clampedGain(gain), name);
  return copyOut(name.data());
}

// Makes a side's table and its texts; returns 0, or -1 for options swlut refuses.
__attribute__((export_name("swlut_set_table"))) int swlutSetTable(int side, int cutOff, double gain,
                                                                  int phases) {
  Side* s = sideAt(side);
  if (s == nullptr || !acceptedOptions(cutOff, gain, phases)) return -1;
  gain = clampedGain(gain);
  s->cutOff = cutOff;
  s->gain = gain;
  s->table = swlut::makeScalerTable(cutOff, gain, phasesOf(phases));
  swlut::SwLutFileName name;
  swlut::formatSwLutName(cutOff, gain, name);
  s->fileName = name.data();
  s->figures = swlut::summarizeTable(s->table.weights, s->table.phases);
  s->summary = swlut::formatSummary(name.data(), s->figures);
  s->command = "swlut -f " + printed("%d", cutOff) + " -g " + shortestDecimal(gain) + " -m " +
               (phases == 64 ? "0" : "1");
  s->cutOffLabel = printed("%d %% of Nyquist", cutOff);
  s->gainLabel = printed("%.3f", gain);
  s->perAxis = false;
  s->ready = true;
  return 0;
}

// Makes a side per axis, as the scaler holds a table for each: the horizontal one on the
// rows, the vertical one on the columns, both of 128 phases. The side's plots and
// headroom are the horizontal table's; its texts name both. Returns 0, or -1.
__attribute__((export_name("swlut_set_axis_tables"))) int swlutSetAxisTables(int side, int hCutOff,
                                                                             double hGain,
                                                                             int vCutOff,
                                                                             double vGain) {
  Side* s = sideAt(side);
  if (s == nullptr || !acceptedOptions(vCutOff, vGain, 128) ||
      swlutSetTable(side, hCutOff, hGain, 128) != 0) {
    return -1;
  }
  vGain = clampedGain(vGain);
  s->vertical = swlut::makeScalerTable(vCutOff, vGain, PhaseCount::k128);
  swlut::SwLutFileName name;
  swlut::formatSwLutName(vCutOff, vGain, name);
  const swlut::TableSummary v = swlut::summarizeTable(s->vertical.weights, s->vertical.phases);
  s->summary = "horizontal\n" + s->summary + "\nvertical\n" + swlut::formatSummary(name.data(), v);
  s->fileName = "h " + s->fileName + ", v " + std::string(name.data());
  s->command = "h: " + s->command + "; v: swlut -f " + printed("%d", vCutOff) + " -g " +
               shortestDecimal(vGain) + " -m 1";
  s->perAxis = true;
  return 0;
}

// The lines swlut-preview --fit prints for in -> out (sides 1..16384), at `sharpness`
// 0..1; returns their length, or -1.
__attribute__((export_name("swlut_fit_lines"))) int swlutFitLines(int inWidth, int inHeight,
                                                                  int outWidth, int outHeight,
                                                                  double sharpness) {
  for (const int side : {inWidth, inHeight, outWidth, outHeight}) {
    if (side < 1 || side > kMaxFitSide) return -1;
  }
  if (!(sharpness >= 0 && sharpness <= 1)) return -1;
  return copyOut(swlut::fitAxisLines("h", inWidth, outWidth, sharpness, false) +
                 swlut::fitAxisLines("v", inHeight, outHeight, sharpness, false));
}

// --fit's table for one axis, in -> out: its cut-off, and its gain.
__attribute__((export_name("swlut_fit_cut_off"))) int swlutFitCutOff(int in, int out,
                                                                     double sharpness) {
  return swlut::chooseTable(in, out, sharpness).cutOff;
}
__attribute__((export_name("swlut_fit_gain"))) double swlutFitGain(int in, int out,
                                                                   double sharpness) {
  return swlut::chooseTable(in, out, sharpness).gain;
}

// A side's texts: 0 the summary, 1 the file name, 2 the command line, 3 the cut-off's
// label, 4 the gain's label. Returns the length, or -1.
__attribute__((export_name("swlut_text"))) int swlutText(int side, int kind) {
  const Side* s = sideAt(side);
  if (s == nullptr || !s->ready) return -1;
  switch (kind) {
    case 0:
      return copyOut(s->summary);
    case 1:
      return copyOut(s->fileName);
    case 2:
      return copyOut(s->command);
    case 3:
      return copyOut(s->cutOffLabel);
    case 4:
      return copyOut(s->gainLabel);
    default:
      return -1;
  }
}

// A duration in milliseconds as the page shows it.
__attribute__((export_name("swlut_ms_text"))) int swlutMsText(double ms) {
  return copyOut(printed("%.1f ms", ms));
}

// The weights of a side's table, tap by tap over the 128 phases (int32, tap-major, in
// 1/256; a 64-phase table's odd phases are 0).
__attribute__((export_name("swlut_weights"))) int32_t* swlutWeights(int side) {
  const Side* s = sideAt(side);
  if (s == nullptr || !s->ready) return nullptr;
  auto* out = reinterpret_cast<int32_t*>(buffer);
  for (int t = 0; t < swlut::kTaps; ++t) {
    for (int p = 0; p < swlut::kPhases; ++p)
      out[t * swlut::kPhases + p] = s->table.weights[swlut::coefIndex(t, p)];
  }
  return out;
}

// A side's headroom: the largest magnitude of each tap over the phases, then the most
// each tap's field holds (int32 x 8).
__attribute__((export_name("swlut_headroom"))) int32_t* swlutHeadroom(int side) {
  const Side* s = sideAt(side);
  if (s == nullptr || !s->ready) return nullptr;
  auto* out = reinterpret_cast<int32_t*>(buffer);
  for (int t = 0; t < swlut::kTaps; ++t) {
    out[t] = s->figures.largest[static_cast<std::size_t>(t)];
    out[swlut::kTaps + t] = swlut::tapMaxMagnitude(t);
  }
  return out;
}

// The magnitude response of a phase (the one the table holds for it) in dB at `points`
// frequencies evenly from 0 to 100 % of Nyquist (floats), then its step response: the
// four partial sums.
__attribute__((export_name("swlut_phase_curves"))) float* swlutPhaseCurves(int side, int phase,
                                                                           int points) {
  const Side* s = sideAt(side);
  constexpr int kMostPoints = 2048;
  if (s == nullptr || !s->ready || points < 2 || points > kMostPoints) return nullptr;
  const swlut::PhaseWeights w = swlut::phaseWeights(s->table.weights, heldPhase(*s, phase));
  auto* out = reinterpret_cast<float*>(buffer);
  for (int k = 0; k < points; ++k) {
    const double f = 100.0 * k / (points - 1);
    out[k] = static_cast<float>(swlut::decibels(swlut::magnitudeAt(w, f)));
  }
  const std::array<double, swlut::kTaps> step = swlut::stepResponse(w);
  for (int t = 0; t < swlut::kTaps; ++t)
    out[points + t] = static_cast<float>(step[static_cast<std::size_t>(t)]);
  return out;
}

// Makes a built-in pattern the picture to preview (0 zoneplate, 1 sweep, 2 edge,
// 3 impulses, 4 ramp); returns 1 (its planes), or -1.
__attribute__((export_name("swlut_source_pattern"))) int swlutSourcePattern(int pattern, int width,
                                                                            int height) {
  if (pattern < 0 || pattern > 4 || !acceptedSize(width, height)) return -1;
  source.assign(1, swlut::makePattern(static_cast<swlut::Pattern>(pattern), width, height));
  return 1;
}

// Room for an opened picture's pixels, RGBA as the canvas gives them, or null.
__attribute__((export_name("swlut_source_pixels"))) uint8_t* swlutSourcePixels(int width,
                                                                               int height) {
  if (!acceptedSize(width, height)) return nullptr;
  sourceRgba.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  return sourceRgba.data();
}

// Takes the pixels written there as the picture: gray when every pixel is, alpha only
// when a pixel is not opaque (gray + alpha, or RGBA), as swlut-preview reads such a
// PNG. Returns the number of planes, or -1.
__attribute__((export_name("swlut_source_commit"))) int swlutSourceCommit(int width, int height) {
  const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  if (!acceptedSize(width, height) || sourceRgba.size() != n * 4) return -1;
  bool gray = true;
  bool opaque = true;
  for (std::size_t i = 0; i < n; ++i) {
    const uint8_t* p = &sourceRgba[i * 4];
    gray = gray && p[0] == p[1] && p[1] == p[2];
    opaque = opaque && p[3] == 255;
  }
  const int channels = gray ? (opaque ? 1 : 2) : (opaque ? 3 : 4);
  source.assign(static_cast<std::size_t>(channels),
                swlut::Plane{width, height, std::vector<uint8_t>(n)});
  for (int c = 0; c < channels; ++c) {
    // Gray + alpha takes R and A.
    const std::size_t from = channels == 2 && c == 1 ? 3 : static_cast<std::size_t>(c);
    for (std::size_t i = 0; i < n; ++i)
      source[static_cast<std::size_t>(c)].samples[i] = sourceRgba[i * 4 + from];
  }
  sourceRgba = {};
  return channels;
}

// Scales the picture through a side's table (both axes, or each axis its own in a
// per-axis side; the default model) to
// width x height, and returns the result as RGBA for the canvas, or null.
__attribute__((export_name("swlut_preview"))) uint8_t* swlutPreview(int side, int width,
                                                                    int height) {
  Side* s = sideAt(side);
  if (s == nullptr || !s->ready || source.empty() || !acceptedSize(width, height)) return nullptr;
  const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  s->rgba.resize(n * 4);
  for (std::size_t c = 0; c < source.size(); ++c) {
    swlut::Plane& out = s->planes[c];
    out.width = width;
    out.height = height;
    swlut::scalePlaneInto(source[c], s->table, s->perAxis ? s->vertical : s->table,
                          swlut::ScalerModel{}, s->workspace, out);
  }
  const auto& planes = s->planes;
  const bool gray = source.size() <= 2;
  const bool alpha = source.size() == 2 || source.size() == 4;
  for (std::size_t i = 0; i < n; ++i) {
    uint8_t* p = &s->rgba[i * 4];
    p[0] = planes[0].samples[i];
    p[1] = planes[gray ? 0 : 1].samples[i];
    p[2] = planes[gray ? 0 : 2].samples[i];
    p[3] = alpha ? planes[source.size() - 1].samples[i] : 255;
  }
  return s->rgba.data();
}
}
