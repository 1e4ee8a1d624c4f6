// SW LUT files on disk: the generator's last stage and the inspector's first.
#pragma once

#include <cstdint>
#include <string>

#include "lut/sw_lut.h"

namespace swlut {

// Writes the file's text to an open descriptor. Returns 0, or the errno of the
// failed write.
int writeSwLutTo(int fd, const LutEntries& entries, PhaseCount phases);

// Names the file into `name` and writes it in the current directory, replacing any
// file of that name through replaceFile: a failed run leaves no partial table and an
// existing file untouched. Returns 0, or the errno of the failed step.
int writeSwLut(const LutEntries& entries, int32_t cutOff, double gain, PhaseCount phases,
               SwLutFileName& name);

// Reads and parses the file at `path`, reading at most one byte more than the longest
// SW LUT file whatever the file holds. On failure returns false with `error` set to
// the message to print after the file's name.
bool readSwLutFile(const char* path, SwLutContents& contents, std::string& error);

// The same from an open descriptor (standard input, say), which stays open.
bool readSwLutFrom(int fd, SwLutContents& contents, std::string& error);

}  // namespace swlut
