#include "app/command_line.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "coef/coef_table.h"

namespace swlut {

namespace {

// getopt's own diagnostics would go to standard error ahead of the messages still
// buffered on standard output (a clamped gain); the same text is printed here instead,
// after a flush. getopt reports a bad option as '?' with optopt set to its letter,
// which tells it from a valid -? (optopt left at 0).
void reportBadOption(const char* program) {
  std::fflush(stdout);
  const bool known = optopt != ':' && std::strchr(kOptionString, optopt) != nullptr;
  std::fprintf(stderr,
               known ? "%s: option requires an argument -- '%c'\n" : "%s: invalid option -- '%c'\n",
               program, optopt);
}

}  // namespace

CommandLine parseCommandLine(int argc, char* argv[], RunSettings& settings) {
  opterr = 0;
  for (int option; (optopt = 0, option = getopt(argc, argv, kOptionString)) != -1;) {
    switch (option) {
      case 'f':
        settings.cutOff = toInt32(optarg);
        break;
      case 'g':
        settings.gain = clampGain(toGain(optarg));
        break;
      case 'm':
        settings.phases = phasesOfFormatType(toInt32(optarg));
        break;
      default:
        if (option == '?' && optopt != 0 && optopt != '?') reportBadOption(argv[0]);
        return CommandLine::kUsage;
    }
  }
  return CommandLine::kRun;
}

int32_t toInt32(const char* text) {
  // No strtol: it sets errno on overflow, and errno is what "Out of range!" reports.
  const char* c = text;
  while (*c == ' ' || (*c >= '\t' && *c <= '\r')) {
    ++c;
  }
  bool negative = false;
  if (*c == '+' || *c == '-') {
    negative = *c == '-';
    ++c;
  }
  // Accumulate the magnitude in 64 bits, stopping once it is past the 32-bit range.
  constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  int64_t magnitude = 0;
  for (; *c >= '0' && *c <= '9'; ++c) {
    if (magnitude <= kLimit) {
      magnitude = magnitude * 10 + (*c - '0');
    }
  }
  if (negative) {
    return magnitude >= kLimit ? std::numeric_limits<int32_t>::min()
                               : static_cast<int32_t>(-magnitude);
  }
  return magnitude >= kLimit ? std::numeric_limits<int32_t>::max()
                             : static_cast<int32_t>(magnitude);
}

double toGain(const char* text) {
  const double gain = std::atof(text);
  return std::isnan(gain) ? 0.0 : gain;
}

double clampGain(double gain) {
  if (gain > kMaxGain) {
    gain = kMaxGain;
    std::fputs("maximum gain = 1.4, set gain = 1.4\n", stdout);
  }
  if (gain < kMinGain) {
    gain = kMinGain;
    std::fputs("minmum gain = 1.0, set gain = 1.0\n", stdout);
  }
  return gain;
}

void printUsage() {
  std::fputs(
      "Options:\n"
      "   -f <cut-off frequency>   Range: 10 ~ 105, Step= 1\n"
      "   -g <gain>                Range: 1.0~1.4\n"
      "   -m <format type>         0: 64 phase, 1: 128 phase\n",
      stdout);
}

}  // namespace swlut
