// libFuzzer target for the picture reader (PNG through libpng, PGM and PPM by hand).
// Besides not crashing or leaking, a picture it accepts must be within the limits,
// and must come back the same after being written and read again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "io/image_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace swlut;
  ReadPicture read;
  std::string error;
  if (!readPictureBytes(std::string_view(reinterpret_cast<const char*>(data), size), read, error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  const Picture& p = read.picture;
  if (!pictureSizeAllowed(p.width, p.height) || p.channels() < 1 || p.channels() > 4) std::abort();
  for (const Plane& plane : p.planes) {
    if (plane.width != p.width || plane.height != p.height ||
        plane.samples.size() !=
            static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height)) {
      std::abort();
    }
  }
  if (static_cast<int64_t>(p.width) * p.height > 1 << 16) return 0;  // keep the round trip quick
  ReadPicture again;
  if (!readPictureBytes(encodePicture(p, PictureFormat::kPng), again, error)) std::abort();
  if (again.picture.channels() != p.channels()) std::abort();
  for (std::size_t c = 0; c < p.planes.size(); ++c) {
    if (again.picture.planes[c].samples != p.planes[c].samples) std::abort();
  }
  return 0;
}
