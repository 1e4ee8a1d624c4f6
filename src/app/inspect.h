// swlut-inspect: reads SW LUT files, checks them and shows what their filters do.
#pragma once

namespace swlut {

// Returns the exit status: 0 when every file is valid, 1 when any is not (or the
// plot cannot be written), 2 for a usage error.
int runInspect(int argc, char* argv[]);

}  // namespace swlut
