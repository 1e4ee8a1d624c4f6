// libFuzzer target for the SW LUT reader. Besides not crashing, a text the reader
// accepts must be exactly what the writer makes of the entries it read, and those
// entries must survive decoding and re-coding unchanged.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "swlut.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace swlut;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  SwLutContents contents;
  SwLutDefect defect;
  if (!parseSwLut(text, contents, defect)) {
    if (defect.what.empty() || defect.entry < 0 || defect.entry > kPhases || defect.byte < 0 ||
        defect.byte >= kEntryBytes) {
      std::abort();
    }
    return 0;
  }
  SwLutText written;
  const std::size_t length = formatSwLut(contents.entries, contents.phases, written);
  if (length != size || std::memcmp(written.data(), data, size) != 0) std::abort();

  CoefTable coef2Map;
  CoefTable coefTb;
  CoefTable recoded;
  LutEntries entries;
  unmapSwLut(contents.entries, coef2Map);
  decodeTaps(coef2Map, coefTb);
  codeTaps(coefTb, recoded);
  mapToSwLut(recoded, entries);
  if (entries != contents.entries) std::abort();
  return 0;
}
