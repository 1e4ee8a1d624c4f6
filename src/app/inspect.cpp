#include "app/inspect.h"

#include <getopt.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/filter_response.h"
#include "analysis/svg_plot.h"
#include "lut/replace_file.h"
#include "lut/sw_lut_reader.h"

namespace swlut {

namespace {

constexpr const char* kProgram = "swlut-inspect";

void printHelp() {
  std::printf(
      "Usage: %s [OPTION]... FILE...\n"
      "Check SW LUT files and show what their filters do.\n"
      "\n"
      "For each valid file: phases, cut-off and gain as the name states them, the weight\n"
      "range and headroom of every tap, the phase sums, the magnitude response (-3 dB and\n"
      "-6 dB points, peak, gain at Nyquist), the step response's overshoot and undershoot\n"
      "and the delay error. A defect is reported as FILE: entry N (byte B): what.\n"
      "\n"
      "  --table      print every phase's four weights and their sum\n"
      "  --csv        the same as comma-separated values, with a header line\n"
      "  --svg FILE   write a plot of the responses and weights of all files to FILE\n"
      "  --help       show this help and exit\n"
      "  --version    show the version and exit\n"
      "\n"
      "Exit status: 0 if every file is valid, 1 if any is not, 2 for a usage error.\n",
      kProgram);
}

struct Range {
  double low = INFINITY;
  double high = -INFINITY;
  void add(double v) {
    low = std::min(low, v);
    high = std::max(high, v);
  }
};

std::string frequencyText(double f) {
  if (f < 0) return "not reached";
  char text[32];
  std::snprintf(text, sizeof text, "at %.2f %%", f);
  return text;
}

std::string rangeText(const Range& r, const char* format, const char* unit) {
  char text[96];
  char low[32];
  char high[32];
  std::snprintf(low, sizeof low, format, r.low);
  std::snprintf(high, sizeof high, format, r.high);
  std::snprintf(text, sizeof text, "%s..%s%s", low, high, unit);
  return text;
}

// -3/-6 dB ranges over phases; a phase that never falls that far shows as "none".
std::string pointRangeText(const Range& r, int none) {
  std::string text = r.low == INFINITY ? "not reached" : rangeText(r, "%.2f", " %");
  if (none > 0 && r.low != INFINITY) {
    text += " (not reached in " + std::to_string(none) + " phases)";
  }
  return text;
}

void printSummary(const char* path, const SwLutContents& contents, const CoefTable& coefTb) {
  std::printf("%s: valid SW LUT file, %d phases", path, contents.entryCount);
  if (contents.entryCount != kPhases) std::printf(" (0, 2, ..., 126)");
  int32_t cutOff = 0;
  double gain = 0;
  if (parseSwLutName(path, cutOff, gain)) {
    std::printf(", cut-off %d, gain %.2f (from the name)", cutOff, gain);
  }
  std::printf("\n");

  const int step = contents.phaseStep();
  std::array<int32_t, kTaps> low{}, high{}, largest{};
  low.fill(INT32_MAX);
  high.fill(INT32_MIN);
  int badSums = 0;
  int firstBad = -1;
  int32_t firstBadSum = 0;
  Range minus3, minus6, peak, nyquist, over, under;
  int none3 = 0, none6 = 0;
  double worstDelay = 0;
  int worstDelayPhase = 0;
  for (int p = 0; p < kPhases; p += step) {
    const PhaseWeights w = phaseWeights(coefTb, p);
    int32_t sum = 0;
    for (std::size_t t = 0; t < kTaps; ++t) {
      low[t] = std::min(low[t], w[t]);
      high[t] = std::max(high[t], w[t]);
      largest[t] = std::max(largest[t], std::abs(w[t]));
      sum += w[t];
    }
    if (sum != kUnitWeight && badSums++ == 0) {
      firstBad = p;
      firstBadSum = sum;
    }
    const PhaseMetrics m = measurePhase(w, p);
    if (m.minus3dB < 0)
      ++none3;
    else
      minus3.add(m.minus3dB);
    if (m.minus6dB < 0)
      ++none6;
    else
      minus6.add(m.minus6dB);
    peak.add(m.peakDb);
    nyquist.add(m.nyquistDb);
    over.add(m.overshoot);
    under.add(m.undershoot);
    if (std::abs(m.delayError) > std::abs(worstDelay)) {
      worstDelay = m.delayError;
      worstDelayPhase = p;
    }
  }
  std::printf("  weights     ");
  for (int t = 0; t < kTaps; ++t) {
    std::printf("  tap %d: %d..%d", t, low[static_cast<std::size_t>(t)],
                high[static_cast<std::size_t>(t)]);
  }
  std::printf("\n  headroom    ");
  for (int t = 0; t < kTaps; ++t) {
    const int32_t field = tapSignBit(t) - 1;
    std::printf("  tap %d: %d of %d spare", t, field - largest[static_cast<std::size_t>(t)], field);
  }
  if (badSums == 0) {
    std::printf("\n  phase sums    all 256\n");
  } else {
    std::printf("\n  phase sums    NOT all 256: phase %d sums to %d (%d phases in all)\n", firstBad,
                firstBadSum, badSums);
  }
  const PhaseMetrics first = measurePhase(phaseWeights(coefTb, 0), 0);
  std::printf(
      "  response      phase 0: -3 dB %s, -6 dB %s, peak %+.2f dB at %.2f %%, "
      "Nyquist %+.2f dB\n",
      frequencyText(first.minus3dB).c_str(), frequencyText(first.minus6dB).c_str(), first.peakDb,
      first.peakFrequency, decibels(magnitudeAt(phaseWeights(coefTb, 0), 100)));
  std::printf("                all phases: -3 dB %s, -6 dB %s, peak %s, Nyquist %s\n",
              pointRangeText(minus3, none3).c_str(), pointRangeText(minus6, none6).c_str(),
              rangeText(peak, "%+.2f", " dB").c_str(), rangeText(nyquist, "%+.2f", " dB").c_str());
  std::printf(
      "  step          phase 0: overshoot %.2f %%, undershoot %.2f %%; all phases: "
      "overshoot %s, undershoot %s\n",
      first.overshoot, first.undershoot, rangeText(over, "%.2f", " %").c_str(),
      rangeText(under, "%.2f", " %").c_str());
  std::printf("  delay         worst error %+.4f taps (%+.1f/256) at phase %d\n", worstDelay,
              worstDelay * 256, worstDelayPhase);
}

// A file name as one CSV field: quoted, with quotes doubled, when it needs to be.
std::string csvField(const char* text) {
  const std::string field(text);
  if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
  std::string quoted = "\"";
  for (const char c : field) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

void printTable(const char* path, const SwLutContents& contents, const CoefTable& coefTb,
                bool csv) {
  const std::string csvPath = csvField(path);
  if (!csv) std::printf("%s:\n  phase  tap 0  tap 1  tap 2  tap 3    sum\n", path);
  for (int p = 0; p < kPhases; p += contents.phaseStep()) {
    const PhaseWeights w = phaseWeights(coefTb, p);
    const int32_t sum = w[0] + w[1] + w[2] + w[3];
    if (csv) {
      std::printf("%s,%d,%d,%d,%d,%d,%d\n", csvPath.c_str(), p, w[0], w[1], w[2], w[3], sum);
    } else {
      std::printf("  %5d  %5d  %5d  %5d  %5d  %5d\n", p, w[0], w[1], w[2], w[3], sum);
    }
  }
}

}  // namespace

int runInspect(int argc, char* argv[]) {
  enum Option { kTable = 1, kCsv, kSvg, kHelp, kVersion };
  static const option kOptions[] = {
      {"table", no_argument, nullptr, kTable},     {"csv", no_argument, nullptr, kCsv},
      {"svg", required_argument, nullptr, kSvg},   {"help", no_argument, nullptr, kHelp},
      {"version", no_argument, nullptr, kVersion}, {nullptr, 0, nullptr, 0}};
  bool table = false;
  bool csv = false;
  const char* svgPath = nullptr;
  opterr = 0;
  for (int option; (option = getopt_long(argc, argv, "", kOptions, nullptr)) != -1;) {
    switch (option) {
      case kTable:
        table = true;
        break;
      case kCsv:
        csv = true;
        break;
      case kSvg:
        svgPath = optarg;
        break;
      case kHelp:
        printHelp();
        return 0;
      case kVersion:
        std::printf("%s %s\n", kProgram, SWLUT_VERSION);
        return 0;
      default: {
        const char* bad = argv[optind - 1];
        std::fprintf(stderr, "%s: %s '%s'\nTry '%s --help'.\n", kProgram,
                     optopt == kSvg ? "option needs a file name:" : "unknown option", bad,
                     kProgram);
        return 2;
      }
    }
  }
  if (optind == argc) {
    std::fprintf(stderr, "%s: no SW LUT file named\nTry '%s --help'.\n", kProgram, kProgram);
    return 2;
  }
  if (table && csv) {
    std::fprintf(stderr, "%s: --table and --csv do not go together\n", kProgram);
    return 2;
  }

  int status = 0;
  std::vector<PlotSeries> plotted;
  if (csv) std::printf("file,phase,tap0,tap1,tap2,tap3,sum\n");
  for (int i = optind; i < argc; ++i) {
    const char* path = argv[i];
    SwLutContents contents;
    std::string error;
    if (!readSwLutFile(path, contents, error)) {
      std::fflush(stdout);
      std::fprintf(stderr, "%s: %s: %s\n", kProgram, path, error.c_str());
      status = 1;
      continue;
    }
    CoefTable coef2Map;
    CoefTable coefTb;
    unmapSwLut(contents.entries, coef2Map);
    decodeTaps(coef2Map, coefTb);
    if (table || csv) {
      printTable(path, contents, coefTb, csv);
    } else {
      printSummary(path, contents, coefTb);
    }
    plotted.push_back({path, contents.entryCount, coefTb});
  }
  if (svgPath != nullptr) {
    if (plotted.empty()) {
      std::fprintf(stderr, "%s: no valid file to plot; %s not written\n", kProgram, svgPath);
      status = 1;
    } else {
      const std::string page = svgPlot(plotted);
      if (const int error = replaceFile(svgPath, page.data(), page.size()); error != 0) {
        std::fprintf(stderr, "%s: cannot write '%s': %s\n", kProgram, svgPath,
                     std::strerror(error));
        status = 1;
      }
    }
  }
  return status;
}

}  // namespace swlut
