// One run of the generator, from the command line to the SW LUT file.
#pragma once

namespace swlut {

// Parses the options, checks the cut-off and runs the pipeline once. Returns the
// process exit status: 0 after writing the file or showing the usage, -1 for a
// cut-off outside 10..105, 1 when the SW LUT file cannot be written.
int runSwLut(int argc, char* argv[]);

}  // namespace swlut
