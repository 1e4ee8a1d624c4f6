// Conversions and messages of the generator's command line.
#pragma once

#include <cstdint>

namespace swlut {

// The option string: every letter takes an argument except '?'; -i, -d and -h are
// accepted by the parser only to show the usage.
inline constexpr const char* kOptionString = "f:g:i:m:d:h:?";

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

// The four-line usage text, on standard output.
void printUsage();

}  // namespace swlut
