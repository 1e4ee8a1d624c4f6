// What a table does to pictures at a scaling ratio, measured on the model's output:
// ringing at an edge, aliasing of a zone plate, and the quality of a round trip.
#pragma once

#include <optional>

#include "scale/picture.h"
#include "scale/scaler_model.h"

namespace swlut {

enum class Axis { kHorizontal, kVertical };

// The edge pattern, across the axis (a near-vertical edge for the horizontal axis),
// `in` samples long and 64 deep, scaled along the axis to `out` through `table` and
// 1:1 through the identity the other way. Over the middle 32 lines: the largest
// overshoot above the bright level (208) and undershoot below the dark one (48), in
// levels and in % of the step (160), and the mean distance in output samples between
// the 10 % and 90 % crossings, each found by linear interpolation from the dark side.
struct EdgeFigures {
  double overshootLevels = 0, overshootPct = 0;
  double undershootLevels = 0, undershootPct = 0;
  std::optional<double> riseWidth;  // none when the profile never crosses 90 %
};
EdgeFigures measureEdge(int in, int out, const ScalerTable& table, const ScalerModel& model,
                        Axis axis);

// Aliasing: the zone plate (in size) scaled to the out size through the two tables.
// The zone plate links place and frequency: around an output sample whose source
// position lies at (dx, dy) from the centre, the pattern's frequency is km dx / rm
// across and km dy / rm down (radians per input sample), that is km dx / rm * in/out
// per output sample. Where either is above 1.1 pi (10 % past the output's Nyquist
// frequency) nothing of the pattern can be shown, and a perfect scaler outputs flat
// grey (127.5); whatever it shows there is aliasing. The figure is
//   10 log10( mean (out - 127.5)^2 over those samples /
//             mean (g - 127.5)^2 of the pattern itself where both are below pi/2 )
// in dB: the aliased energy against the passband energy. None when no output sample
// lies in the aliasing region (an upscale by more than 1.1 in both axes).
// `zone`, when the caller has the plate of that size already (a run of the zone plate
// pattern), is scaled instead of a plate made anew.
std::optional<double> measureAliasing(int inWidth, int inHeight, int outWidth, int outHeight,
                                      const ScalerTable& horizontal, const ScalerTable& vertical,
                                      const ScalerModel& model, const Plane* zone = nullptr);

// Whether the zone plate of that size reaches the aliasing region at that ratio: a
// frequency above 1.1 pi per output sample on either axis somewhere on the pattern.
// When it does and measureAliasing finds no output sample there, the figure is
// undefined (the output is too small to show it); when it does not, there is none.
bool aliasingRegionReached(int inWidth, int inHeight, int outWidth, int outHeight);

// PSNR over all channels, 10 log10(255^2 / MSE); +infinity for identical pictures.
double psnr(const Picture& a, const Picture& b);

// SSIM by its standard definition: Gaussian window of sigma 1.5 (radius 5), K1 = 0.01,
// K2 = 0.03, L = 255, population (not sample) covariances, the mean of the SSIM map
// over the samples at least 5 from every border, averaged over the channels.
double ssim(const Picture& a, const Picture& b);

// Both for planes of samples on a scale of 0..peak (2^d - 1 at depth d): L = peak.
template <typename T>
double psnr(const std::vector<BasicPlane<T>>& a, const std::vector<BasicPlane<T>>& b, double peak);
template <typename T>
double ssim(const std::vector<BasicPlane<T>>& a, const std::vector<BasicPlane<T>>& b, double peak);

}  // namespace swlut
