// swlut-inspect end to end: tables written by swlut, and broken ones, read back by the
// built inspector.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "run_program.h"
#include "test_tables.h"

namespace swlut {
namespace {

using testing::ProgramResult;
using testing::runProgram;
using testing::ScratchDir;

// Runs the built inspector in a scratch directory and holds its exit status, standard output and
// standard error to exact text. Tables come from the real swlut program or from entries spelled
// out by hand, so both valid and defective files reach the reader. The statuses follow one scheme:
// 0 for success, 1 for a file that is defective, unreadable or cannot be written, 2 for a command
// line that is refused. The --svg tests also look at the directory afterwards, because what must
// stay untouched matters as much as what gets written.
ProgramResult inspect(const std::vector<std::string>& args, const ScratchDir& dir) {
  return runProgram(SWLUT_INSPECT_EXECUTABLE, args, dir.path());
}

// An ASSERT macro returns from the function it stands in, so this helper has to return void. A
// failed swlut run ends only the helper: the calling test goes on with the failure recorded. swlut
// derives the file name from the cut-off and the gain, so callers must know names such as
// fc60G1.00_SWLUT.txt.
void makeTable(const std::vector<std::string>& args, const ScratchDir& dir) {
  ASSERT_EQ(runProgram(SWLUT_EXECUTABLE, args, dir.path()).status, 0);
}

using testing::pipelineWeights;

// A valid 128-entry file whose every phase holds the entry text `entry`.
std::string repeated(const std::string& entry, int count = 128) {
  std::string text;
  for (int i = 0; i < count; ++i) text += entry;
  return text;
}

// The expected weights are computed in this process by pipelineWeights instead of being stored, so
// the writer, the file format and the reader are checked against each other. One inspector run
// takes all the files, which also pins the header to a single appearance and the rows to the order
// of the arguments.
TEST(SwlutInspect, CsvReadsBackTheWeightsSwlutWrote) {
  struct Run {
    int32_t cutOff;
    double gain;
    // 1 makes swlut write all 128 phases, 0 only the 64 even ones.
    int formatType;
    const char* file;
  };
  // The name keeps two decimals of the gain, so 1.001 ends up in a file called G1.00. Its expected
  // weights are still computed from 1.001, which means the rows have to come from the entries in
  // the file and not from the gain in its name.
  const Run runs[] = {
      {60, 1.0, 1, "fc60G1.00_SWLUT.txt"},   {60, 1.4, 1, "fc60G1.40_SWLUT.txt"},
      {62, 1.25, 0, "fc62G1.25_SWLUT.txt"},  {105, 1.4, 1, "fc105G1.40_SWLUT.txt"},
      {11, 1.001, 1, "fc11G1.00_SWLUT.txt"}, {99, 1.3, 0, "fc99G1.30_SWLUT.txt"},
  };
  ScratchDir dir;
  std::vector<std::string> files;
  for (const Run& r : runs) {
    char gain[32];
    // Seventeen significant digits carry a double through text unchanged, so swlut parses exactly
    // the gain that pipelineWeights receives below. With fewer digits a weight close to a rounding
    // boundary could come out one off.
    std::snprintf(gain, sizeof gain, "%.17g", r.gain);
    makeTable({"-f", std::to_string(r.cutOff), "-g", gain, "-m", std::to_string(r.formatType)},
              dir);
    files.push_back(r.file);
  }
  std::vector<std::string> args = {"--csv"};
  args.insert(args.end(), files.begin(), files.end());
  const ProgramResult result = inspect(args, dir);
  ASSERT_EQ(result.status, 0) << result.err;
  std::istringstream lines(result.out);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "file,phase,tap0,tap1,tap2,tap3,sum");
  std::size_t rows = 0;
  for (const Run& r : runs) {
    const CoefTable expected = pipelineWeights(r.cutOff, r.gain);
    // A 64-phase file keeps the phase numbers of the full table, so its rows count 0, 2, ..., 126
    // and not 0 to 63.
    for (int p = 0; p < kPhases; p += r.formatType == 0 ? 2 : 1) {
      ASSERT_TRUE(std::getline(lines, line));
      std::ostringstream want;
      want << r.file << ',' << p;
      int32_t sum = 0;
      for (int t = 0; t < kTaps; ++t) {
        want << ',' << expected[coefIndex(t, p)];
        sum += expected[coefIndex(t, p)];
      }
      want << ',' << sum;
      EXPECT_EQ(line, want.str());
      ++rows;
    }
  }
  // Four of the runs use format 1 and two use format 0: 512 + 128 = 640 rows.
  EXPECT_EQ(rows, 4 * 128 + 2 * 64u);
  // Nothing may follow the last expected row; if something does, the message shows it.
  EXPECT_FALSE(std::getline(lines, line)) << line;
}

// All the files go into one run, so the test also shows that a defect in one does not stop the
// reading of the next, and that the messages come in argument order.
TEST(SwlutInspect, ReportsEachBrokenFileAndReadsTheRest) {
  ScratchDir dir;
  makeTable({"-m", "1"}, dir);
  const std::string good = testing::readFile(dir.path() / "fc60G1.00_SWLUT.txt");
  struct Broken {
    const char* name;
    std::string text;
    const char* message;
  };
  // An entry takes 25 characters, five bytes of the form "0x00 ", so multiples of 25 cut the text
  // on entry boundaries. The short file keeps 100 * 25 = 2500 characters, whole entries but
  // neither 64 nor 128 of them. The negzero file swaps out characters 75 to 99, which is entry 3.
  // Entries count from 0, so text after a full table is reported at entry 128.
  const Broken broken[] = {
      {"lower", "0x3a" + good.substr(4), "entry 0 (byte 0): lower-case hex digit 'a'"},
      {"short", good.substr(0, 100 * 25),
       "entry 100 (byte 0): the file ends after 100 entries; "
       "a SW LUT file has 64 or 128"},
      {"newline", good + "\n", "entry 128 (byte 0): text after the last entry: a line break"},
      {"negzero", good.substr(0, 3 * 25) + "0x00 0x00 0x08 0x00 0x00 " + good.substr(4 * 25),
       "entry 3 (byte 2): tap 2 is a negative zero (sign bit set, magnitude 0)"},
  };
  std::vector<std::string> args;
  std::string expectedErr;
  for (const Broken& b : broken) {
    std::ofstream(dir.path() / b.name) << b.text;
    args.push_back(b.name);
    // The expected messages grow in the same loop as the arguments, so the two orders cannot drift
    // apart.
    expectedErr += std::string("swlut-inspect: ") + b.name + ": " + b.message + "\n";
  }
  // The valid table stands between the broken files and a name that does not exist, so it is
  // reached only if the run carries on after errors, and the run must carry on after it too.
  args.push_back("fc60G1.00_SWLUT.txt");
  args.push_back("missing");
  expectedErr += "swlut-inspect: missing: cannot open: No such file or directory\n";
  const ProgramResult r = inspect(args, dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, expectedErr);
  // The good file among them is still summarized.
  EXPECT_EQ(r.out.rfind("fc60G1.00_SWLUT.txt: valid SW LUT file, 128 phases, cut-off 60, gain "
                        "1.00 (from the name)\n",
                        0),
            0u)
      << r.out;
}

// Checks the summary on tables whose figures can be worked out by hand. In short255.txt, 0x01 in
// byte 2 stands for 128 and the upper seven bits of 0xFE for 127, which gives tap 2 the weight
// 255.
TEST(SwlutInspect, SummaryOfKnownTables) {
  ScratchDir dir;
  // Every phase (0, 0, 256, 0): the output is tap 2 itself.
  std::ofstream(dir.path() / "identity.txt") << repeated("0x00 0x00 0x02 0x00 0x00 ");
  // Every phase (0, 0, 255, 0): valid entries, wrong sums.
  std::ofstream(dir.path() / "short255.txt") << repeated("0x00 0xFE 0x01 0x00 0x00 ", 64);
  makeTable({"-g", "1.4", "-m", "1"}, dir);
  const ProgramResult r = inspect({"identity.txt", "short255.txt", "fc60G1.40_SWLUT.txt"}, dir);
  EXPECT_EQ(r.status, 1);
  // All 64 phases have the wrong sum, yet standard error names only the first; the summary gives
  // the total.
  EXPECT_EQ(r.err, "swlut-inspect: short255.txt: phase 0: weights sum to 255, not 256\n");
  // Headroom is the tap's limit less its largest magnitude: tap 2 at 256 leaves 1023 - 256 = 767,
  // and tap 0 reaching -42 leaves 255 - 42 = 213. The identity table has the same weights in every
  // phase, so its delay cannot follow the phase, and the worst error is at the last one: 127/256 =
  // 0.4961 taps.
  const std::string expectedLines[] = {
      "identity.txt: valid SW LUT file, 128 phases\n",
      "  weights       tap 0: 0..0  tap 1: 0..0  tap 2: 256..256  tap 3: 0..0\n",
      "  headroom      tap 0: 255 of 255 spare  tap 1: 1023 of 1023 spare  tap 2: 767 of 1023 "
      "spare  tap 3: 255 of 255 spare\n",
      "  response      phase 0: -3 dB not reached, -6 dB not reached, peak +0.00 dB at 0.00 %, "
      "Nyquist +0.00 dB\n",
      "  step          phase 0: overshoot 0.00 %, undershoot 0.00 %; all phases: overshoot "
      "0.00..0.00 %, undershoot 0.00..0.00 %\n",
      "  delay         worst error +0.4961 taps (+127.0/256) at phase 127\n",
      "short255.txt: invalid SW LUT file, 64 phases (0, 2, ..., 126)\n",
      "  phase sums    NOT all 256: phase 0 sums to 255 (64 phases in all)\n",
      "fc60G1.40_SWLUT.txt: valid SW LUT file, 128 phases, cut-off 60, gain 1.40 (from the name)\n",
      "  weights       tap 0: -42..-24  tap 1: 18..167  tap 2: 170..268  tap 3: -41..-6\n",
      "  phase sums    all 256\n",
  };
  // Each search starts where the previous match ended, so the lines must appear in this order,
  // with others allowed between them. Without this, "phase sums all 256" could be matched in the
  // block of an earlier file.
  std::size_t from = 0;
  for (const std::string& line : expectedLines) {
    const std::size_t at = r.out.find(line, from);
    EXPECT_NE(at, std::string::npos) << "missing, in order: " << line << "in:\n" << r.out;
    // A line that is not found leaves the position alone, so the remaining lines are still checked
    // from the last match.
    if (at != std::string::npos) from = at + line.size();
  }
}

// Pins the whole text, spacing included, for two tables with opposite behaviour: gain 1.00 falls
// off early, while gain 1.40 peaks above 0 dB and in some phases never comes down to -3 dB.
TEST(SwlutInspect, SummaryVerbatim) {
  ScratchDir dir;
  makeTable({"-f", "60", "-m", "1"}, dir);
  makeTable({"-f", "60", "-g", "1.4", "-m", "1"}, dir);
  makeTable({"-f", "10", "-m", "1"}, dir);
  const ProgramResult r = inspect({"fc60G1.00_SWLUT.txt", "fc60G1.40_SWLUT.txt"}, dir);
  EXPECT_EQ(r.status, 0) << r.err;
  // Phase 0 of the first table is -3, 54, 151, 54, which lets its figures be checked by hand.
  // Undershoot is 3/256 = 1.17 %. At Nyquist the taps alternate in sign: (-3 - 54 + 151 - 54)/256
  // = 40/256, or -16.12 dB. A response of zero has no finite level and is shown as -120.00 dB.
  EXPECT_EQ(
      r.out,
      R"(fc60G1.00_SWLUT.txt: valid SW LUT file, 128 phases, cut-off 60, gain 1.00 (from the name)
  weights       tap 0: -4..7  tap 1: 54..120  tap 2: 121..151  tap 3: 8..54
  headroom      tap 0: 248 of 255 spare  tap 1: 903 of 1023 spare  tap 2: 872 of 1023 spare  tap 3: 201 of 255 spare
  phase sums    all 256
  response      phase 0: -3 dB at 41.77 %, -6 dB at 57.55 %, peak +0.00 dB at 0.00 %, Nyquist -16.12 dB
                all phases: -3 dB 41.77..43.31 %, -6 dB 57.55..59.97 %, peak +0.00..+0.00 dB, Nyquist -120.00..-16.12 dB
  step          phase 0: overshoot 0.00 %, undershoot 1.17 %; all phases: overshoot 0.00..0.00 %, undershoot 0.00..1.56 %
  delay         worst error +0.0312 taps (+8.0/256) at phase 5
fc60G1.40_SWLUT.txt: valid SW LUT file, 128 phases, cut-off 60, gain 1.40 (from the name)
  weights       tap 0: -42..-24  tap 1: 18..167  tap 2: 170..268  tap 3: -41..-6
  headroom      tap 0: 213 of 255 spare  tap 1: 856 of 1023 spare  tap 2: 755 of 1023 spare  tap 3: 214 of 255 spare
  phase sums    all 256
  response      phase 0: -3 dB not reached, -6 dB not reached, peak +1.18 dB at 47.10 %, Nyquist -0.86 dB
                all phases: -3 dB 78.18..96.95 % (not reached in 32 phases), -6 dB 85.34..98.91 % (not reached in 61 phases), peak +1.13..+1.37 dB, Nyquist -42.14..-0.86 dB
  step          phase 0: overshoot 2.34 %, undershoot 9.38 %; all phases: overshoot 2.34..16.02 %, undershoot 9.38..16.41 %
  delay         worst error +0.1016 taps (+26.0/256) at phase 4
)");
  // Cut-off 10's worst delay error is negative: the sign and the phase survive.
  const ProgramResult low = inspect({"fc10G1.00_SWLUT.txt"}, dir);
  // -115/256 is -0.4492. The line break at the front of the pattern ties the match to the start of
  // a line.
  EXPECT_NE(low.out.find("\n  delay         worst error -0.4492 taps (-115.0/256) at phase 0\n"),
            std::string::npos)
      << low.out;
}

// Without -m, swlut writes the 64-phase format, so the second row shown is phase 2. The widths of
// the columns are part of the expected text.
TEST(SwlutInspect, TableShowsEveryPhase) {
  ScratchDir dir;
  makeTable({}, dir);
  const ProgramResult r = inspect({"--table", "fc60G1.00_SWLUT.txt"}, dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("fc60G1.00_SWLUT.txt:\n"
                        "  phase  tap 0  tap 1  tap 2  tap 3    sum\n"
                        "      0     -3     54    151     54    256\n"
                        "      2     -3     55    151     53    256\n",
                        0),
            0u)
      << r.out;
  // Two heading lines, the file name and the column titles, then one line for each of the 64
  // phases.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2 + 64);

  // In CSV a file name that holds a comma, a quote or a line break is quoted.
  struct Quoted {
    const char* name;
    const char* field;
  };
  // The field is wrapped in quotes and a quote inside it is doubled: a,"b".txt becomes
  // "a,""b"".txt". A line break stays as it is inside the quotes, so that record covers two lines
  // of text.
  for (const Quoted& q : {Quoted{"a,\"b\".txt", "\"a,\"\"b\"\".txt\""},
                          Quoted{"line\nbreak.txt", "\"line\nbreak.txt\""}}) {
    // swlut chooses its own file names, so a copy is the way to get a table under such a name.
    std::filesystem::copy_file(dir.path() / "fc60G1.00_SWLUT.txt", dir.path() / q.name);
    const ProgramResult csv = inspect({"--csv", q.name}, dir);
    EXPECT_EQ(csv.out.rfind(std::string("file,phase,tap0,tap1,tap2,tap3,sum\n") + q.field +
                                ",0,-3,54,151,54,256\n",
                            0),
              0u)
        << csv.out;
  }
}

// Everything written into a FIFO by one writer; gives up after a few seconds without
// one, so a program that replaced the FIFO instead fails the test rather than hangs it.
std::string readFifo(const std::filesystem::path& fifo) {
  // A blocking open for reading would wait until a writer appears, possibly for ever. With
  // O_NONBLOCK it returns at once, and the loop below does the waiting.
  const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return "";
  std::string data;
  bool writerSeen = false;
  // Only reads that bring no data count as idle, and the count is not reset by data: 100 waits of
  // 50 ms make about five seconds in total.
  for (int idle = 0; idle < 100;) {
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      data.append(buffer, static_cast<std::size_t>(n));
      writerSeen = true;
      continue;
    }
    // On a FIFO a read returns 0 both before any writer has opened it and after the last one has
    // closed it. Only writerSeen tells the two apart; without it the loop would stop before the
    // plot arrives. A writer that is connected but has nothing ready gives -1 and falls through to
    // the wait.
    if (n == 0 && writerSeen) break;  // the writer closed its end
    ++idle;
    usleep(50 * 1000);
  }
  close(fd);
  return data;
}

// A refusal must come before any work: status 2, nothing on standard output, and the files on disk
// as they were.
TEST(SwlutInspect, PlotNeverReplacesATableOrAnInput) {
  ScratchDir dir;
  makeTable({"-m", "1"}, dir);
  makeTable({"-g", "1.4", "-m", "1"}, dir);
  const std::string table = testing::readFile(dir.path() / "fc60G1.00_SWLUT.txt");
  std::ofstream(dir.path() / "notes.txt") << "not a table";
  // A relative target is resolved from the directory of the link, so link.svg leads to notes.txt
  // beside it.
  std::filesystem::create_symlink("notes.txt", dir.path() / "link.svg");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // The first target is refused for its content, since it is not among the files to read: --svg
  // has taken it. The second has the same name as an input. The third has a different name but
  // leads to the same file, so comparing names alone would not catch it.
  const Case cases[] = {
      // The plot's name forgotten: the first table would have become the plot.
      {{"--svg", "fc60G1.00_SWLUT.txt", "fc60G1.40_SWLUT.txt"},
       "swlut-inspect: --svg 'fc60G1.00_SWLUT.txt' is a SW LUT file; not overwritten (the "
       "plot's name comes right after --svg)\n"},
      {{"--svg", "notes.txt", "notes.txt"},
       "swlut-inspect: --svg 'notes.txt' is one of the files to read; not overwritten\n"},
      {{"--svg", "link.svg", "fc60G1.40_SWLUT.txt", "notes.txt"},
       "swlut-inspect: --svg 'link.svg' is one of the files to read; not overwritten\n"},
  };
  for (const Case& c : cases) {
    const ProgramResult r = inspect(c.args, dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_EQ(testing::readFile(dir.path() / "fc60G1.00_SWLUT.txt"), table);
  EXPECT_EQ(testing::readFile(dir.path() / "notes.txt"), "not a table");
  // Following the link to compare the files must not have replaced the link itself.
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "link.svg"));
}

// The plot sent to standard output serves as the reference: the same bytes must arrive through the
// FIFO and in the file that takes the place of a link.
TEST(SwlutInspect, PlotToStandardOutputAFifoADeviceOrThroughALink) {
  ScratchDir dir;
  makeTable({}, dir);
  // "-": the plot alone on standard output.
  const ProgramResult piped = inspect({"--svg", "-", "fc60G1.00_SWLUT.txt"}, dir);
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out.rfind("<?xml", 0), 0u);
  // The usual summary must be left out here, or it would mix with the XML.
  EXPECT_EQ(piped.out.find("valid SW LUT file"), std::string::npos);

  // A FIFO is written to, not replaced: a reader on the other end gets the plot.
  const auto fifo = dir.path() / "plot.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  // Opening a FIFO for writing normally waits for a reader, so the reader needs its own thread
  // while runProgram waits for the inspector. The string received belongs to that thread until the
  // join below.
  std::thread reader([&] { received = readFifo(fifo); });
  const ProgramResult toFifo = inspect({"--svg", "plot.fifo", "fc60G1.00_SWLUT.txt"}, dir);
  reader.join();
  EXPECT_EQ(toFifo.status, 0) << toFifo.err;
  EXPECT_EQ(received, piped.out);
  EXPECT_EQ(std::filesystem::status(fifo).type(), std::filesystem::file_type::fifo);

  // A device node (made here: the machine's own are never touched) stays one.
  const auto device = dir.path() / "null";
  // Making a device node usually needs privileges; where mknod fails, this part is passed over. On
  // Linux, character device 1,3 is the null device.
  if (mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0) {
    const ProgramResult toDevice = inspect({"--svg", "null", "fc60G1.00_SWLUT.txt"}, dir);
    EXPECT_EQ(toDevice.status, 0) << toDevice.err;
    EXPECT_EQ(std::filesystem::status(device).type(), std::filesystem::file_type::character);
  }

  // A link to a regular file is replaced by a plain file; what it pointed to is kept.
  std::ofstream(dir.path() / "old.svg") << "old plot";
  std::filesystem::create_symlink("old.svg", dir.path() / "plot.svg");
  const ProgramResult linked = inspect({"--svg", "plot.svg", "fc60G1.00_SWLUT.txt"}, dir);
  EXPECT_EQ(linked.status, 0) << linked.err;
  EXPECT_FALSE(std::filesystem::is_symlink(dir.path() / "plot.svg"));
  EXPECT_EQ(testing::readFile(dir.path() / "plot.svg"), piped.out);
  EXPECT_EQ(testing::readFile(dir.path() / "old.svg"), "old plot");
}

// Covers output that fails halfway, file names near the length limit, and a target on a file
// system other than that of the working directory.
TEST(SwlutInspect, PlotUnderAFileSizeLimitOrOnAnotherDevice) {
  ScratchDir dir;
  makeTable({}, dir);
  std::ofstream(dir.path() / "plot.svg") << "old plot";
  testing::RunOptions limited;
  // The limit has to be smaller than the plot, so that writing starts and then fails.
  limited.fileSizeLimit = 4000;
  const ProgramResult r = runProgram(
      SWLUT_INSPECT_EXECUTABLE, {"--svg", "plot.svg", "fc60G1.00_SWLUT.txt"}, dir.path(), limited);
  // Going past a file size limit raises SIGXFSZ, which ends a process by default. Signal 0
  // together with status 1 shows that the program outlived it and reported the failed write
  // itself.
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "swlut-inspect: cannot write 'plot.svg': File too large\n");
  EXPECT_EQ(testing::readFile(dir.path() / "plot.svg"), "old plot");
  // The listing holds just the table and the old plot, so no partly written file stays behind.
  EXPECT_EQ(testing::filesIn(dir.path()),
            (std::vector<std::string>{"fc60G1.00_SWLUT.txt", "plot.svg"}));

  // A name of 254 bytes is legal, and so is a plot on another file system.
  const std::string longName = std::string(250, 'p') + ".svg";
  // 250 + 4 = 254 bytes, one below the usual limit of 255. A temporary name formed by adding two
  // or more characters to this one would be too long.
  EXPECT_EQ(inspect({"--svg", longName, "fc60G1.00_SWLUT.txt"}, dir).status, 0);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / longName));
  struct stat here {};
  struct stat shm {};
  // A rename cannot cross file systems, so the plot must also work where the target lies on
  // another device. The part runs only if /dev/shm exists, is writable and has a different device
  // number from the scratch directory.
  if (stat(dir.path().c_str(), &here) == 0 && stat("/dev/shm", &shm) == 0 &&
      here.st_dev != shm.st_dev && access("/dev/shm", W_OK) == 0) {
    ScratchDir other("/dev/shm");
    const std::string plot = (other.path() / "plot.svg").string();
    const ProgramResult far = inspect({"--svg", plot, "fc60G1.00_SWLUT.txt"}, dir);
    EXPECT_EQ(far.status, 0) << far.err;
    EXPECT_EQ(testing::filesIn(other.path()), std::vector<std::string>{"plot.svg"});
  }
}

// Two targets that cannot be created: a name already taken by a directory, and a path whose
// directories do not exist. Both count as failures while running, status 1, and not as usage
// errors.
TEST(SwlutInspect, PlotThatCannotBeWrittenFailsCleanly) {
  ScratchDir dir;
  makeTable({}, dir);
  std::filesystem::create_directory(dir.path() / "plot.svg");
  const ProgramResult r = inspect({"--svg", "plot.svg", "fc60G1.00_SWLUT.txt"}, dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "swlut-inspect: cannot write 'plot.svg': Is a directory\n");
  // The directory is still there and nothing has been left beside it.
  EXPECT_EQ(testing::filesIn(dir.path()),
            (std::vector<std::string>{"fc60G1.00_SWLUT.txt", "plot.svg"}));
  const ProgramResult missing =
      inspect({"--svg", "no/such/dir/plot.svg", "fc60G1.00_SWLUT.txt"}, dir);
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err,
            "swlut-inspect: cannot write 'no/such/dir/plot.svg': No such file or directory\n");
}

// A zero sum cannot be used to normalize a response: 0/0 would print as nan. The summary has to
// say "undefined" in those places and still describe the file, with status 1.
TEST(SwlutInspect, TablesThatDoNotSumTo256AreDefectsAndShowNoNan) {
  ScratchDir dir;
  std::ofstream(dir.path() / "zero.txt") << repeated("0x00 0x00 0x00 0x00 0x00 ");
  // Every phase (0, 0, -256, 0).
  std::ofstream(dir.path() / "negative.txt") << repeated("0x00 0x00 0x0A 0x00 0x00 ");
  const ProgramResult r = inspect({"zero.txt", "negative.txt"}, dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "swlut-inspect: zero.txt: phase 0: weights sum to 0, not 256\n"
            "swlut-inspect: negative.txt: phase 0: weights sum to -256, not 256\n");
  for (const char* expected :
       {"zero.txt: invalid SW LUT file, 128 phases\n",
        "  response      phase 0: -3 dB undefined, -6 dB undefined, peak -120.00 dB at 0.00 %, "
        "Nyquist -120.00 dB\n                all phases: -3 dB undefined, -6 dB undefined,",
        "  step          phase 0: overshoot undefined, undershoot undefined; all phases: "
        "overshoot undefined, undershoot undefined\n  delay         worst error undefined\n",
        "negative.txt: invalid SW LUT file, 128 phases\n"}) {
    EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\nin:\n" << r.out;
  }
  // The search covers the whole output, file names included, so the tables in this test must not
  // have names containing these letters.
  for (const char* never : {"nan", "inf"}) {
    EXPECT_EQ(r.out.find(never), std::string::npos) << r.out;
  }
  // --csv still lists the weights, and still fails.
  const ProgramResult csv = inspect({"--csv", "negative.txt"}, dir);
  EXPECT_EQ(csv.status, 1);
  // After the name come phase 0, the four weights and the sum. In the entry, 0x0A combines the
  // sign bit 0x08 with 0x02, which stands for 256.
  EXPECT_NE(csv.out.find("negative.txt,0,0,0,-256,0,-256\n"), std::string::npos);
}

TEST(SwlutInspect, DashReadsStandardInput) {
  ScratchDir dir;
  makeTable({"-m", "1"}, dir);
  testing::RunOptions options;
  // The table becomes the standard input of the child, and "-" is its only argument.
  options.input = (dir.path() / "fc60G1.00_SWLUT.txt").string();
  const ProgramResult r = runProgram(SWLUT_INSPECT_EXECUTABLE, {"-"}, dir.path(), options);
  EXPECT_EQ(r.status, 0) << r.err;
  // The first line ends right after the phase count: "-" carries no cut-off or gain to quote from
  // the name.
  EXPECT_EQ(r.out.rfind("-: valid SW LUT file, 128 phases\n  weights       tap 0: -4..7", 0), 0u)
      << r.out;
}

// The CSV of a 64-phase table is only a few kilobytes, so it can sit in an output buffer until the
// end. The failure may then show up only at the final flush, and the exit status has to reflect it
// even so.
TEST(SwlutInspect, LostStandardOutputIsAnError) {
  ScratchDir dir;
  makeTable({}, dir);
  testing::RunOptions full;
  testing::ScratchDir devices;  // a node of the test's own, never the system's
  full.output = testing::deviceNode(devices.path(), "full").string();
  // An empty path means the node could not be made, so the test is skipped instead of failing.
  if (full.output.empty()) GTEST_SKIP() << "cannot make a device node here";
  const ProgramResult r =
      runProgram(SWLUT_INSPECT_EXECUTABLE, {"--csv", "fc60G1.00_SWLUT.txt"}, dir.path(), full);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "swlut-inspect: write error: No space left on device\n");
}

TEST(SwlutInspect, UsageAndInformation) {
  ScratchDir dir;
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string outStart;
    std::string err;
  };
  const std::string tryHelp = "Try 'swlut-inspect --help'.\n";
  // f.txt and x do not exist, so these rows also show that options are checked before any file is
  // opened; otherwise the message would be "cannot open". An option is recognized after a file
  // name too, as in "f.txt -xy". The last row is a valid command line that fails on its input,
  // hence status 1 and no pointer to the help.
  const Case cases[] = {
      {{"--help"}, 0, "Usage: swlut-inspect [OPTION]... FILE...\n", ""},
      {{"--version"}, 0, "swlut-inspect " SWLUT_VERSION "\n", ""},
      {{}, 2, "", "swlut-inspect: no SW LUT file named\n" + tryHelp},
      {{"--bogus", "x"}, 2, "", "swlut-inspect: unknown option '--bogus'\n" + tryHelp},
      {{"-table", "f.txt"},
       2,
       "",
       "swlut-inspect: unknown option '-table' (did you mean '--table'?)\n" + tryHelp},
      {{"f.txt", "-xy"}, 2, "", "swlut-inspect: unknown option '-xy'\n" + tryHelp},
      {{"--table=1", "f.txt"},
       2,
       "",
       "swlut-inspect: option '--table' takes no argument\n" + tryHelp},
      {{"--svg", "-", "--csv", "f.txt"},
       2,
       "",
       "swlut-inspect: --svg - puts the plot alone on standard output; it does not go with "
       "--table or --csv\n"},
      {{"-t", "x"}, 2, "", "swlut-inspect: unknown option '-t'\n" + tryHelp},
      {{"x", "--svg"}, 2, "", "swlut-inspect: option needs a file name: '--svg'\n" + tryHelp},
      {{"--table", "--csv", "x"}, 2, "", "swlut-inspect: --table and --csv do not go together\n"},
      {{"--svg", "plot.svg", "missing"},
       1,
       "",
       "swlut-inspect: missing: cannot open: No such file or directory\n"
       "swlut-inspect: no valid file to plot; plot.svg not written\n"},
  };
  for (const Case& c : cases) {
    const ProgramResult r = inspect(c.args, dir);
    EXPECT_EQ(r.status, c.status) << c.err;
    // outStart is only a prefix, so the help text can grow without a change here; standard error
    // is compared in full.
    EXPECT_EQ(r.out.rfind(c.outStart, 0), 0u) << r.out;
    EXPECT_EQ(r.err, c.err);
  }
  // No case may create a file, not even the plot.svg that the last one names.
  EXPECT_TRUE(testing::filesIn(dir.path()).empty());
}

}  // namespace
}  // namespace swlut
