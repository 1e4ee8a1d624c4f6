/*
 * Scales, crops, enlarges and joins pictures by doing the same to each of their planes. The plane
 * templates compute offsets into row-major buffers, and the picture functions loop over the
 * channels and collect the results. Inputs are left as they are and results own their samples.
 * Ranges are not checked here, so callers have to pass rectangles, factors and heights that fit.
 */
#include "scale/picture.h"

#include <algorithm>

namespace swlut {

namespace {

// Widens before multiplying, so the product is not limited to int. It doubles as a row offset:
// area(width, y) is where row y starts.
std::size_t area(int width, int height) {
  return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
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
  // Lives outside the loop so that the calls for successive planes share one set of workspaces.
  std::vector<ScaleWorkspace> workspaces;
  for (const Plane& plane : input.planes) {
    output.planes.push_back(
        scalePlane(plane, width, height, horizontal, vertical, model, workspaces));
  }
  return output;
}

// The rectangle must lie inside the plane. In a plane 10 wide with x = 3 and y = 2, row 1 of the
// part starts at 10 * 3 + 3 = 33.
template <typename T>
BasicPlane<T> cropPlane(const BasicPlane<T>& plane, int x, int y, int w, int h) {
  BasicPlane<T> part{w, h, std::vector<T>(area(w, h))};
  for (int row = 0; row < h; ++row) {
    const auto from =
        plane.samples.begin() +
        static_cast<std::ptrdiff_t>(area(plane.width, y + row) + static_cast<std::size_t>(x));
    std::copy(from, from + w, part.samples.begin() + static_cast<std::ptrdiff_t>(area(w, row)));
  }
  return part;
}

template <typename T>
BasicPlane<T> zoomPlane(const BasicPlane<T>& plane, int factor) {
  if (factor == 1) return plane;
  const int width = plane.width * factor;
  const int height = plane.height * factor;
  BasicPlane<T> big{width, height, std::vector<T>(area(width, height))};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Integer division repeats samples: with factor 3, columns 0 to 2 read column 0 and columns
      // 3 to 5 read column 1.
      big.samples[area(width, y) + static_cast<std::size_t>(x)] = plane.at(x / factor, y / factor);
    }
  }
  return big;
}

// Needs at least one plane, and all must be as high as the first. Widths 4 and 5 with a gap of 2
// give 11, the second plane starting at column 6.
template <typename T>
BasicPlane<T> joinPlanes(const std::vector<const BasicPlane<T>*>& planes, int gap, T level) {
  int width = 0;
  for (const BasicPlane<T>* p : planes) width += p->width;
  width += gap * static_cast<int>(planes.size() - 1);
  const int height = planes.front()->height;
  // Filling everything with `level` first means the gaps need no writing of their own.
  BasicPlane<T> joined{width, height, std::vector<T>(area(width, height), level)};
  int left = 0;
  for (const BasicPlane<T>* p : planes) {
    for (int y = 0; y < height; ++y) {
      std::copy_n(p->samples.begin() + static_cast<std::ptrdiff_t>(area(p->width, y)), p->width,
                  joined.samples.begin() +
                      static_cast<std::ptrdiff_t>(area(width, y) + static_cast<std::size_t>(left)));
    }
    left += p->width + gap;
  }
  return joined;
}

// A further sample type needs its own lines here, as the template bodies are not in a header.
template Plane cropPlane(const Plane&, int, int, int, int);
template Plane16 cropPlane(const Plane16&, int, int, int, int);
template Plane zoomPlane(const Plane&, int);
template Plane16 zoomPlane(const Plane16&, int);
template Plane joinPlanes(const std::vector<const Plane*>&, int, uint8_t);
template Plane16 joinPlanes(const std::vector<const Plane16*>&, int, uint16_t);

Picture cropPicture(const Picture& picture, int x, int y, int w, int h) {
  Picture out{w, h, {}};
  for (const Plane& plane : picture.planes) out.planes.push_back(cropPlane(plane, x, y, w, h));
  return out;
}

Picture zoomPicture(const Picture& picture, int factor) {
  if (factor == 1) return picture;
  Picture out{picture.width * factor, picture.height * factor, {}};
  for (const Plane& plane : picture.planes) out.planes.push_back(zoomPlane(plane, factor));
  return out;
}

// The first picture sets the height and the number of channels, so the list must not be empty and
// the others need at least as many channels. Planes are passed as pointers into `pictures`, which
// avoids copying them before the join.
Picture sideBySide(const std::vector<Picture>& pictures, int gap, uint8_t level) {
  Picture out{0, pictures.front().height, {}};
  for (int c = 0; c < pictures.front().channels(); ++c) {
    std::vector<const Plane*> planes;
    for (const Picture& p : pictures) planes.push_back(&p.planes[static_cast<std::size_t>(c)]);
    out.planes.push_back(joinPlanes(planes, gap, level));
    out.width = out.planes.back().width;
  }
  return out;
}

}  // namespace swlut
