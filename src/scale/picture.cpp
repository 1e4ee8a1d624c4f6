#include "scale/picture.h"

#include <algorithm>

namespace swlut {

namespace {

std::size_t area(int width, int height) {
  return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

Plane blankPlane(int width, int height, uint8_t level) {
  return Plane{width, height, std::vector<uint8_t>(area(width, height), level)};
}

}  // namespace

Picture pictureOf(Plane gray) {
  Picture p{gray.width, gray.height, {}};
  p.planes.push_back(std::move(gray));
  return p;
}

Picture scalePicture(const Picture& input, int width, int height, const ScalerTable& horizontal,
                     const ScalerTable& vertical, const ScalerModel& model) {
  Picture output{width, height, {}};
  std::vector<ScaleWorkspace> workspaces;
  for (const Plane& plane : input.planes) {
    output.planes.push_back(
        scalePlane(plane, width, height, horizontal, vertical, model, workspaces));
  }
  return output;
}

Picture cropPicture(const Picture& picture, int x, int y, int w, int h) {
  Picture out{w, h, {}};
  for (const Plane& plane : picture.planes) {
    Plane part = blankPlane(w, h, 0);
    for (int row = 0; row < h; ++row) {
      const auto from =
          plane.samples.begin() +
          static_cast<std::ptrdiff_t>(area(plane.width, y + row) + static_cast<std::size_t>(x));
      std::copy(from, from + w, part.samples.begin() + static_cast<std::ptrdiff_t>(area(w, row)));
    }
    out.planes.push_back(std::move(part));
  }
  return out;
}

Picture zoomPicture(const Picture& picture, int factor) {
  if (factor == 1) return picture;
  Picture out{picture.width * factor, picture.height * factor, {}};
  for (const Plane& plane : picture.planes) {
    Plane big = blankPlane(out.width, out.height, 0);
    for (int y = 0; y < out.height; ++y) {
      for (int x = 0; x < out.width; ++x) {
        big.samples[area(out.width, y) + static_cast<std::size_t>(x)] =
            plane.at(x / factor, y / factor);
      }
    }
    out.planes.push_back(std::move(big));
  }
  return out;
}

Picture sideBySide(const std::vector<Picture>& pictures, int gap, uint8_t level) {
  int width = 0;
  for (const Picture& p : pictures) width += p.width;
  width += gap * static_cast<int>(pictures.size() - 1);
  const int height = pictures.front().height;
  Picture out{width, height, {}};
  for (int c = 0; c < pictures.front().channels(); ++c) {
    Plane joined = blankPlane(width, height, level);
    int left = 0;
    for (const Picture& p : pictures) {
      const Plane& plane = p.planes[static_cast<std::size_t>(c)];
      for (int y = 0; y < height; ++y) {
        std::copy_n(plane.samples.begin() + static_cast<std::ptrdiff_t>(area(p.width, y)), p.width,
                    joined.samples.begin() + static_cast<std::ptrdiff_t>(
                                                 area(width, y) + static_cast<std::size_t>(left)));
      }
      left += p.width + gap;
    }
    out.planes.push_back(std::move(joined));
  }
  return out;
}

}  // namespace swlut
