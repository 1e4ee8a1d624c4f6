// Reading SW LUT files back: the exact inverse of the writer, strict about the format.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "coef/coef_table.h"
#include "lut/sw_lut.h"

namespace swlut {

// The contents of a SW LUT file: 64 or 128 entries, each placed at its phase (a
// 64-entry file holds the even phases; the odd ones stay zero).
struct SwLutContents {
  int entryCount = 0;
  LutEntries entries{};

  int phaseStep() const { return kPhases / entryCount; }
};

// Where and what the first defect of a file is: entry and byte are counted from 0.
struct SwLutDefect {
  int entry = 0;
  int byte = 0;
  std::string what;
};

// Parses the text of a SW LUT file. On a defect returns false and describes it.
bool parseSwLut(std::string_view text, SwLutContents& contents, SwLutDefect& defect);

// Reads and parses the file at `path`, reading at most one byte more than the longest
// SW LUT file whatever the file holds. On failure returns false with `error` set to
// the message to print after the file's name.
bool readSwLutFile(const char* path, SwLutContents& contents, std::string& error);

// The inverses of mapToSwLut and codeTaps.
void unmapSwLut(const LutEntries& entries, CoefTable& coef2Map);
void decodeTaps(const CoefTable& coef2Map, CoefTable& coefTb);

// Cut-off and gain as a name of the form "fc%dG%4.2f_SWLUT.txt" states them (the
// directory part ignored). Returns false for any other name.
bool parseSwLutName(std::string_view path, int32_t& cutOff, double& gain);

}  // namespace swlut
