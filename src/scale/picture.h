// A picture as the scaler model sees it: one 8-bit plane per channel.
#pragma once

#include <cstdint>
#include <vector>

#include "scale/scaler_model.h"

namespace swlut {

// 1 gray, 2 gray + alpha, 3 RGB, 4 RGBA.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<Plane> planes;
  int channels() const { return static_cast<int>(planes.size()); }
};

Picture pictureOf(Plane gray);

// Every channel through the same two passes, independently (alpha too: the scaler
// filters alpha like any other channel, so an edge of an opaque shape rings in alpha
// just as it does in the colours).
Picture scalePicture(const Picture& input, int width, int height, const ScalerTable& horizontal,
                     const ScalerTable& vertical, const ScalerModel& model);

// The same for one plane of any sample type (8-bit, or 16-bit at a depth).
template <typename T>
BasicPlane<T> cropPlane(const BasicPlane<T>& plane, int x, int y, int w, int h);
template <typename T>
BasicPlane<T> zoomPlane(const BasicPlane<T>& plane, int factor);
template <typename T>
BasicPlane<T> joinPlanes(const std::vector<const BasicPlane<T>*>& planes, int gap, T level);

// The part x, y, w, h of a picture (which must lie inside it).
Picture cropPicture(const Picture& picture, int x, int y, int w, int h);

// Every sample repeated `factor` times across and down.
Picture zoomPicture(const Picture& picture, int factor);

// Pictures of one height and channel count side by side, `gap` columns of `level`
// between them.
Picture sideBySide(const std::vector<Picture>& pictures, int gap, uint8_t level);

}  // namespace swlut
