/*
 * Turns a parsed SW LUT into one of five export formats and reads such output back. Both
 * directions meet in the same 40-bit words, one per entry in file order, so a table can be
 * exported, parsed and compared. The text formats open with comment lines on the table's origin,
 * and their parsers strip comments before looking for data. Writers and parsers share exact
 * spellings, so a change to one side usually needs the same change on the other.
 */
#include "lut/exports.h"

#include <array>
#include <cstdio>

namespace swlut {

namespace {

constexpr int kWordDigits = kEntryBits / 4;  // 10 hex digits

// The buffer holds 127 characters and the terminating zero; snprintf cuts off what goes beyond
// that.
std::string printed(const char* format, auto... args) {
  char text[128];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

std::string hexWord(uint64_t word) {
  return printed("%0*llX", kWordDigits, static_cast<unsigned long long>(word));
}

// A file name inside a comment: every byte that is not printable ASCII (line breaks,
// control bytes, anything of UTF-8 or not), the backslash and the characters in
// `special`, which could end or bend that format's comment, become \xHH.
std::string escapedName(std::string_view name, std::string_view special) {
  std::string out;
  for (const char c : name) {
    // Unsigned, so that a byte of 0xE9 prints as E9; a negative char would be widened and print as
    // FFFFFFE9.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F || c == '\\' || special.find(c) != std::string_view::npos) {
      out += printed("\\x%02X", byte);
    } else {
      out += c;
    }
  }
  return out;
}

// The weights of every entry, decoded, in file order.
std::vector<std::array<int32_t, kTaps>> entryWeights(const SwLutContents& contents) {
  // Decodes the whole table, then picks out the phases the file holds. exportWords walks the
  // phases by the same step, so element k here belongs to word k there.
  CoefTable coef2Map;
  CoefTable coefTb;
  unmapSwLut(contents.entries, coef2Map);
  decodeTaps(coef2Map, coefTb);
  std::vector<std::array<int32_t, kTaps>> weights;
  for (int p = 0; p < kPhases; p += phaseStep(contents.phases)) {
    weights.push_back({coefTb[coefIndex(0, p)], coefTb[coefIndex(1, p)], coefTb[coefIndex(2, p)],
                       coefTb[coefIndex(3, p)]});
  }
  return weights;
}

// The provenance lines, each behind `lead`.
std::string provenance(const SwLutContents& contents, const ExportSource& source, const char* lead,
                       std::string_view special) {
  const auto weights = entryWeights(contents);
  std::string text = std::string(lead) + "Made by " + source.program + " from \"" +
                     escapedName(source.fileName, special) + "\"\n";
  text += lead;
  // The table does not hold the cut-off and gain, so they are printed only when the file's name
  // gives them. The line started by `lead` goes on with the phase count either way.
  if (source.nameStates) {
    text += printed("cut-off %d, gain %.2f (as the file's name states them), ", source.cutOff,
                    source.gain);
  }
  text += printed("%d phases (%s); address k holds entry k, %s\n", entryCount(contents.phases),
                  contents.phases == PhaseCount::k128 ? "0..127" : "0, 2, ..., 126",
                  contents.phases == PhaseCount::k128 ? "phase k" : "phase 2k");
  // The fields are 9, 11, 11 and 9 bits wide, which makes up the 40.
  text += std::string(lead) +
          "40-bit words: tap 3 in bits 0..8, tap 2 in 9..19, tap 1 in 20..30, "
          "tap 0 in 31..39, sign-magnitude\n";
  text += std::string(lead) + "weights (1/256)";
  for (int t = 0; t < kTaps; ++t) {
    // Starting from the opposite extremes lets the first entry set both ends of the range.
    int32_t low = INT32_MAX;
    int32_t high = INT32_MIN;
    for (const auto& w : weights) {
      low = std::min(low, w[static_cast<std::size_t>(t)]);
      high = std::max(high, w[static_cast<std::size_t>(t)]);
    }
    text += printed("  tap %d: %d..%d", t, low, high);
  }
  return text + "\n";
}

std::string weightsText(const std::array<int32_t, kTaps>& w) {
  return printed("%d %d %d %d", w[0], w[1], w[2], w[3]);
}

std::string cHeader(const SwLutContents& contents, const ExportSource& source) {
  const std::string name = exportSymbol(source, contents);
  std::string upper;
  // Shifts only a..z, without toupper, so the include guard does not depend on the locale.
  for (const char c : name) upper += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  const std::vector<uint64_t> words = exportWords(contents);
  const auto weights = entryWeights(contents);
  const int step = phaseStep(contents.phases);
  // // comments: no "*/" can end them; '?' is escaped against trigraphs.
  std::string text = provenance(contents, source, "// ", "?");
  text += "#ifndef " + upper + "_H\n#define " + upper + "_H\n\n#include <stdint.h>\n\n";
  // The tables are static, so a C file that uses just one of them could draw a warning for the
  // other; the attribute prevents that. The outer #ifndef lets several exported headers be
  // included together.
  text +=
      "#ifndef SWLUT_TABLE_UNUSED\n#if defined(__GNUC__)\n"
      "#define SWLUT_TABLE_UNUSED __attribute__((unused))\n#else\n"
      "#define SWLUT_TABLE_UNUSED\n#endif\n#endif\n\n";
  text += printed("#define %s_PHASES %d\n\n", upper.c_str(), entryCount(contents.phases));
  text += "// The 40-bit word of each entry.\nstatic const uint64_t " + name + "_words[" +
          std::to_string(words.size()) + "] SWLUT_TABLE_UNUSED = {\n";
  for (std::size_t k = 0; k < words.size(); ++k) {
    // parseC searches for exactly this spelling, UINT64_C(0x followed by ten digits, so the two
    // have to change together.
    text += "    UINT64_C(0x" + hexWord(words[k]) + "),  // phase " +
            std::to_string(static_cast<int>(k) * step) + ": " + weightsText(weights[k]) + "\n";
  }
  text +=
      "};\n\n// The 5 bytes of each entry, least significant first, as the SW LUT file "
      "spells them.\nstatic const uint8_t " +
      name + "_bytes[" + std::to_string(words.size() * kEntryBytes) + "] SWLUT_TABLE_UNUSED = {\n";
  for (std::size_t k = 0; k < words.size(); ++k) {
    text += "   ";
    // Takes the bytes from the low end: the word 0x123456789A gives 0x9A, 0x78, 0x56, 0x34, 0x12.
    for (int b = 0; b < kEntryBytes; ++b)
      text += printed(" 0x%02X,", static_cast<unsigned>(words[k] >> (8 * b) & 0xFF));
    text += "\n";
  }
  return text + "};\n\n#endif  // " + upper + "_H\n";
}

std::string coeFile(const SwLutContents& contents, const ExportSource& source) {
  const std::vector<uint64_t> words = exportWords(contents);
  // No extra characters need escaping: the comment ends only at a line break, and escapedName
  // already turns those into hex.
  std::string text = provenance(contents, source, "; ", "");
  text += "memory_initialization_radix=16;\nmemory_initialization_vector=\n";
  for (std::size_t k = 0; k < words.size(); ++k) {
    // Commas separate the words, and the semicolon after the last one closes the vector.
    text += hexWord(words[k]) + (k + 1 < words.size() ? ",\n" : ";\n");
  }
  return text;
}

std::string mifFile(const SwLutContents& contents, const ExportSource& source) {
  const std::vector<uint64_t> words = exportWords(contents);
  // -- comments end at the line; '%' would open a block comment.
  std::string text = provenance(contents, source, "-- ", "%");
  text += printed("WIDTH=%d;\nDEPTH=%zu;\nADDRESS_RADIX=UNS;\nDATA_RADIX=HEX;\n\nCONTENT BEGIN\n",
                  kEntryBits, words.size());
  for (std::size_t k = 0; k < words.size(); ++k) {
    // The address is the entry's number, not its phase: a 64-phase table has rows 0..63. parseMif
    // insists on this order.
    text += printed("    %zu : ", k) + hexWord(words[k]) + ";\n";
  }
  return text + "END;\n";
}

std::string memhFile(const SwLutContents& contents, const ExportSource& source) {
  const std::vector<uint64_t> words = exportWords(contents);
  const auto weights = entryWeights(contents);
  std::string text = provenance(contents, source, "// ", "");
  for (std::size_t k = 0; k < words.size(); ++k) {
    // The word comes first and all the rest is a comment, so each line carries one value.
    text += hexWord(words[k]) + "  // " + std::to_string(k) + ": phase " +
            std::to_string(static_cast<int>(k) * phaseStep(contents.phases)) + ", " +
            weightsText(weights[k]) + "\n";
  }
  return text;
}

std::string binFile(const SwLutContents& contents) {
  std::string bytes;
  // Copies the stored bytes as they are, low byte first. `entries` keeps a slot for every phase,
  // so with 64 phases every second slot is passed over and the result is 320 bytes, against 640
  // for 128 phases.
  for (int p = 0; p < kPhases; p += phaseStep(contents.phases)) {
    bytes.append(
        reinterpret_cast<const char*>(&contents.entries[static_cast<std::size_t>(kEntryBytes * p)]),
        kEntryBytes);
  }
  return bytes;
}

// ---- reading back ---------------------------------------------------------------------

bool hexDigit(char c, uint64_t& v) {
  // A digit moves `v` up four bits and fills the low ones; anything else leaves `v` alone, so a
  // caller can loop up to the first other character.
  if (c >= '0' && c <= '9') {
    v = v << 4 | static_cast<uint64_t>(c - '0');
  } else if (c >= 'A' && c <= 'F') {
    v = v << 4 | static_cast<uint64_t>(c - 'A' + 10);
  } else if (c >= 'a' && c <= 'f') {
    v = v << 4 | static_cast<uint64_t>(c - 'a' + 10);
  } else {
    return false;
  }
  return true;
}

// The text with every comment from `lead` to the end of its line removed.
std::string withoutComments(std::string_view text, std::string_view lead) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    // The newline itself stays in the output, so that digits on neighbouring lines cannot run
    // together.
    if (text.substr(i, lead.size()) == lead) {
      while (i < text.size() && text[i] != '\n') ++i;
    } else {
      out += text[i++];
    }
  }
  return out;
}

// Every run of hex digits in `text` of exactly kWordDigits, in order; false for a run
// of any other length.
bool hexWords(std::string_view text, std::vector<uint64_t>& words) {
  // The letters a to f count as digits wherever they stand, so the caller has to cut off headers
  // first: the "ad" in "radix" is a run of 2 and would fail the text. In a run of more than 16
  // digits the top bits drop out of `v`, but its length fails it anyway.
  for (std::size_t i = 0; i < text.size();) {
    uint64_t v = 0;
    std::size_t n = 0;
    while (i + n < text.size() && hexDigit(text[i + n], v)) ++n;
    if (n == 0) {
      ++i;
      continue;
    }
    if (n != kWordDigits) return false;
    words.push_back(v);
    i += n;
  }
  return true;
}

bool parseC(std::string_view text, std::vector<uint64_t>& words) {
  const std::string code = withoutComments(text, "//");
  std::vector<uint64_t> bytes;
  for (std::size_t at = code.find("UINT64_C(0x"); at != std::string::npos;
       at = code.find("UINT64_C(0x", at + 1)) {
    // The prefix is 11 characters long, so the digits start at `at` + 11. At the end of the text,
    // indexing a std::string at its size gives a zero character, which stops the loop.
    uint64_t v = 0;
    std::size_t n = 0;
    while (hexDigit(code[at + 11 + n], v)) ++n;
    if (n != kWordDigits) return false;
    words.push_back(v);
  }
  const std::size_t start = code.find("_bytes[");
  if (start == std::string::npos) return false;
  // Starts at the opening brace, past the array's length. If there is no brace, the search
  // position is npos and nothing is found.
  for (std::size_t at = code.find("0x", code.find('{', start)); at != std::string::npos;
       at = code.find("0x", at + 1)) {
    uint64_t v = 0;
    // The second digit is looked at only if the first is there, so the index never goes beyond the
    // string's size.
    if (!hexDigit(code[at + 2], v) || !hexDigit(code[at + 3], v)) return false;
    bytes.push_back(v);
  }
  // The two arrays must describe the same table: five bytes for each word, and joined from the
  // high byte down they must give that word.
  if (bytes.size() != words.size() * kEntryBytes) return false;
  for (std::size_t k = 0; k < words.size(); ++k) {
    uint64_t fromBytes = 0;
    for (int b = kEntryBytes - 1; b >= 0; --b)
      fromBytes = fromBytes << 8 | bytes[k * kEntryBytes + static_cast<std::size_t>(b)];
    if (fromBytes != words[k]) return false;
  }
  return true;
}

bool parseCoe(std::string_view text, std::vector<uint64_t>& words) {
  const std::string code = withoutComments(text, ";");  // drops the ; that end lines too
  const std::string key = "memory_initialization_vector=";
  const std::size_t at = code.find(key);
  // The radix must be 16 because hexWords reads the digits as hex. Only the text after the key is
  // scanned, as letters in the statements before it would count as digits.
  return code.find("memory_initialization_radix=16") != std::string::npos &&
         at != std::string::npos && hexWords(std::string_view(code).substr(at + key.size()), words);
}

bool parseMif(std::string_view text, std::vector<uint64_t>& words) {
  const std::string code = withoutComments(text, "--");
  const std::size_t begin = code.find("CONTENT BEGIN");
  // If `begin` is npos, this search starts past the end and gives npos too, so both can be checked
  // afterwards.
  const std::size_t end = code.find("END;", begin);
  if (begin == std::string::npos || end == std::string::npos) return false;
  // 13 is the length of "CONTENT BEGIN".
  const std::string_view body = std::string_view(code).substr(begin + 13, end - begin - 13);
  for (std::size_t line = 0; line < body.size();) {
    // On a last line without a newline, find gives npos and min turns it into the end of the body;
    // `next` + 1 then ends the loop.
    const std::size_t next = std::min(body.find('\n', line), body.size());
    const std::string_view row = body.substr(line, next - line);
    const std::size_t colon = row.find(':');
    // Lines without a colon are passed over; a row with one must hold exactly one ten-digit word
    // after it.
    if (colon != std::string_view::npos) {
      std::vector<uint64_t> one;
      if (!hexWords(row.substr(colon + 1), one) || one.size() != 1) return false;
      std::size_t address = 0;
      bool digits = false;
      for (const char c : row.substr(0, colon)) {
        if (c >= '0' && c <= '9') {
          address = address * 10 + static_cast<std::size_t>(c - '0');
          digits = true;
        } else if (c != ' ' && c != '\t') {
          return false;
        }
      }
      // Addresses must run 0, 1, 2 and so on without gap or repeat, because the position in
      // `words` is the only address kept.
      if (!digits || address != words.size()) return false;
      words.push_back(one[0]);
    }
    line = next + 1;
  }
  return true;
}

}  // namespace

std::optional<ExportFormat> exportFormatNamed(std::string_view name) {
  if (name == "c") return ExportFormat::kC;
  if (name == "coe") return ExportFormat::kCoe;
  if (name == "mif") return ExportFormat::kMif;
  if (name == "memh") return ExportFormat::kMemh;
  if (name == "bin") return ExportFormat::kBin;
  return std::nullopt;
}

std::vector<uint64_t> exportWords(const SwLutContents& contents) {
  std::vector<uint64_t> words;
  for (int p = 0; p < kPhases; p += phaseStep(contents.phases)) {
    uint64_t word = 0;
    // Goes from the last byte to the first, so that the first ends up in the low 8 bits: 9A 78 56
    // 34 12 becomes 0x123456789A.
    for (int b = kEntryBytes - 1; b >= 0; --b) {
      word = word << 8 | contents.entries[static_cast<std::size_t>(kEntryBytes * p + b)];
    }
    words.push_back(word);
  }
  return words;
}

std::string exportSymbol(const ExportSource& source, const SwLutContents& contents) {
  const int count = entryCount(contents.phases);
  // The short name needs both flags; otherwise the symbol is built from the file's name and a hash
  // of the entries.
  if (source.nameStates && source.madeAsNamed) {
    SwLutFileName name;
    formatSwLutName(source.cutOff, source.gain, name);
    // Takes the four characters after the G, then drops the point: fc60G1.00_SWLUT.txt with 64
    // phases gives swlut_fc60_g100_64.
    const std::string gain =
        std::string(name.data()).substr(std::string(name.data()).find('G') + 1, 4);
    return printed("swlut_fc%d_g%c%c%c_%d", source.cutOff, gain[0], gain[2], gain[3], count);
  }
  const std::size_t slash = source.fileName.rfind('/');
  const std::string base = source.fileName == "-"       ? std::string("stdin")
                           : slash == std::string::npos ? source.fileName
                                                        : source.fileName.substr(slash + 1);
  // The prefix also keeps the symbol from starting with a digit, and makes back() valid from the
  // first character on.
  std::string symbol = "swlut_";
  for (const char c : base) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    const char mapped = keep ? c : c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : '_';
    // A run of other characters shrinks to one underscore: "My LUT (2).txt" gives
    // swlut_my_lut_2_txt.
    if (mapped != '_' || symbol.back() != '_') symbol += mapped;  // never "__"
  }
  if (symbol.back() != '_') symbol += '_';
  // FNV-1a (32 bits) over the bytes of the entries the file holds.
  uint32_t hash = 0x811C9DC5u;
  // Helps tell apart tables whose file names map to the same symbol, such as a-b and a_b. The
  // product is meant to wrap at 32 bits.
  for (int p = 0; p < kPhases; p += phaseStep(contents.phases)) {
    for (int b = 0; b < kEntryBytes; ++b) {
      hash = (hash ^ contents.entries[static_cast<std::size_t>(kEntryBytes * p + b)]) * 0x01000193u;
    }
  }
  return symbol + printed("%d_%08x", count, static_cast<unsigned>(hash));
}

std::string exportTable(const SwLutContents& contents, const ExportSource& source,
                        ExportFormat format) {
  switch (format) {
    case ExportFormat::kC:
      return cHeader(contents, source);
    case ExportFormat::kCoe:
      return coeFile(contents, source);
    case ExportFormat::kMif:
      return mifFile(contents, source);
    case ExportFormat::kMemh:
      return memhFile(contents, source);
    case ExportFormat::kBin:
      break;
  }
  return binFile(contents);
}

// On failure `words` may hold the part read before the error. Success does not vouch for the
// number of words: an empty binary input gives true and none, so the caller has to check the
// count.
bool parseExport(std::string_view text, ExportFormat format, std::vector<uint64_t>& words) {
  words.clear();
  switch (format) {
    case ExportFormat::kC:
      return parseC(text, words);
    case ExportFormat::kCoe:
      return parseCoe(text, words);
    case ExportFormat::kMif:
      return parseMif(text, words);
    case ExportFormat::kMemh:
      return hexWords(withoutComments(text, "//"), words);
    case ExportFormat::kBin:
      break;
  }
  if (text.size() % kEntryBytes != 0) return false;
  for (std::size_t k = 0; k < text.size(); k += kEntryBytes) {
    // Each byte goes through unsigned char, since a negative char would set all the higher bits of
    // the word.
    uint64_t word = 0;
    for (int b = kEntryBytes - 1; b >= 0; --b)
      word = word << 8 | static_cast<unsigned char>(text[k + static_cast<std::size_t>(b)]);
    words.push_back(word);
  }
  return true;
}

}  // namespace swlut
