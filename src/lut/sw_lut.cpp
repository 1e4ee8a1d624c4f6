/*
 * Turns tap weights into the text of a SW LUT file in three steps: codeTaps makes codes,
 * mapToSwLut packs them into 5-byte entries, and formatSwLut spells the bytes out. unmapSwLut and
 * decodeTaps undo the first two. The functions keep no state, and both directions take the field
 * layout from tapField, so a layout change reaches them together.
 */
#include "lut/sw_lut.h"

#include <cstdio>
#include <string>

namespace swlut {

void codeTaps(const CoefTable& coefTb, CoefTable& coef2Map) {
  for (int t = 0; t < kTaps; ++t) {
    const int32_t signBit = tapSignBit(t);
    for (int p = 0; p < kPhases; ++p) {
      const int32_t weight = coefTb[coefIndex(t, p)];
      const int32_t magnitude = weight < 0 ? -weight : weight;
      // On tap 0 the sign bit is 256, so -3 codes as 256 + 3 = 259. The modulo keeps a wide
      // magnitude out of the sign bit.
      coef2Map[coefIndex(t, p)] = (weight < 0 ? signBit : 0) + magnitude % signBit;
    }
  }
}

void mapToSwLut(const CoefTable& coef2Map, LutEntries& entries) {
  for (int p = 0; p < kPhases; ++p) {
    uint64_t word = 0;
    for (int t = 0; t < kTaps; ++t) {
      // Widening comes before the shift, since tap 0 moves up 31 bits. A plain OR is enough only
      // while each code fits its field, as those from codeTaps do.
      word |= static_cast<uint64_t>(coef2Map[coefIndex(t, p)]) << tapField(t).shift;
    }
    for (int b = 0; b < kEntryBytes; ++b) {
      entries[static_cast<std::size_t>(kEntryBytes * p + b)] =
          static_cast<uint8_t>(word >> (8 * b));
    }
  }
}

void unmapSwLut(const LutEntries& entries, CoefTable& coef2Map) {
  for (int p = 0; p < kPhases; ++p) {
    uint64_t word = 0;
    // Byte 0 is the least significant, so the word is built from byte 4 down.
    for (int b = kEntryBytes - 1; b >= 0; --b) {
      word = word << 8 | entries[static_cast<std::size_t>(kEntryBytes * p + b)];
    }
    for (int t = 0; t < kTaps; ++t) {
      const uint64_t fieldMask = (uint64_t{1} << tapField(t).bits) - 1;
      coef2Map[coefIndex(t, p)] = static_cast<int32_t>(word >> tapField(t).shift & fieldMask);
    }
  }
}

void decodeTaps(const CoefTable& coef2Map, CoefTable& coefTb) {
  for (int t = 0; t < kTaps; ++t) {
    const int32_t signBit = tapSignBit(t);
    for (int p = 0; p < kPhases; ++p) {
      const int32_t code = coef2Map[coefIndex(t, p)];
      const int32_t magnitude = code & (signBit - 1);
      // 259 on tap 0 gives magnitude 3 and weight -3.
      coefTb[coefIndex(t, p)] = (code & signBit) != 0 ? -magnitude : magnitude;
    }
  }
}

std::size_t formatSwLut(const LutEntries& entries, PhaseCount phases, SwLutText& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::size_t n = 0;
  for (int p = 0; p < kPhases; p += phaseStep(phases)) {
    for (int b = 0; b < kEntryBytes; ++b) {
      const uint8_t byte = entries[static_cast<std::size_t>(kEntryBytes * p + b)];
      text[n++] = '0';
      text[n++] = 'x';
      text[n++] = kHex[byte >> 4];
      text[n++] = kHex[byte & 0xF];
      text[n++] = ' ';
    }
  }
  // No terminator is written; the caller must go by this length.
  return n;
}

void formatSwLutName(int32_t cutOff, double gain, SwLutFileName& name) {
  std::snprintf(name.data(), name.size(), "fc%dG%4.2f_SWLUT.txt", cutOff, gain);
}

bool parseSwLutName(std::string_view path, int32_t& cutOff, double& gain) {
  const std::size_t slash = path.rfind('/');
  const std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
  int fc = 0;
  double g = 0;
  int end = 0;
  // %n is not counted in the result, and `end` stays 0 if the literal tail does not match.
  // Comparing it with the length also rejects trailing text.
  if (std::sscanf(name.c_str(), "fc%dG%lf_SWLUT.txt%n", &fc, &g, &end) != 2 ||
      static_cast<std::size_t>(end) != name.size()) {
    return false;
  }
  // Only names the writer could have formed: a cut-off and gain it accepts, and the
  // same text comes back out (which rules out nan, inf and other spellings).
  if (fc < kMinCutOff || fc > kMaxCutOff || !(g >= kMinGain && g <= kMaxGain)) return false;
  SwLutFileName formed;
  formatSwLutName(fc, g, formed);
  // "fc62G1.2_SWLUT.txt" fails here, because 1.2 is written as 1.20.
  if (name != formed.data()) return false;
  cutOff = fc;
  gain = g;
  return true;
}

}  // namespace swlut
