#include "app/driver.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/command_line.h"
#include "app/long_options.h"
#include "io/replace_file.h"
#include "io/sw_lut_file.h"
#include "swlut.h"

namespace swlut {

namespace {

constexpr const char* kProgram = "swlut";

// Messages on standard output come out before a later diagnostic on standard error.
// The flush must not change errno: "Out of range!" reports it.
void flushStandardOutput() {
  const int error = errno;
  std::fflush(stdout);
  errno = error;
}

int run(int argc, char* argv[]) {
  RunSettings settings;
  if (parseCommandLine(argc, argv, settings) == CommandLine::kUsage) {
    printUsage();
    return 0;
  }
  if (settings.cutOff < kMinCutOff || settings.cutOff > kMaxCutOff) {
    flushStandardOutput();
    std::perror("Out of range!\n");
    return -1;
  }

  SwLutTables tables;
  buildSwLut(settings.cutOff, settings.gain, tables);
  SwLutFileName fileName;
  const int error =
      writeSwLut(tables.entries, settings.cutOff, settings.gain, settings.phases, fileName);
  if (error != 0) {
    flushStandardOutput();
    std::fprintf(stderr, "%s: cannot write '%s': %s\n", kProgram, fileName.data(),
                 std::strerror(error));
    return 1;
  }
  return 0;
}

}  // namespace

int runSwLut(int argc, char* argv[]) {
  ignoreFileSizeSignal();
  return finishStandardOutput(kProgram, run(argc, argv));
}

}  // namespace swlut
