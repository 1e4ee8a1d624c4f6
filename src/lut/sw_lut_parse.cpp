#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "lut/sw_lut.h"

namespace swlut {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string describe(std::string_view text, std::size_t at) {
  if (at >= text.size()) return "the end of the file";
  const auto c = static_cast<unsigned char>(text[at]);
  char out[16];
  if (c == '\n') return "a line break";
  if (c == '\r') return "a carriage return";
  if (c >= 0x20 && c < 0x7F) {
    std::snprintf(out, sizeof out, "'%c'", c);
  } else {
    std::snprintf(out, sizeof out, "byte 0x%02X", c);
  }
  return out;
}

// Each byte of an entry is a 5-character token "0xHH ".
constexpr std::size_t kTokenBytes = kEntryTextBytes / kEntryBytes;

bool fail(std::size_t at, std::string what, SwLutDefect& defect) {
  defect.entry = static_cast<int>(at / kEntryTextBytes);
  defect.byte = static_cast<int>(at % kEntryTextBytes / kTokenBytes);
  defect.what = std::move(what);
  return false;
}

// Reads the token "0xHH " at `at`.
bool readByte(std::string_view text, std::size_t at, uint8_t& byte, SwLutDefect& defect) {
  if (text[at] == '\n' || text[at] == '\r') {
    return fail(at, describe(text, at) + ", where the file is one line with none", defect);
  }
  if (text[at] != '0' || at + 1 >= text.size() || text[at + 1] != 'x') {
    const std::size_t bad = text[at] != '0' ? at : at + 1;
    return fail(at, "expected \"0x\", found " + describe(text, bad), defect);
  }
  int value = 0;
  for (std::size_t d = at + 2; d < at + 4; ++d) {
    const int digit = d < text.size() ? hexValue(text[d]) : -1;
    if (digit < 0) {
      if (d < text.size() && text[d] >= 'a' && text[d] <= 'f') {
        return fail(at, "lower-case hex digit " + describe(text, d), defect);
      }
      return fail(at, "expected two upper-case hex digits, found " + describe(text, d), defect);
    }
    value = value * 16 + digit;
  }
  if (at + 4 >= text.size()) return fail(at, "missing the space after the byte", defect);
  if (text[at + 4] != ' ') {
    return fail(at, "expected a space after the byte, found " + describe(text, at + 4), defect);
  }
  byte = static_cast<uint8_t>(value);
  return true;
}

// Every bit of the 40-bit word belongs to a field, so the one pattern no weight codes
// to is a negative zero: a sign bit over a zero magnitude. A tap's field is complete
// once the byte holding its sign is read, so it is checked right there and the
// first defect in file order is the one reported. `entry` holds bytes 0..byte.
bool checkSignByte(const uint8_t* entry, int byte, std::size_t at, SwLutDefect& defect) {
  uint64_t word = 0;
  for (int b = byte; b >= 0; --b) word = word << 8 | entry[b];
  for (int t = 0; t < kTaps; ++t) {
    if (tapSignByte(t) != byte) continue;
    const uint64_t fieldMask = (uint64_t{1} << tapField(t).bits) - 1;
    if ((word >> tapField(t).shift & fieldMask) == static_cast<uint64_t>(tapSignBit(t))) {
      return fail(at,
                  "tap " + std::to_string(t) + " is a negative zero (sign bit set, magnitude 0)",
                  defect);
    }
  }
  return true;
}

}  // namespace

bool parseSwLut(std::string_view text, SwLutContents& contents, SwLutDefect& defect) {
  std::array<uint8_t, kPhases * kEntryBytes> bytes{};
  std::size_t count = 0;  // bytes read
  std::size_t at = 0;
  for (; at < text.size(); at += kTokenBytes) {
    if (count == bytes.size()) {
      return fail(at, "text after the last entry: " + describe(text, at), defect);
    }
    if (!readByte(text, at, bytes[count], defect)) return false;
    const std::size_t entryStart = count - count % kEntryBytes;
    if (!checkSignByte(&bytes[entryStart], static_cast<int>(count % kEntryBytes), at, defect)) {
      return false;
    }
    ++count;
  }
  const std::size_t entries = count / kEntryBytes;
  if (count % kEntryBytes != 0) return fail(at, "the file ends inside the entry", defect);
  if (entries != kPhases && entries != kPhases / 2) {
    return fail(
        at,
        "the file ends after " + std::to_string(entries) + " entries; a SW LUT file has 64 or 128",
        defect);
  }
  contents.phases = entries == kPhases ? PhaseCount::k128 : PhaseCount::k64;
  contents.entries.fill(0);
  const int step = phaseStep(contents.phases);
  for (std::size_t e = 0; e < entries; ++e) {
    std::memcpy(&contents.entries[e * static_cast<std::size_t>(step) * kEntryBytes],
                &bytes[e * kEntryBytes], kEntryBytes);
  }
  return true;
}

std::string describeDefect(const SwLutDefect& defect) {
  return "entry " + std::to_string(defect.entry) + " (byte " + std::to_string(defect.byte) +
         "): " + defect.what;
}

}  // namespace swlut
