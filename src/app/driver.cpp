#include "app/driver.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "app/command_line.h"
#include "coef/coef_table.h"
#include "coef/gain.h"
#include "coef/kernel_bank.h"
#include "coef/normalize.h"
#include "lut/sw_lut.h"

namespace swlut {

int runSwLut(int argc, char* argv[]) {
  RunSettings settings;
  // Each option takes effect as it is read, so a later one overrides an earlier one,
  // and any option but -f, -g and -m ends the run with the usage at once.
  for (int option; (option = getopt(argc, argv, kOptionString)) != -1;) {
    switch (option) {
      case 'f':
        settings.cutOff = toInt32(optarg);
        break;
      case 'g':
        settings.gain = clampGain(toGain(optarg));
        break;
      case 'm':
        settings.formatType = toInt32(optarg);
        break;
      default:
        printUsage();
        return 0;
    }
  }
  if (settings.cutOff < kMinCutOff || settings.cutOff > kMaxCutOff) {
    std::perror("Out of range!\n");
    return -1;
  }

  CurveTable curve;
  CoefTable coefNorm;
  CoefTable coefTb;
  CoefTable coef2Map;
  LutEntries entries;
  SwLutFileName fileName;
  selectCurve(settings.cutOff, curve);
  normalizeCurve(curve, coefNorm);
  applyGain(coefNorm, settings.cutOff, settings.gain, coefTb);
  codeTaps(coefTb, coef2Map);
  mapToSwLut(coef2Map, entries);
  const int error =
      writeSwLut(entries, settings.cutOff, settings.gain, settings.formatType, fileName);
  if (error != 0) {
    std::fprintf(stderr, "swlut: cannot write '%s': %s\n", fileName.data(), std::strerror(error));
    return 1;
  }
  return 0;
}

}  // namespace swlut
