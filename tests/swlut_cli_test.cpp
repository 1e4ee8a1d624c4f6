// The generator's command line, end to end: the built executable run in a scratch
// directory, its status, its two output streams and the files it leaves.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "run_program.h"
#include "test_tables.h"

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
      {{}, 0, "", "", "fc60G1.00_SWLUT.txt"},
      {{"-f", "10"}, 0, "", "", "fc10G1.00_SWLUT.txt"},
      {{"-f", "105"}, 0, "", "", "fc105G1.00_SWLUT.txt"},
      {{"-f", "200", "-f", "50"}, 0, "", "", "fc50G1.00_SWLUT.txt"},
      {{"-f", " +62xyz"}, 0, "", "", "fc62G1.00_SWLUT.txt"},
      {{"-g", "1.5"}, 0, kMaxGainMessage, "", "fc60G1.40_SWLUT.txt"},
      {{"-g", "inf"}, 0, kMaxGainMessage, "", "fc60G1.40_SWLUT.txt"},
      {{"-g", "0.5"}, 0, kMinGainMessage, "", "fc60G1.00_SWLUT.txt"},
      {{"-g", "abc"}, 0, kMinGainMessage, "", "fc60G1.00_SWLUT.txt"},
      {{"-g", "nan"}, 0, kMinGainMessage, "", "fc60G1.00_SWLUT.txt"},
      {{"-g", "-nan"}, 0, kMinGainMessage, "", "fc60G1.00_SWLUT.txt"},
      {{"-g", "1.4"}, 0, "", "", "fc60G1.40_SWLUT.txt"},
      {{"-g", "1.0"}, 0, "", "", "fc60G1.00_SWLUT.txt"},
      {{"-g", "1.234"}, 0, "", "", "fc60G1.23_SWLUT.txt"},
      {{"-g", "1.5", "-g", "0.5"}, 0, kMaxGainMessage + kMinGainMessage, "", "fc60G1.00_SWLUT.txt"},
      {{"-f", "105", "-g", "1.35"}, 0, "", "", "fc105G1.35_SWLUT.txt"},
  };
  for (const Case& c : cases) {
    expectRun(c);
  }
}

// The table the library's pipeline makes for a run, as the file must hold it.
using testing::pipelineText;

// The file a run writes, which must be the only file it leaves.
std::string runAndRead(const std::vector<std::string>& args, const std::string& file) {
  SCOPED_TRACE(describe(args));
  ScratchDir dir;
  const ProgramResult r = runSwlut(args, dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(testing::filesIn(dir.path()), std::vector<std::string>{file});
  return testing::readFile(dir.path() / file);
}

std::string entryAt(const std::string& text, int position) {
  return text.substr(static_cast<std::size_t>(position) * 25, 25);
}

TEST(SwlutFile, WholeChainAtCutOff60) {
  struct Row {
    int phase;
    const char* gain10;
    const char* gain14;
  };
  const Row rows[] = {
      {0, "0x36 0x2E 0x61 0x83 0x81 ", "0x06 0x19 0x22 0x01 0x8C "},
      {16, "0x2E 0x2E 0xE1 0x83 0x81 ", "0x0E 0x09 0x62 0x02 0x8E "},
      {32, "0x27 0x2A 0x71 0x84 0x81 ", "0x14 0xF3 0xA1 0x83 0x8F "},
      {48, "0x21 0x26 0xF1 0x84 0x81 ", "0x19 0xDD 0xE1 0x84 0x91 "},
      {64, "0x1A 0x20 0x81 0x05 0x81 ", "0x1F 0xC7 0x11 0x86 0x92 "},
      {80, "0x15 0x16 0x01 0x06 0x00 ", "0x22 0xAD 0x21 0x07 0x93 "},
      {96, "0x10 0x0C 0x81 0x06 0x01 ", "0x25 0x93 0x41 0x08 0x94 "},
      {112, "0x0B 0x00 0x11 0x07 0x02 ", "0x28 0x75 0x71 0x89 0x94 "},
      {127, "0x08 0xF2 0x80 0x87 0x03 ", "0x28 0x55 0x71 0x8A 0x94 "},
  };
  const std::string all10 = runAndRead({"-m", "1"}, "fc60G1.00_SWLUT.txt");
  const std::string even10 = runAndRead({}, "fc60G1.00_SWLUT.txt");
  const std::string all14 = runAndRead({"-f", "60", "-g", "1.4", "-m", "1"}, "fc60G1.40_SWLUT.txt");
  const std::string even14 = runAndRead({"-g", "1.4", "-m", "0"}, "fc60G1.40_SWLUT.txt");
  for (const Row& row : rows) {
    SCOPED_TRACE("phase " + std::to_string(row.phase));
    EXPECT_EQ(entryAt(all10, row.phase), row.gain10);
    EXPECT_EQ(entryAt(all14, row.phase), row.gain14);
    if (row.phase % 2 == 0) {
      // The 64-phase file holds phase p at position p / 2: 0, 16, ... at 0, 8, ...
      EXPECT_EQ(entryAt(even10, row.phase / 2), row.gain10);
      EXPECT_EQ(entryAt(even14, row.phase / 2), row.gain14);
    }
  }
}

// FNV-1a, 64 bits: any change of a single byte changes it.
uint64_t fnv1a(const std::string& bytes) {
  uint64_t hash = 0xCBF29CE484222325u;
  for (const char c : bytes) {
    hash = (hash ^ static_cast<uint8_t>(c)) * 0x100000001B3u;
  }
  return hash;
}

TEST(SwlutFile, GoldenFiles) {
  // Whole-file checksums of known-good tables. A change here changes what the
  // hardware is loaded with: it must be explained, never just re-recorded.
  struct Golden {
    std::vector<std::string> args;
    const char* file;
    std::size_t length;
    uint64_t fnv;
  };
  const Golden goldens[] = {
      {{}, "fc60G1.00_SWLUT.txt", 1600, 0x19A8E9DFF813DB38u},
      {{"-f", "62", "-g", "1.25", "-m", "1"}, "fc62G1.25_SWLUT.txt", 3200, 0xB85122706E646D2Fu},
      {{"-f", "105", "-g", "1.4", "-m", "1"}, "fc105G1.40_SWLUT.txt", 3200, 0xFC376253449009F1u},
      {{"-f", "10", "-m", "1"}, "fc10G1.00_SWLUT.txt", 3200, 0x1A0A65AEB10BCFC8u},
      {{"-f", "99", "-g", "1.001"}, "fc99G1.00_SWLUT.txt", 1600, 0x6D52C20F585C1CAEu},
      // The gain level table's entries for low cut-offs.
      {{"-f", "27", "-g", "1.4", "-m", "1"}, "fc27G1.40_SWLUT.txt", 3200, 0xBBB72EDBB44EDA9Eu},
      // t is the truncation of the centre pair's sum times a, not a sum of truncations.
      {{"-f", "43", "-g", "1.22", "-m", "1"}, "fc43G1.22_SWLUT.txt", 3200, 0xE91F200E5BB61BEFu},
      // A stored kernel value that only the bank's regeneration check guards otherwise.
      {{"-f", "85", "-m", "1"}, "fc85G1.00_SWLUT.txt", 3200, 0xAA05B45D8F0E531Du},
  };
  for (const Golden& g : goldens) {
    const std::string text = runAndRead(g.args, g.file);
    EXPECT_EQ(text.size(), g.length) << g.file;
    EXPECT_EQ(fnv1a(text), g.fnv) << g.file;
  }
}

TEST(SwlutFile, FormatTypesAndFullPrecisionGain) {
  struct Case {
    std::vector<std::string> args;
    const char* file;
    int32_t cutOff;
    double gain;
    int32_t formatType;
  };
  const Case cases[] = {
      {{"-m", "0"}, "fc60G1.00_SWLUT.txt", 60, 1.0, 0},
      {{"-m", "1"}, "fc60G1.00_SWLUT.txt", 60, 1.0, 1},
      {{"-m", "7"}, "fc60G1.00_SWLUT.txt", 60, 1.0, 7},
      {{"-m", "x"}, "fc60G1.00_SWLUT.txt", 60, 1.0, 0},
      {{"-m", "4294967296"}, "fc60G1.00_SWLUT.txt", 60, 1.0, 1},  // saturates, non-zero
      {{"-f", "77", "-g", "1.234", "-m", "1"}, "fc77G1.23_SWLUT.txt", 77, 1.234, 1},
  };
  for (const Case& c : cases) {
    const std::string text = runAndRead(c.args, c.file);
    EXPECT_EQ(text, pipelineText(c.cutOff, c.gain, phasesOfFormatType(c.formatType)))
        << describe(c.args);
    EXPECT_EQ(text.size(), c.formatType == 0 ? 1600u : 3200u);
  }
  // The name shows 1.23, but the table is computed with 1.234.
  EXPECT_NE(pipelineText(77, 1.234, PhaseCount::k128), pipelineText(77, 1.23, PhaseCount::k128));
}

TEST(SwlutFile, ReplacesAnExistingFileWithPlainPermissions) {
  ScratchDir dir;
  const auto file = dir.path() / "fc60G1.00_SWLUT.txt";
  std::ofstream(file) << std::string(5000, 'x') << '\n';
  const ProgramResult r = runSwlut({}, dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(testing::readFile(file), pipelineText(60, 1.0, PhaseCount::k64));
  EXPECT_EQ(testing::filesIn(dir.path()), std::vector<std::string>{"fc60G1.00_SWLUT.txt"});
  // As a plain create would leave it: 0666 less the umask.
  const mode_t mask = umask(0);
  umask(mask);
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

TEST(SwlutFile, NameTakenByADirectoryFailsAndLeavesNothingBehind) {
  ScratchDir dir;
  std::filesystem::create_directory(dir.path() / "fc60G1.00_SWLUT.txt");
  const ProgramResult r = runSwlut({}, dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "swlut: cannot write 'fc60G1.00_SWLUT.txt': Is a directory\n");
  EXPECT_EQ(testing::filesIn(dir.path()), std::vector<std::string>{"fc60G1.00_SWLUT.txt"});
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "fc60G1.00_SWLUT.txt"));
}

TEST(SwlutFile, UnwritableDirectoryFailsAndKeepsTheOldFile) {
  if (geteuid() == 0) {
    GTEST_SKIP() << "root writes into any directory";
  }
  {
    ScratchDir dir;
    const auto file = dir.path() / "fc60G1.40_SWLUT.txt";
    std::ofstream(file) << "old table";
    std::filesystem::permissions(
        dir.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const ProgramResult r = runSwlut({"-g", "1.4"}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "swlut: cannot write 'fc60G1.40_SWLUT.txt': Permission denied\n");
    EXPECT_EQ(testing::readFile(file), "old table");
    EXPECT_EQ(testing::filesIn(dir.path()), std::vector<std::string>{"fc60G1.40_SWLUT.txt"});
  }
}

TEST(SwlutFile, AFileSizeLimitFailsTheWriteAndKeepsTheOldFile) {
  // The limit binds as root too: the first write comes back short, the next fails
  // with EFBIG instead of killing the program with SIGXFSZ.
  ScratchDir dir;
  const auto file = dir.path() / "fc60G1.00_SWLUT.txt";
  std::ofstream(file) << "old table";
  testing::RunOptions options;
  options.fileSizeLimit = 1000;
  const ProgramResult r = runProgram(SWLUT_EXECUTABLE, {"-m", "1"}, dir.path(), options);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "swlut: cannot write 'fc60G1.00_SWLUT.txt': File too large\n");
  EXPECT_EQ(testing::readFile(file), "old table");
  EXPECT_EQ(testing::filesIn(dir.path()), std::vector<std::string>{"fc60G1.00_SWLUT.txt"});
}

TEST(SwlutFile, WrittenOnAnotherFileSystemThanTheTemporaryDirectory) {
  // The temporary goes beside the table, so the rename never crosses devices.
  struct stat tmp {};
  struct stat shm {};
  if (stat(std::filesystem::temp_directory_path().c_str(), &tmp) != 0 ||
      stat("/dev/shm", &shm) != 0 || tmp.st_dev == shm.st_dev || access("/dev/shm", W_OK) != 0) {
    GTEST_SKIP() << "no second writable file system at /dev/shm";
  }
  ScratchDir dir("/dev/shm");
  const ProgramResult r = runSwlut({"-m", "1"}, dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(testing::filesIn(dir.path()), std::vector<std::string>{"fc60G1.00_SWLUT.txt"});
}

TEST(SwlutCommandLine, LostStandardOutputIsAnError) {
  ScratchDir dir;
  testing::RunOptions full;
  testing::ScratchDir devices;  // a node of the test's own, never the system's
  full.output = testing::deviceNode(devices.path(), "full").string();
  if (full.output.empty()) GTEST_SKIP() << "cannot make a device node here";
  const ProgramResult r = runProgram(SWLUT_EXECUTABLE, {"-g", "1.5"}, dir.path(), full);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "swlut: write error: No space left on device\n");
  // The table itself was written.
  EXPECT_EQ(testing::readFile(dir.path() / "fc60G1.40_SWLUT.txt"),
            pipelineText(60, 1.4, PhaseCount::k64));
}

TEST(SwlutCommandLine, MessagesComeOutInOrder) {
  ScratchDir dir;
  testing::RunOptions merged;
  merged.mergeErrors = true;
  const ProgramResult r =
      runProgram(SWLUT_EXECUTABLE, {"-g", "1.5", "-f", "5"}, dir.path(), merged);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out.rfind(kMaxGainMessage + kOutOfRangePrefix, 0), 0u) << r.out;
}

}  // namespace
}  // namespace swlut
