#include "app/inspect.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/svg_plot.h"
#include "app/export.h"
#include "app/long_options.h"
#include "io/output_batch.h"
#include "io/replace_file.h"
#include "io/sw_lut_file.h"
#include "swlut.h"

namespace swlut {

namespace {

constexpr const char* kProgram = "swlut-inspect";

void printHelp() {
  std::printf(
      "Usage: %s [OPTION]... FILE...\n"
      "Check SW LUT files and show what their filters do. FILE - is standard input.\n"
      "\n"
      "For each valid file: phases, cut-off and gain as the name states them, the weight\n"
      "range and headroom of every tap, the phase sums, the magnitude response (-3 dB and\n"
      "-6 dB points, peak, gain at Nyquist), the step response's overshoot and undershoot\n"
      "and the delay error. A defect is reported as FILE: entry N (byte B): what, or as\n"
      "FILE: phase N: weights sum to S, not 256.\n"
      "\n"
      "  --table      print every phase's four weights and their sum\n"
      "  --csv        the same as comma-separated values, with a header line\n"
      "  --svg FILE   write a plot of the responses and weights of all files to FILE\n"
      "               (- for standard output, which then carries the plot alone)\n"
      "  --export FORMAT [-o OUT]  one file's entries for a hardware flow, to OUT or\n"
      "               standard output: c (a C header), coe (Xilinx), mif (Intel),\n"
      "               memh (Verilog $readmemh), bin (the raw entry bytes)\n"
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
  // The name a"b,c.txt comes out as "a""b,c.txt", with the inner quote doubled and the whole name
  // wrapped in quotes.
  for (const char c : field) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

void printTable(const char* path, const DecodedSwLut& table, bool csv) {
  const std::string csvPath = csvField(path);
  if (!csv) std::printf("%s:\n  phase  tap 0  tap 1  tap 2  tap 3    sum\n", path);
  // The printed phase is the position among all kPhases, so the numbers skip when the table's
  // phase step is above 1.
  for (int p = 0; p < kPhases; p += phaseStep(table.phases)) {
    const PhaseWeights w = phaseWeights(table.coefTb, p);
    // The sum is taken from the decoded weights and printed as it is, so a phase reported by
    // phaseSumDefect can be found in the rows.
    const int32_t sum = w[0] + w[1] + w[2] + w[3];
    if (csv) {
      std::printf("%s,%d,%d,%d,%d,%d,%d\n", csvPath.c_str(), p, w[0], w[1], w[2], w[3], sum);
    } else {
      std::printf("  %5d  %5d  %5d  %5d  %5d  %5d\n", p, w[0], w[1], w[2], w[3], sum);
    }
  }
}

// The pointers are borrowed from argv, and null means that the option was not given. When an
// option with a value is repeated, the last value stays.
struct InspectOptions {
  bool table = false;
  bool csv = false;
  const char* svgPath = nullptr;
  const char* exportFormat = nullptr;
  const char* exportPath = nullptr;  // -o
  std::vector<const char*> files;
};

bool plotToStandardOutput(const InspectOptions& options) {
  return options.svgPath != nullptr && std::strcmp(options.svgPath, "-") == 0;
}

// parseOptions handles kVersion in its default branch, so a new id needs its own case there or it
// would print the version.
enum Option { kTable = 1, kCsv, kSvg, kExport, kOutput, kHelp, kVersion };
// A null second column marks an option without an argument; otherwise its text completes the
// message "option needs a file name". The last column is the single-letter form, so -o OUT, -oOUT
// and --output=OUT all mean the same.
constexpr LongOption kOptions[] = {{"table", nullptr, kTable},
                                   {"csv", nullptr, kCsv},
                                   {"svg", "a file name", kSvg},
                                   {"export", "a format", kExport},
                                   {"output", "a file name", kOutput, 'o'},
                                   {"help", nullptr, kHelp},
                                   {"version", nullptr, kVersion}};

int usageError(const std::string& message) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", kProgram, message.c_str(), kProgram);
  return 2;
}

// Returns -1 to go on, or the status to end with at once.
int parseOptions(int argc, char* argv[], InspectOptions& options) {
  ParsedCommandLine parsed;
  std::string error;
  // The whole line is parsed before any option acts, so an unknown option after --help is still a
  // usage error.
  if (!parseLongOptions(argc, argv, kOptions, parsed, error)) return usageError(error);
  // Options act in the order given: --help or --version ends the run here, before the checks for
  // missing files and conflicting options.
  for (const ParsedOption& option : parsed.options) {
    switch (option.id) {
      case kTable:
        options.table = true;
        break;
      case kCsv:
        options.csv = true;
        break;
      case kSvg:
        options.svgPath = option.value;
        break;
      case kExport:
        options.exportFormat = option.value;
        break;
      case kOutput:
        options.exportPath = option.value;
        break;
      case kHelp:
        printHelp();
        return 0;
      default:
        std::printf("%s %s\n", kProgram, SWLUT_VERSION);
        return 0;
    }
  }
  options.files = parsed.operands;
  if (options.files.empty()) return usageError("no SW LUT file named");
  if (options.exportPath != nullptr && options.exportFormat == nullptr) {
    return usageError("-o names the file of an --export");
  }
  if (options.exportFormat != nullptr) {
    if (options.table || options.csv || options.svgPath != nullptr) {
      return usageError("--export does not go with --table, --csv or --svg");
    }
    if (options.files.size() != 1) return usageError("--export takes one SW LUT file");
  }
  if (options.table && options.csv) {
    std::fprintf(stderr, "%s: --table and --csv do not go together\n", kProgram);
    return 2;
  }
  if (plotToStandardOutput(options) && (options.table || options.csv)) {
    std::fprintf(stderr,
                 "%s: --svg - puts the plot alone on standard output; "
                 "it does not go with --table or --csv\n",
                 kProgram);
    return 2;
  }
  // -1 lies outside the exit statuses, so the caller can tell "go on" from a 0 returned after the
  // help text.
  return -1;
}

// The plot must not replace what the user meant to read: one of the inputs, or a
// table (the plot's name forgotten: --svg fc60G1.00_SWLUT.txt fc60G1.40_SWLUT.txt).
int checkPlotTarget(const InspectOptions& options) {
  // stat fails when the plot's file does not exist yet; there is then nothing to overwrite and the
  // target is accepted.
  struct stat target {};
  if (options.svgPath == nullptr || plotToStandardOutput(options) ||
      stat(options.svgPath, &target) != 0) {
    return 0;
  }
  for (const char* file : options.files) {
    // The operand "-" means standard input, so it is not compared as if it were a file of that
    // name.
    if (std::strcmp(file, "-") != 0 && sameFile(file, options.svgPath)) {
      std::fprintf(stderr, "%s: --svg '%s' is one of the files to read; not overwritten\n",
                   kProgram, options.svgPath);
      return 2;
    }
  }
  if (readsAsSwLut(options.svgPath)) {
    std::fprintf(stderr,
                 "%s: --svg '%s' is a SW LUT file; not overwritten (the plot's name comes "
                 "right after --svg)\n",
                 kProgram, options.svgPath);
    return 2;
  }
  return 0;
}

bool readTable(const char* path, DecodedSwLut& decoded, std::string& error) {
  SwLutContents contents;
  const bool read = std::strcmp(path, "-") == 0 ? readSwLutFrom(STDIN_FILENO, contents, error)
                                                : readSwLutFile(path, contents, error);
  // On a failed read `decoded` is left untouched, so callers must test the result before using it.
  if (read) decodeSwLut(contents, decoded);
  return read;
}

void reportDefect(const char* path, const std::string& defect) {
  // Without this flush the defect could appear ahead of the buffered output of files shown
  // earlier.
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s: %s\n", kProgram, path, defect.c_str());
}

// Reads, checks and shows one file; returns its status (0 or 1).
int inspectFile(const char* path, const InspectOptions& options, std::vector<PlotSeries>& plotted) {
  DecodedSwLut decoded;
  std::string error;
  // A file that cannot be read ends here and is not plotted. One with a wrong phase sum goes on:
  // it is reported, shown and plotted, and only its status becomes 1.
  if (!readTable(path, decoded, error)) {
    reportDefect(path, error);
    return 1;
  }
  const std::string sums = phaseSumDefect(decoded);
  if (!sums.empty()) reportDefect(path, sums);
  if (options.table || options.csv) {
    printTable(path, decoded, options.csv);
  } else if (!plotToStandardOutput(options)) {
    std::fputs(formatSummary(path, summarizeTable(decoded.coefTb, decoded.phases)).c_str(), stdout);
  }
  plotted.push_back({path, decoded.phases, decoded.coefTb});
  return sums.empty() ? 0 : 1;
}

int writePlot(const char* svgPath, const std::vector<PlotSeries>& plotted) {
  // Stopping before the write leaves a file already at svgPath as it was.
  if (plotted.empty()) {
    std::fprintf(stderr, "%s: no valid file to plot; %s not written\n", kProgram, svgPath);
    return 1;
  }
  const std::string page = svgPlot(plotted);
  if (std::strcmp(svgPath, "-") == 0) {
    std::fwrite(page.data(), 1, page.size(), stdout);
    return 0;
  }
  if (const int error = writeOutputFile(svgPath, page.data(), page.size()); error != 0) {
    std::fprintf(stderr, "%s: cannot write '%s': %s\n", kProgram, svgPath, std::strerror(error));
    return 1;
  }
  return 0;
}

int inspect(const InspectOptions& options) {
  if (options.exportFormat != nullptr) {
    return exportTable(options.exportFormat, options.exportPath, options.files[0]);
  }
  if (const int status = checkPlotTarget(options); status != 0) return status;
  int status = 0;
  std::vector<PlotSeries> plotted;
  if (options.csv) std::printf("file,phase,tap0,tap1,tap2,tap3,sum\n");
  for (const char* path : options.files) status |= inspectFile(path, options, plotted);
  // A run that fails leaves no new file: no plot of the valid files beside a bad one.
  if (options.svgPath != nullptr) {
    if (status == 0 || plotted.empty()) {
      status |= writePlot(options.svgPath, plotted);
    } else {
      std::fprintf(stderr, "%s: not every file is valid; %s not written\n", kProgram,
                   options.svgPath);
    }
  }
  return status;
}

}  // namespace

int runInspect(int argc, char* argv[]) {
  ignoreFileSizeSignal();
  InspectOptions options;
  // Help and version text is buffered output too, so an early end also goes through
  // finishStandardOutput.
  if (const int status = parseOptions(argc, argv, options); status >= 0) {
    return finishStandardOutput(kProgram, status);
  }
  return finishStandardOutput(kProgram, inspect(options));
}

}  // namespace swlut
