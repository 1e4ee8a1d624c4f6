#include "lut/sw_lut.h"

#include <cstdio>

#include "lut/replace_file.h"

namespace swlut {

void codeTaps(const CoefTable& coefTb, CoefTable& coef2Map) {
  for (int t = 0; t < kTaps; ++t) {
    const int32_t signBit = tapSignBit(t);
    for (int p = 0; p < kPhases; ++p) {
      const int32_t weight = coefTb[coefIndex(t, p)];
      const int32_t magnitude = weight < 0 ? -weight : weight;
      coef2Map[coefIndex(t, p)] = (weight < 0 ? signBit : 0) + magnitude % signBit;
    }
  }
}

void mapToSwLut(const CoefTable& coef2Map, LutEntries& entries) {
  for (int p = 0; p < kPhases; ++p) {
    uint64_t word = 0;
    for (int t = 0; t < kTaps; ++t) {
      word |= static_cast<uint64_t>(coef2Map[coefIndex(t, p)])
              << kTapCodeShift[static_cast<std::size_t>(t)];
    }
    for (int b = 0; b < kEntryBytes; ++b) {
      entries[static_cast<std::size_t>(kEntryBytes * p + b)] =
          static_cast<uint8_t>(word >> (8 * b));
    }
  }
}

int entryCount(int32_t formatType) { return formatType == 0 ? kPhases / 2 : kPhases; }

std::size_t formatSwLut(const LutEntries& entries, int32_t formatType, SwLutText& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const int step = kPhases / entryCount(formatType);
  std::size_t n = 0;
  for (int p = 0; p < kPhases; p += step) {
    for (int b = 0; b < kEntryBytes; ++b) {
      const uint8_t byte = entries[static_cast<std::size_t>(kEntryBytes * p + b)];
      text[n++] = '0';
      text[n++] = 'x';
      text[n++] = kHex[byte >> 4];
      text[n++] = kHex[byte & 0xF];
      text[n++] = ' ';
    }
  }
  return n;
}

void formatSwLutName(int32_t cutOff, double gain, SwLutFileName& name) {
  std::snprintf(name.data(), name.size(), "fc%dG%4.2f_SWLUT.txt", cutOff, gain);
}

int writeSwLutTo(int fd, const LutEntries& entries, int32_t formatType) {
  SwLutText text;
  return writeAll(fd, text.data(), formatSwLut(entries, formatType, text));
}

int writeSwLut(const LutEntries& entries, int32_t cutOff, double gain, int32_t formatType,
               SwLutFileName& name) {
  formatSwLutName(cutOff, gain, name);
  SwLutText text;
  return replaceFile(name.data(), text.data(), formatSwLut(entries, formatType, text));
}

}  // namespace swlut
