// swlut-preview: a picture scaled through a table, by the scaler model.
#pragma once

namespace swlut {

// Returns the exit status: 0 when the picture was written, 1 when an input is bad or
// the output cannot be written, 2 for a usage error.
int runPreview(int argc, char* argv[]);

}  // namespace swlut
