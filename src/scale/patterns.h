// Test pictures made in the core, so that no photograph is needed: 8-bit gray planes,
// computed with a fixed sequence of IEEE double operations (no libm: its last bits
// differ between C libraries), hence the same bytes on every machine and in the page.
#pragma once

#include <optional>
#include <string_view>

#include "scale/scaler_model.h"

namespace swlut {

enum class Pattern { kZonePlate, kSweep, kEdge, kImpulses, kRamp };

std::optional<Pattern> patternNamed(std::string_view name);  // "zoneplate", "sweep", ...
const char* patternName(Pattern pattern);

// Levels of g in -1..1 map to round(127.5 (1 + g)), 0..255.
//   zoneplate: g = sin(km r^2 / (2 rm)) (tanh((rm - r) / w) / 2 + 1/2), r from the
//              centre ((W-1)/2, (H-1)/2), rm = min(W, H) / 2, km = pi (so the local
//              frequency km r / rm reaches Nyquist at r = rm) and w = rm / 32;
//   sweep:     g = sin(pi x^2 / (2 (W - 1))): from 0 at x = 0 to Nyquist at x = W - 1;
//   edge:      a dark (48) to bright (208) edge through the centre, 1 in 12 off the
//              vertical (4.76 degrees), each pixel the share of 16 x 16 sub-samples
//              right of it, rounded;
//   impulses:  255 at every (16 i + 8, 16 j + 8), 0 elsewhere;
//   ramp:      round(255 x / (W - 1)) along each row.
Plane makePattern(Pattern pattern, int width, int height);

// The deterministic functions the patterns use, exposed for their tests.
double patternSin(double x);
double patternExp(double x);

}  // namespace swlut
