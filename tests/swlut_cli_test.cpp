// The generator's command line, end to end: the built executable run in a scratch
// directory, its status, its two output streams and the files it leaves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_program.h"

namespace swlut {
namespace {

using testing::ProgramResult;
using testing::runProgram;
using testing::ScratchDir;

const std::string kUsage =
    "Options:\n"
    "   -f <cut-off frequency>   Range: 10 ~ 105, Step= 1\n"
    "   -g <gain>                Range: 1.0~1.4\n"
    "   -m <format type>         0: 64 phase, 1: 128 phase\n";
const std::string kMaxGainMessage = "maximum gain = 1.4, set gain = 1.4\n";
const std::string kMinGainMessage = "minmum gain = 1.0, set gain = 1.0\n";
// perror appends ": ", the description of errno and a newline to its text.
const std::string kOutOfRangePrefix = "Out of range!\n: ";

ProgramResult runSwlut(const std::vector<std::string>& args, const ScratchDir& dir) {
  return runProgram(SWLUT_EXECUTABLE, args, dir.path());
}

struct Case {
  std::vector<std::string> args;
  int status;
  std::string out;
  std::string errEnd;  // the end of standard error ("" for nothing at all)
  std::string file;    // the SW LUT file the run writes, "" for none
};

std::string describe(const std::vector<std::string>& args) {
  std::string text = "swlut";
  for (const auto& a : args) {
    text += " '" + a + "'";
  }
  return text;
}

void expectRun(const Case& c) {
  SCOPED_TRACE(describe(c.args));
  ScratchDir dir;
  const ProgramResult r = runSwlut(c.args, dir);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.out, c.out);
  if (c.errEnd.empty()) {
    EXPECT_EQ(r.err, "");
  } else {
    EXPECT_TRUE(r.err.size() >= c.errEnd.size() &&
                r.err.compare(r.err.size() - c.errEnd.size(), c.errEnd.size(), c.errEnd) == 0)
        << "stderr: " << r.err;
  }
  const std::vector<std::string> expected =
      c.file.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.file};
  EXPECT_EQ(testing::filesIn(dir.path()), expected);
}

TEST(SwlutCommandLine, UsageForAnyOtherOptionAtOnce) {
  const Case cases[] = {
      {{"-d", "9"}, 0, kUsage, "", ""},
      {{"-h", "x"}, 0, kUsage, "", ""},
      {{"-i", "x"}, 0, kUsage, "", ""},
      {{"-?"}, 0, kUsage, "", ""},
      {{"-z"}, 0, kUsage, "invalid option -- 'z'\n", ""},
      {{"-h"}, 0, kUsage, "option requires an argument -- 'h'\n", ""},
      {{"-f"}, 0, kUsage, "option requires an argument -- 'f'\n", ""},
      // Options after the usage are not looked at, and nothing is run.
      {{"-f", "50", "-x", "-g", "1.5"}, 0, kUsage, "invalid option -- 'x'\n", ""},
      {{"-f", "9", "-z"}, 0, kUsage, "invalid option -- 'z'\n", ""},
      // Options before it take effect.
      {{"-g", "1.5", "-d", "1"}, 0, kMaxGainMessage + kUsage, "", ""},
  };
  for (const Case& c : cases) {
    expectRun(c);
  }
}

TEST(SwlutCommandLine, CutOffOutOfRangeFailsWithoutAFile) {
  const Case cases[] = {
      {{"-f", "9"}, 255, "", "", ""},
      {{"-f", "106"}, 255, "", "", ""},
      {{"-f", "0"}, 255, "", "", ""},
      {{"-f", "-60"}, 255, "", "", ""},
      {{"-f", "abc"}, 255, "", "", ""},
      {{"-f", "50", "-f", "200"}, 255, "", "", ""},
      // Beyond the 32-bit range the cut-off saturates rather than wrapping to 60.
      {{"-f", "4294967356"}, 255, "", "", ""},
      {{"-f", "-4294967236"}, 255, "", "", ""},
      {{"-g", "1.5", "-f", "9"}, 255, kMaxGainMessage, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(describe(c.args));
    ScratchDir dir;
    const ProgramResult r = runSwlut(c.args, dir);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err.rfind(kOutOfRangePrefix, 0), 0u) << "stderr: " << r.err;
    EXPECT_EQ(r.err.back(), '\n');
    EXPECT_TRUE(testing::filesIn(dir.path()).empty());
  }
}

TEST(SwlutCommandLine, AcceptedRunsAndGainClamping) {
  const Case cases[] = {
      {{}, 0, "", "", ""},
      {{"-f", "10"}, 0, "", "", ""},
      {{"-f", "105"}, 0, "", "", ""},
      {{"-f", "200", "-f", "50"}, 0, "", "", ""},
      {{"-f", " +62xyz"}, 0, "", "", ""},
      {{"-g", "1.5"}, 0, kMaxGainMessage, "", ""},
      {{"-g", "inf"}, 0, kMaxGainMessage, "", ""},
      {{"-g", "0.5"}, 0, kMinGainMessage, "", ""},
      {{"-g", "abc"}, 0, kMinGainMessage, "", ""},
      {{"-g", "nan"}, 0, kMinGainMessage, "", ""},
      {{"-g", "-nan"}, 0, kMinGainMessage, "", ""},
      {{"-g", "1.4"}, 0, "", "", ""},
      {{"-g", "1.0"}, 0, "", "", ""},
      {{"-g", "1.5", "-g", "0.5"}, 0, kMaxGainMessage + kMinGainMessage, "", ""},
      {{"-m", "7"}, 0, "", "", ""},
      {{"-m", "x"}, 0, "", "", ""},
  };
  for (const Case& c : cases) {
    expectRun(c);
  }
}

}  // namespace
}  // namespace swlut
