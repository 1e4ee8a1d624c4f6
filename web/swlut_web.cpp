// The core's boundary for the page: plain integers and pointers into the module's
// memory. A gain is given in thousandths: gainThousandths / 1000.0 is the double
// nearest the decimal, the same one swlut's -g reads from it ("-g 1.234").
#include <cstdint>
#include <cstring>
#include <string>

#include "swlut.h"

using swlut::PhaseCount;

namespace {

// The one buffer results are written to; the page reads them from here.
alignas(16) char buffer[1 << 16];

double gainOf(int thousandths) { return thousandths / 1000.0; }

PhaseCount phasesOf(int phases) { return phases == 64 ? PhaseCount::k64 : PhaseCount::k128; }

bool accepted(int cutOff, int thousandths) {
  return cutOff >= swlut::kMinCutOff && cutOff <= swlut::kMaxCutOff && thousandths >= 1000 &&
         thousandths <= 1400;
}

int copyOut(const std::string& text) {
  const std::size_t n = text.size() < sizeof buffer ? text.size() : sizeof buffer;
  std::memcpy(buffer, text.data(), n);
  return static_cast<int>(n);
}

}  // namespace

extern "C" {

// Where results are written.
__attribute__((export_name("swlut_buffer"))) char* swlutBuffer() { return buffer; }

// The SW LUT file's bytes for the options, exactly as swlut writes them; returns their
// count (1600 or 3200), or -1 for options swlut refuses.
__attribute__((export_name("swlut_file_bytes"))) int swlutFileBytes(int cutOff, int thousandths,
                                                                    int phases) {
  if (!accepted(cutOff, thousandths)) return -1;
  swlut::SwLutTables tables;
  swlut::SwLutText text;
  const std::size_t n =
      swlut::buildSwLutText(cutOff, gainOf(thousandths), phasesOf(phases), tables, text);
  std::memcpy(buffer, text.data(), n);
  return static_cast<int>(n);
}

// The file's name, "fc<cut-off>G<gain>_SWLUT.txt".
__attribute__((export_name("swlut_file_name"))) int swlutFileName(int cutOff, int thousandths) {
  swlut::SwLutFileName name;
  swlut::formatSwLutName(cutOff, gainOf(thousandths), name);
  return copyOut(name.data());
}

// swlut-inspect's summary of the table, as it prints it for a file of that name.
__attribute__((export_name("swlut_summary"))) int swlutSummary(int cutOff, int thousandths,
                                                               int phases) {
  if (!accepted(cutOff, thousandths)) return -1;
  swlut::SwLutTables tables;
  swlut::buildSwLut(cutOff, gainOf(thousandths), tables);
  swlut::DecodedSwLut decoded;
  swlut::decodeSwLut(swlut::SwLutContents{phasesOf(phases), tables.entries}, decoded);
  swlut::SwLutFileName name;
  swlut::formatSwLutName(cutOff, gainOf(thousandths), name);
  return copyOut(
      swlut::formatSummary(name.data(), swlut::summarizeTable(decoded.coefTb, decoded.phases)));
}
}
