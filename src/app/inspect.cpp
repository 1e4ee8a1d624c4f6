#include "app/inspect.h"

#include <getopt.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/svg_plot.h"
#include "io/replace_file.h"
#include "io/sw_lut_file.h"
#include "swlut.h"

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

// A file name as one CSV field: quoted, with quotes doubled, when it needs to be.
std::string csvField(const char* text) {
  const std::string field(text);
  if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
  std::string quoted = "\"";
  for (const char c : field) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

void printTable(const char* path, const DecodedSwLut& table, bool csv) {
  const std::string csvPath = csvField(path);
  if (!csv) std::printf("%s:\n  phase  tap 0  tap 1  tap 2  tap 3    sum\n", path);
  for (int p = 0; p < kPhases; p += phaseStep(table.phases)) {
    const PhaseWeights w = phaseWeights(table.coefTb, p);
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
    DecodedSwLut decoded;
    decodeSwLut(contents, decoded);
    if (table || csv) {
      printTable(path, decoded, csv);
    } else {
      std::fputs(formatSummary(path, summarizeTable(decoded.coefTb, decoded.phases)).c_str(),
                 stdout);
    }
    plotted.push_back({path, decoded.phases, decoded.coefTb});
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
