// swlut-inspect --export: one table's entries for a hardware flow.
#pragma once

namespace swlut {

// Exports `file` as `format` to `output` (nullptr or "-": standard output). Returns
// the status: 0, 1 for a defective table or a failed write, 2 for a usage error.
int exportTable(const char* format, const char* output, const char* file);

}  // namespace swlut
