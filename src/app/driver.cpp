#include "app/driver.h"

#include <cstdio>
#include <cstring>

#include "app/command_line.h"
#include "io/sw_lut_file.h"
#include "swlut.h"

namespace swlut {

int runSwLut(int argc, char* argv[]) {
  RunSettings settings;
  if (parseCommandLine(argc, argv, settings) == CommandLine::kUsage) {
    printUsage();
    return 0;
  }
  if (settings.cutOff < kMinCutOff || settings.cutOff > kMaxCutOff) {
    std::perror("Out of range!\n");
    return -1;
  }

  SwLutTables tables;
  buildSwLut(settings.cutOff, settings.gain, tables);
  SwLutFileName fileName;
  const int error =
      writeSwLut(tables.entries, settings.cutOff, settings.gain, settings.phases, fileName);
  if (error != 0) {
    std::fprintf(stderr, "swlut: cannot write '%s': %s\n", fileName.data(), std::strerror(error));
    return 1;
  }
  return 0;
}

}  // namespace swlut
