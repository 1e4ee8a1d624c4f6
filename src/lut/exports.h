// A table's entries in the formats of hardware flows: a C header, a Xilinx-style COE
// file, an Intel-style MIF, Verilog $readmemh words and raw bytes. Address k holds
// entry k of the SW LUT file (phase k, or phase 2k in a 64-phase file). Pure text:
// the programs write it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lut/sw_lut.h"

namespace swlut {

enum class ExportFormat { kC, kCoe, kMif, kMemh, kBin };

std::optional<ExportFormat> exportFormatNamed(std::string_view name);
inline constexpr const char* kExportFormatNames = "c, coe, mif, memh, bin";

// What the provenance comment says about the table.
struct ExportSource {
  std::string fileName;     // as given ("-" for standard input); escaped where it is written
  bool nameStates = false;  // the name is one swlut writes: cut-off and gain follow
  int32_t cutOff = 0;
  double gain = 0;
  std::string program;  // "swlut-inspect 1.0.0"
  // The entries are exactly what swlut writes for that cut-off and gain, in this
  // format: the name alone then tells the table from every other.
  bool madeAsNamed = false;
};

// The 40-bit words of the entries the file holds, in file order.
std::vector<uint64_t> exportWords(const SwLutContents& contents);

// The export's bytes. The same table always gives the same bytes (no timestamps).
std::string exportTable(const SwLutContents& contents, const ExportSource& source,
                        ExportFormat format);

// Reads an export back into its words, as a check of what was written; false when the
// text does not parse as that format.
bool parseExport(std::string_view text, ExportFormat format, std::vector<uint64_t>& words);

// The name of the table's C symbols and (upper-cased) include guard. A table that is
// exactly what swlut writes under its name gets "swlut_fc62_g125_128". Any other gets
// "swlut_", its base name made an identifier ("stdin" for standard input), the entry
// count and a short hash of its entries, since base names such as "a.txt" and "a-txt"
// make the same identifier and a file named like swlut's may hold other bytes. No
// symbol holds "__" (reserved in C++). The same entries under the same name always
// give the same symbol.
std::string exportSymbol(const ExportSource& source, const SwLutContents& contents);

}  // namespace swlut
