// libFuzzer target for the picture reader (PNG through libpng, PGM and PPM by hand).
// Besides not crashing or leaking, a picture it accepts must be within the limits,
// and must come back the same after being written and read again.
#include <sys/mman.h>
#include <unistd.h>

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

// A raw PGM or PPM read from a file a few rows at a time gives what the whole reader
// gives, and fails with its words where it fails.
void readPnmRowsAsWell(const std::string& bytes, bool whole, const swlut::ReadPicture& read,
                       const std::string& wholeError) {
  using namespace swlut;
  const int fd = memfd_create("pnm", 0);
  if (fd < 0) return;
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
      lseek(fd, 0, SEEK_SET) != 0) {
    return;
  }
  PnmRows rows;
  std::string head;
  if (!rows.open(fd, std::string_view(bytes).substr(0, 0), head)) return;
  if (static_cast<int64_t>(rows.width()) * rows.height() > 1 << 20) return;
  std::vector<Plane> planes = blankPlanes(rows.width(), rows.height(), rows.channels());
  int last = 0;
  std::string error;
  const bool ok = rows.read(
      planes.data(),
      [&](int n) {
        if (n <= last || n > rows.height()) std::abort();
        last = n;
        return true;
      },
      error);
  if (ok != whole || (!ok && error != wholeError)) std::abort();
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
  if (bytes.size() >= 2 && bytes[0] == 'P' && (bytes[1] == '5' || bytes[1] == '6')) {
    readPnmRowsAsWell(bytes, whole, read, error);
  }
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
