// libFuzzer target for the picture reader (PNG through libpng, PGM and PPM by hand).
// Besides not crashing or leaking, a picture it accepts must be within the limits,
// and must come back the same after being written and read again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "io/image_file.h"

namespace {

// A PNG read a row at a time gives what the whole reader gives, and fails where it fails
// (a picture of a size within the limits only: its planes are made from the header).
void readRowsAsWell(const std::string& bytes, bool whole, const swlut::ReadPicture& read) {
  using namespace swlut;
  PngRows rows;
  std::string error;
  const PngRows::Opened opened = rows.open(bytes, error);
  if (opened == PngRows::Opened::kError) {
    if (whole || error.empty()) std::abort();
    return;
  }
  if (opened == PngRows::Opened::kWhole) return;
  if (static_cast<int64_t>(rows.width()) * rows.height() > 1 << 20) return;
  std::vector<Plane> planes(static_cast<std::size_t>(rows.channels()),
                            Plane{rows.width(), rows.height(),
                                  std::vector<uint8_t>(static_cast<std::size_t>(rows.width()) *
                                                       static_cast<std::size_t>(rows.height()))});
  int last = 0;
  const bool ok = rows.read(
      planes.data(),
      [&](int n) {
        if (n <= last || n > rows.height()) std::abort();  // rows come in, in order
        last = n;
        return true;
      },
      error);
  if (ok != whole || (!ok && error.empty())) std::abort();
  if (!ok) return;
  if (last != rows.height() || read.picture.channels() != rows.channels()) std::abort();
  for (std::size_t c = 0; c < planes.size(); ++c) {
    if (planes[c].samples != read.picture.planes[c].samples) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace swlut;
  ReadPicture read;
  std::string error;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const bool whole = readPictureBytes(bytes, read, error);
  if (bytes.size() >= 8 && bytes.compare(0, 4, "\x89PNG") == 0) readRowsAsWell(bytes, whole, read);
  if (!whole) {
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
