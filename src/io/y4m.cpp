/*
 * Turns a YUV4MPEG2 byte stream into a header and frames of planes, and writes headers and frames
 * back out through a sink. Y4mReader pulls from its source in two ways that share one buffer: by
 * line for the text and by exact length for the samples, so bytes fetched past the end of a line
 * go first to the next reader. readHeader comes once, before any frame, and its result is handed
 * to each readFrame or skipFrame, because the size, form and depth decide how many bytes a frame
 * takes. An error may leave the stream in the middle of a line or plane, so reading stops there.
 * The writing functions keep no state and pass back the sink's first non-zero result.
 */
#include "io/y4m.h"

#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>

#include "io/image_file.h"

namespace swlut {

namespace {

constexpr char kMagic[] = "YUV4MPEG2 ";
constexpr std::size_t kMaxHeaderLine = kMaxY4mHeaderLine;  // parameters and extensions
// A longer FRAME line is refused, so a stream with no line break can't make the line grow without
// bound.
constexpr std::size_t kMaxFrameLine = 4 * 1024;
// Also the size of the line buffer and of piece_, the stopover for planes that are not read
// straight into place.
constexpr std::size_t kReadPiece = 1 << 16;  // frames larger than this are read straight in

// What one C tag stands for; `placement` is empty where the tag names no siting.
struct TagForm {
  const char* tag;
  ChromaForm form;
  int depth;
  std::optional<ChromaPlacement> placement;
};

// Tags are compared whole, so "420p10" never matches "420". A tag added here goes into
// supportedChromaTags too, whose text is a separate copy of this list.
constexpr TagForm kTags[] = {
    {"420jpeg", ChromaForm::k420, 8, ChromaPlacement::kCentre},
    {"420mpeg2", ChromaForm::k420, 8, ChromaPlacement::kLeft},
    {"420paldv", ChromaForm::k420, 8, ChromaPlacement::kTopLeft},
    {"420", ChromaForm::k420, 8, ChromaPlacement::kCentre},
    {"420p10", ChromaForm::k420, 10, std::nullopt},
    {"420p12", ChromaForm::k420, 12, std::nullopt},
    {"420p16", ChromaForm::k420, 16, std::nullopt},
    {"422", ChromaForm::k422, 8, ChromaPlacement::kLeft},
    {"422p10", ChromaForm::k422, 10, ChromaPlacement::kLeft},
    {"422p12", ChromaForm::k422, 12, ChromaPlacement::kLeft},
    {"422p16", ChromaForm::k422, 16, ChromaPlacement::kLeft},
    {"444", ChromaForm::k444, 8, ChromaPlacement::kCentre},
    {"444p10", ChromaForm::k444, 10, ChromaPlacement::kCentre},
    {"444p12", ChromaForm::k444, 12, ChromaPlacement::kCentre},
    {"444p16", ChromaForm::k444, 16, ChromaPlacement::kCentre},
    {"mono", ChromaForm::kMono, 8, ChromaPlacement::kCentre},
    {"mono10", ChromaForm::kMono, 10, ChromaPlacement::kCentre},
    {"mono12", ChromaForm::kMono, 12, ChromaPlacement::kCentre},
    {"mono16", ChromaForm::kMono, 16, ChromaPlacement::kCentre},
};

// Indexed by plane number in the stream's order; a mono stream uses the first name alone.
const char* const kPlaneNames[] = {"Y", "Cb", "Cr"};

// Decimal digits alone, with no sign or space. Nine digits at most keep the value at 999999999 or
// below, so it also fits an int. `value` may be half built when this returns false.
bool number(const std::string& text, int64_t& value) {
  if (text.empty() || text.size() > 9) return false;
  value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

// "N:D" with whole N and D.
bool ratio(const std::string& text) {
  // The first colon splits the text, and a second one fails as a non-digit: "1:2:3" leaves "2:3"
  // for D. Zeros pass, so "0:0" is accepted.
  const std::size_t colon = text.find(':');
  int64_t n = 0;
  int64_t d = 0;
  return colon != std::string::npos && number(text.substr(0, colon), n) &&
         number(text.substr(colon + 1), d);
}

// Text from a stream as a message shows it: control bytes and bytes above 126 as \r,
// \t, \n or \xNN, so that a header line ending "\r\n" says why its last number is bad.
std::string shown(const std::string& text) {
  std::string out;
  for (const char c : text) {
    // Where char is signed, a byte such as 0xE9 is negative and would index kHex out of bounds; as
    // unsigned it gives 14 and 9, shown as \xe9.
    const auto u = static_cast<unsigned char>(c);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (u < 0x20 || u > 0x7E) {
      static const char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  return out;
}

// ffmpeg writes Y4M above 8 bits of an odd width with each chroma row a byte short: a
// stream that ends inside a frame, or has a sample out of range, may be such a file.
std::string oddWidthHint(const Y4mHeader& h) {
  // Only a halved chroma width can be rounded up: at 1921 a chroma row is 961 samples or 1922
  // bytes, one more than the 1921 bytes of a short row. Other streams get no hint.
  const bool subsampled = h.form == ChromaForm::k420 || h.form == ChromaForm::k422;
  if (h.depth <= 8 || h.width % 2 == 0 || !subsampled) return "";
  return "; if ffmpeg wrote it, its chroma rows may be a byte short, as ffmpeg writes an odd "
         "width above 8 bits: give ffmpeg an even width";
}

// Each side is widened before the product, which could overflow an int.
std::size_t planeSamples(const Plane16& p) {
  return static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height);
}

}  // namespace

// Captures the descriptor's number only and never closes it, so the caller keeps it open for as
// long as the source is used.
ByteSource descriptorSource(int fd) {
  return [fd](char* data, std::size_t length) -> long {
    for (;;) {
      const ssize_t n = ::read(fd, data, length);
      // errno means something only after a negative result, so n is tested first. Any other
      // failure goes out as -1 with errno still set, for the reader's message.
      if (n >= 0 || errno != EINTR) return static_cast<long>(n);
    }
  };
}

// Rounds up, so an odd width keeps a chroma sample for its last column: 1921 gives 961.
int chromaWidth(ChromaForm form, int width) {
  return form == ChromaForm::k420 || form == ChromaForm::k422 ? (width + 1) / 2 : width;
}

int chromaHeight(ChromaForm form, int height) {
  return form == ChromaForm::k420 ? (height + 1) / 2 : height;
}

int planeCount(ChromaForm form) { return form == ChromaForm::kMono ? 1 : 3; }

const char* supportedChromaTags() {
  return "420jpeg, 420mpeg2, 420paldv, 420, 420p10, 420p12, 420p16, 422, 422p10, 422p12, "
         "422p16, 444, 444p10, 444p12, 444p16, mono, mono10, mono12, mono16";
}

// Takes one line without its "\n". A stream that stops first is no failure here: the result is
// true with `ended` set and `line` holding what came before, and the caller judges whether that is
// a clean end. False means a read error or a line over `limit`.
bool Y4mReader::readLine(std::string& line, std::size_t limit, bool& ended, std::string& error) {
  line.clear();
  ended = false;
  for (;;) {
    if (begin_ == end_) {
      // Once the source has reported its end it is not asked again.
      if (atEnd_) {
        ended = true;
        return true;
      }
      buffer_.resize(kReadPiece);
      const long got = source_(buffer_.data(), buffer_.size());
      if (got < 0) {
        error = std::string("cannot read: ") + std::strerror(errno);
        return false;
      }
      begin_ = 0;
      end_ = static_cast<std::size_t>(got);
      // begin_ and end_ are now both 0, so the next turn takes the branch above and reports the
      // end along with any text gathered so far.
      if (got == 0) atEnd_ = true;
      continue;
    }
    const char* start = buffer_.data() + begin_;
    const auto* newline = static_cast<const char*>(std::memchr(start, '\n', end_ - begin_));
    const std::size_t take =
        newline != nullptr ? static_cast<std::size_t>(newline - start) : end_ - begin_;
    // Checked before the append, so `line` never exceeds `limit`. The "\n" is not counted: with a
    // limit of 4096, a line of 4096 bytes passes and one of 4097 fails.
    if (line.size() + take > limit) {
      error = "a header line longer than " + std::to_string(limit) + " bytes";
      return false;
    }
    line.append(start, take);
    begin_ += take;
    if (newline != nullptr) {
      // Steps over the "\n", so that the next read starts at the first byte after it, which for a
      // FRAME line is the first sample.
      ++begin_;
      return true;
    }
  }
}

// True with `got` below `length` means that the stream ended early; the caller compares the two.
// False is kept for a failed read.
bool Y4mReader::readExactly(char* data, std::size_t length, std::size_t& got, std::string& error) {
  got = 0;
  while (got < length) {
    // What readLine fetched beyond its line comes first, or the plane would lose its opening
    // bytes.
    if (begin_ < end_) {
      const std::size_t take = std::min(length - got, end_ - begin_);
      std::memcpy(data + got, buffer_.data() + begin_, take);
      begin_ += take;
      got += take;
      continue;
    }
    if (atEnd_) return true;
    // Large reads go straight to the destination.
    const long n = source_(data + got, length - got);
    if (n < 0) {
      error = std::string("cannot read: ") + std::strerror(errno);
      return false;
    }
    if (n == 0) atEnd_ = true;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

// Checks the parameters one by one, then those that depend on each other. On false `header` may be
// partly filled and is not to be used.
bool Y4mReader::readHeader(Y4mHeader& header, std::string& error) {
  std::string line;
  bool ended = false;
  if (!readLine(line, kMaxHeaderLine, ended, error)) return false;
  // sizeof counts the closing zero, hence the 1 taken off. The magic is tested before `ended`, so
  // a short or empty input is reported as not being this format rather than as cut short.
  if (line.compare(0, sizeof kMagic - 1, kMagic) != 0) {
    error = "not a YUV4MPEG2 stream (it must begin \"YUV4MPEG2 \")";
    return false;
  }
  if (ended) {
    error = "the stream ends inside its header";
    return false;
  }
  header = Y4mHeader{};
  bool haveWidth = false;
  bool haveHeight = false;
  std::size_t at = sizeof kMagic - 1;
  // `at` may equal the line's size, where substr gives an empty token. After the last token it is
  // one past the size, which ends the loop. Doubled or trailing spaces also make empty tokens,
  // which are skipped. When a parameter other than X is repeated, the last one counts.
  while (at <= line.size()) {
    std::size_t space = line.find(' ', at);
    if (space == std::string::npos) space = line.size();
    const std::string token = line.substr(at, space - at);
    at = space + 1;
    if (token.empty()) continue;
    const std::string value = token.substr(1);
    int64_t n = 0;
    switch (token[0]) {
      case 'W':
      case 'H':
        if (!number(value, n) || n == 0 || n > kMaxPictureSide) {
          error = std::string("the ") + (token[0] == 'W' ? "width" : "height") + " '" +
                  shown(value) + "' is not 1.." + std::to_string(kMaxPictureSide);
          return false;
        }
        (token[0] == 'W' ? header.width : header.height) = static_cast<int>(n);
        (token[0] == 'W' ? haveWidth : haveHeight) = true;
        break;
      case 'F':
      case 'A':
        if (!ratio(value)) {
          error = std::string("the ") + (token[0] == 'F' ? "frame rate" : "sample aspect") + " '" +
                  shown(value) + "' is not N:D";
          return false;
        }
        (token[0] == 'F' ? header.rate : header.aspect) = value;
        break;
      case 'I':
        // Progressive and unknown both pass, and neither is recorded: formatY4mHeader writes "Ip"
        // for both.
        if (value != "p" && value != "?") {
          error = "interlaced video (I" + shown(value) +
                  ") is not supported: the scaler model takes progressive frames";
          return false;
        }
        break;
      case 'C': {
        // Only checks that the tag is known. The form is set after the loop, so that a header
        // without C goes through the same table.
        const TagForm* found = nullptr;
        for (const TagForm& t : kTags) {
          if (value == t.tag) found = &t;
        }
        if (found == nullptr) {
          error = "the chroma tag C" + shown(value) + " is not supported; the tags are " +
                  supportedChromaTags();
          return false;
        }
        header.tag = value;
        break;
      }
      case 'X':
        header.extensions.push_back(token);
        break;
      default:
        error = "unknown header parameter '" + shown(token) + "'";
        return false;
    }
  }
  // Both sides must be given, since Y4mHeader starts them at 0 and no frame size could be worked
  // out.
  if (!haveWidth || !haveHeight) {
    error = "the header gives no width (W) or no height (H)";
    return false;
  }
  // Each side is within its own limit by now; this tests the two together, before any plane is
  // allocated.
  if (!pictureSizeAllowed(header.width, header.height)) {
    error = "the frame size " + std::to_string(header.width) + "x" + std::to_string(header.height) +
            " is beyond the limit";
    return false;
  }
  // The default decides form, depth and placement, while header.tag stays empty to show that the
  // stream named none.
  const std::string tag = header.tag.empty() ? "420jpeg" : header.tag;
  for (const TagForm& t : kTags) {
    if (tag == t.tag) {
      header.form = t.form;
      header.depth = t.depth;
      header.placement = t.placement;
    }
  }
  return true;
}

// Reads a FRAME line and leaves the stream at the frame's first sample. frames_ counts the frames
// read whole so far, so it is also the number, from 0, of the one being started.
Y4mReader::Next Y4mReader::frameHeader(Y4mFrame* frame, std::string& error) {
  std::string line;
  bool ended = false;
  const std::string named = "frame " + std::to_string(frames_) + ": ";
  if (!readLine(line, kMaxFrameLine, ended, error)) {
    error = named + error;
    return Next::kError;
  }
  // An end with no bytes before it falls between two frames: the one place where a stream may stop
  // without an error.
  if (ended && line.empty()) return Next::kEnd;
  // Refuses "FRAMES" (a sixth character other than a space) and a last line without its "\n",
  // since no sample can follow it.
  if (line.compare(0, 5, "FRAME") != 0 || (line.size() > 5 && line[5] != ' ') || ended) {
    error = named + "the frame header is not FRAME";
    return Next::kError;
  }
  // "FRAME" and "FRAME " both give empty parameters.
  const std::string parameters = line.size() > 6 ? line.substr(6) : "";
  // A frame may say it is interlaced where the stream does not: refused as the header's
  // I is, since the model takes progressive frames.
  for (std::size_t at = 0; at < parameters.size();) {
    std::size_t space = parameters.find(' ', at);
    if (space == std::string::npos) space = parameters.size();
    const std::string token = parameters.substr(at, space - at);
    if (!token.empty() && token[0] == 'I' && token != "Ip" && token != "I?") {
      error = named + "interlaced (" + shown(token) +
              ") is not supported: the scaler model takes progressive frames";
      return Next::kError;
    }
    at = space + 1;
  }
  if (frame != nullptr) frame->parameters = parameters;
  return Next::kFrame;
}

// Reads the planes in stream order, sized from `header`. `asBytes` takes effect at 8 bits alone: a
// deeper stream still fills frame.planes, so the caller looks at the depth to know which member
// holds the samples. Passing the same `frame` again lets the planes keep their storage.
Y4mReader::Next Y4mReader::readFrame(const Y4mHeader& header, Y4mFrame& frame, std::string& error,
                                     bool asBytes) {
  const Next next = frameHeader(&frame, error);
  if (next != Next::kFrame) return next;
  const int planes = planeCount(header.form);
  if (asBytes && header.depth == 8) {
    // Bytes as they are: no sample is out of range.
    frame.bytes.resize(static_cast<std::size_t>(planes));
    for (int k = 0; k < planes; ++k) {
      Plane& p = frame.bytes[static_cast<std::size_t>(k)];
      p.width = k == 0 ? header.width : chromaWidth(header.form, header.width);
      p.height = k == 0 ? header.height : chromaHeight(header.form, header.height);
      const std::size_t count =
          static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height);
      std::size_t got = 0;
      if (!readPlane(p, count, got, error)) return Next::kError;
      if (got != count) {
        error = "the stream ends inside frame " + std::to_string(frames_) + " (plane " +
                kPlaneNames[k] + ", " + std::to_string(got) + " of " + std::to_string(count) +
                " bytes)" + oddWidthHint(header);
        return Next::kError;
      }
    }
    ++frames_;
    return Next::kFrame;
  }
  frame.planes.resize(static_cast<std::size_t>(planes));
  const std::size_t bytes = header.depth > 8 ? 2 : 1;
  // 1023 at 10 bits and 65535 at 16, where no word can be out of range.
  const uint32_t top = (uint32_t{1} << header.depth) - 1;
  for (int k = 0; k < planes; ++k) {
    Plane16& p = frame.planes[static_cast<std::size_t>(k)];
    p.width = k == 0 ? header.width : chromaWidth(header.form, header.width);
    p.height = k == 0 ? header.height : chromaHeight(header.form, header.height);
    const std::size_t count = planeSamples(p);
    const std::size_t length = count * bytes;
    std::size_t got = 0;
    if (!readPlane(p, count, bytes, got, error)) return Next::kError;
    if (got != length) {
      error = "the stream ends inside frame " + std::to_string(frames_) + " (plane " +
              kPlaneNames[k] + ", " + std::to_string(got) + " of " + std::to_string(length) +
              " bytes)" + oddWidthHint(header);
      return Next::kError;
    }
  }
  // Every sample within the depth, once the whole frame is there (a frame cut short is
  // reported as such, not by the samples its shifted bytes make).
  for (int k = 0; k < planes && bytes == 2; ++k) {
    const Plane16& p = frame.planes[static_cast<std::size_t>(k)];
    // A cheap first pass: the bits above the depth of all samples are ORed together, and only a
    // plane where some are set is searched for the sample to name. At 10 bits, 1024 leaves bit 10
    // set and 1023 leaves nothing.
    uint16_t over = 0;
    for (const uint16_t v : p.samples) over |= static_cast<uint16_t>(v & ~top);
    if (over == 0) continue;
    for (std::size_t i = 0; i < p.samples.size(); ++i) {
      if (p.samples[i] > top) {
        const std::size_t w = static_cast<std::size_t>(p.width);
        // Samples lie row by row, so the remainder is the column and the quotient the row: index
        // 5000 at width 1920 is (1160, 2).
        error = "frame " + std::to_string(frames_) + ", plane " + kPlaneNames[k] + ", sample (" +
                std::to_string(i % w) + ", " + std::to_string(i / w) +
                "): " + std::to_string(p.samples[i]) + " is above the largest " +
                std::to_string(header.depth) + "-bit value, " + std::to_string(top) +
                oddWidthHint(header);
        return Next::kError;
      }
    }
  }
  // Counted only when complete, so that an error in this frame still carries its own number.
  ++frames_;
  return Next::kFrame;
}

bool Y4mReader::readPlane(Plane16& p, std::size_t count, std::size_t bytes, std::size_t& got,
                          std::string& error) {
  // `got` counts bytes, not samples, to match the length that readFrame compares it with.
  got = 0;
  // Little-endian words are the samples themselves on a little-endian machine: a plane
  // that already has its size (every frame after the first) is read straight in.
  constexpr bool kWordsAsIs = std::endian::native == std::endian::little;
  if (bytes == 2 && kWordsAsIs && p.samples.size() == count) {
    return readExactly(reinterpret_cast<char*>(p.samples.data()), 2 * count, got, error);
  }
  // Otherwise in pieces through a small buffer, the samples appended as they come to a
  // plane whose room is reserved but not touched: a stream that claims a large frame
  // and ends early costs only the memory its bytes filled.
  const bool fresh = p.samples.size() != count;
  // A plane that already has its size is overwritten in place below, as with 8-bit samples from
  // the second frame on.
  if (fresh) {
    p.samples.clear();
    p.samples.reserve(count);
  }
  piece_.resize(kReadPiece);
  for (std::size_t done = 0; done < count;) {
    // 65536 samples at one byte each or 32768 at two, so a piece never splits a sample.
    const std::size_t n = std::min(count - done, kReadPiece / bytes);
    std::size_t in = 0;
    if (!readExactly(piece_.data(), n * bytes, in, error)) return false;
    got += in;
    // An end in mid-sample leaves an odd byte that counts in `got` but makes no sample: 7 bytes
    // give 3 words.
    const std::size_t whole = in / bytes;
    const auto* raw = reinterpret_cast<const unsigned char*>(piece_.data());
    // Within the reserved room: the piece's pages are touched now, as its bytes arrive.
    if (fresh) p.samples.resize(done + whole);
    uint16_t* into = p.samples.data() + done;
    if (bytes == 1) {
      for (std::size_t i = 0; i < whole; ++i) into[i] = raw[i];
    } else {
      for (std::size_t i = 0; i < whole; ++i) {
        // Low byte first, whatever the machine's own order: 0x34 0x02 becomes 0x0234, or 564.
        into[i] = static_cast<uint16_t>(raw[2 * i] | raw[2 * i + 1] << 8);
      }
    }
    done += whole;
    if (in != n * bytes) return true;  // the stream ended: the caller says where
  }
  return true;
}

bool Y4mReader::readPlane(Plane& p, std::size_t count, std::size_t& got, std::string& error) {
  got = 0;
  // From the second frame on the plane has its size and is filled directly, with no stop in
  // piece_.
  if (p.samples.size() == count)
    return readExactly(reinterpret_cast<char*>(p.samples.data()), count, got, error);
  // A first frame: its room reserved, and filled a piece at a time as its bytes arrive,
  // so that a stream that ends early costs only what it filled.
  p.samples.clear();
  p.samples.reserve(count);
  piece_.resize(kReadPiece);
  // With one byte a sample, `got` is also the number of samples stored. A 1920x1080 luma plane of
  // 2073600 bytes takes 32 pieces, the last of 41984.
  while (got < count) {
    const std::size_t n = std::min(count - got, kReadPiece);
    std::size_t in = 0;
    if (!readExactly(piece_.data(), n, in, error)) return false;
    // Only the `in` bytes just read are appended; the rest of piece_ may be left over from an
    // earlier piece.
    p.samples.insert(p.samples.end(), piece_.begin(),
                     piece_.begin() + static_cast<std::ptrdiff_t>(in));
    got += in;
    if (in != n) return true;  // the stream ended: the caller says where
  }
  return true;
}

// Goes through readFrame, so a skipped frame advances the frame number and fails on the same
// faults, a deep sample out of range included. The samples go into a local frame that is dropped
// on return.
Y4mReader::Next Y4mReader::skipFrame(const Y4mHeader& header, std::string& error) {
  Y4mFrame frame;
  return readFrame(header, frame, error, true);
}

// The depth is not checked against kTags: the caller passes 8, 10, 12 or 16 to get a tag that
// readHeader accepts. `tag420` matters for 8-bit 4:2:0 alone, where several tags differ by siting.
std::string chromaTag(ChromaForm form, int depth, const std::string& tag420) {
  const std::string suffix = depth > 8 ? std::to_string(depth) : "";
  switch (form) {
    case ChromaForm::k420:
      return depth > 8 ? "420p" + suffix : tag420;
    case ChromaForm::k422:
      return depth > 8 ? "422p" + suffix : "422";
    case ChromaForm::k444:
      return depth > 8 ? "444p" + suffix : "444";
    case ChromaForm::kMono:
      break;
  }
  // Mono tags have no "p" before the depth: "mono10", and plain "mono" at 8 bits.
  return "mono" + suffix;
}

// Form and depth reach the stream through header.tag alone, so the caller sets a tag that agrees
// with them. It must not be empty, as readHeader leaves it for a stream without C: a bare "C" is
// refused on reading. The length is not checked here against kMaxY4mHeaderLine.
std::string formatY4mHeader(const Y4mHeader& header) {
  std::string line =
      "YUV4MPEG2 W" + std::to_string(header.width) + " H" + std::to_string(header.height);
  if (header.rate) line += " F" + *header.rate;
  line += " Ip";
  if (header.aspect) line += " A" + *header.aspect;
  line += " C" + header.tag;
  for (const std::string& x : header.extensions) line += " " + x;
  return line + "\n";
}

int writeY4mFrameHeader(const std::string& parameters, const ByteSink& sink) {
  std::string head = "FRAME";
  // The space is added only when something follows, so parameters kept by frameHeader come out as
  // they came in.
  if (!parameters.empty()) head += " " + parameters;
  head += "\n";
  return sink(head.data(), head.size());
}

// `count` is in samples. Words already in the stream's byte order go to the sink in one call, with
// no copy.
int writeY4mSamples(const uint16_t* samples, std::size_t count, int depth, const ByteSink& sink) {
  if (depth > 8 && std::endian::native == std::endian::little) {
    return sink(reinterpret_cast<const char*>(samples), 2 * count);
  }
  // A megabyte or so at a time.
  const std::size_t piece = std::size_t{1} << 19;
  std::vector<char> bytes;
  for (std::size_t at = 0; at < count; at += piece) {
    const std::size_t n = std::min(piece, count - at);
    if (depth > 8) {
      bytes.resize(2 * n);
      for (std::size_t i = 0; i < n; ++i) {
        bytes[2 * i] = static_cast<char>(samples[at + i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(samples[at + i] >> 8);
      }
    } else {
      bytes.resize(n);
      // Keeps the low byte only, so at 8 bits the caller must hold samples to 255: 300 would be
      // written as 44.
      for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(samples[at + i]);
    }
    if (const int error = sink(bytes.data(), bytes.size()); error != 0) return error;
  }
  return 0;
}

int writeY4mSamples(const uint8_t* samples, std::size_t count, int depth, const ByteSink& sink) {
  if (depth == 8) return sink(reinterpret_cast<const char*>(samples), count);
  // Bytes at a depth above 8 (never made so by the programs): words, a piece at a time.
  std::vector<uint16_t> wide(samples, samples + count);
  return writeY4mSamples(wide.data(), count, depth, sink);
}

// Writes frame.planes only; the samples of a frame read as bytes go through the uint8_t overload
// instead. Each plane must hold at least width times height samples, as the count comes from its
// sides and not from the vector. An error part way leaves the frame incomplete in the sink.
int writeY4mFrame(const Y4mFrame& frame, int depth, const ByteSink& sink) {
  if (const int error = writeY4mFrameHeader(frame.parameters, sink); error != 0) return error;
  for (const Plane16& p : frame.planes) {
    if (const int error = writeY4mSamples(p.samples.data(), planeSamples(p), depth, sink);
        error != 0) {
      return error;
    }
  }
  return 0;
}

}  // namespace swlut
