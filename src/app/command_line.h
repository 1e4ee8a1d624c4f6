// The generator's command line: options, conversions and messages.
#pragma once

#include <cstdint>

#include "lut/sw_lut.h"

namespace swlut {

// The run's settings: set from the command line before the pipeline starts and
// read-only afterwards.
struct RunSettings {
  int32_t cutOff = 60;
  double gain = 1.0;
  PhaseCount phases = PhaseCount::k64;
};

// The option string: every letter takes an argument except '?'; -i, -d and -h are
// accepted by the parser only to show the usage.
inline constexpr const char* kOptionString = "f:g:i:m:d:h:?";

enum class CommandLine { kRun, kUsage };

// Reads the options in order, each taking effect as it is read, so a later one
// overrides an earlier one; any option but -f, -g and -m ends the reading at once
// with kUsage. The gain is clamped (with its message) as it is read; the cut-off is
// left for the caller to check.
CommandLine parseCommandLine(int argc, char* argv[], RunSettings& settings);

// Converts like atoi (leading white space, an optional sign, the digits up to the
// first non-digit, 0 when there are none, trailing text ignored), but a value
// beyond the 32-bit range saturates at INT32_MIN or INT32_MAX instead of wrapping.
int32_t toInt32(const char* text);

// Converts like atof; a NaN, which no comparison would clamp, becomes 0.0 like any
// other text that is not a usable number.
double toGain(const char* text);

// Clamps a gain to 1.0..1.4, printing the clamping messages on standard output.
// The comparisons are strict: 1.0 and 1.4 themselves pass silently.
double clampGain(double gain);

// The format type of -m: 0 is the 64-phase file, any other value the 128-phase one.
constexpr PhaseCount phasesOfFormatType(int32_t formatType) {
  return formatType == 0 ? PhaseCount::k64 : PhaseCount::k128;
}

// The four-line usage text, on standard output.
void printUsage();

}  // namespace swlut
