/*
 * Checks the table reader's exact result and message for one good file and for inputs that fail at
 * opening, the size check, reading and parsing. A second test checks that a failed write comes
 * back as its errno. It skips where no device node can be made.
 */
#include "io/sw_lut_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "run_program.h"
#include "test_tables.h"

namespace swlut {
namespace {

using testing::fileText;
using testing::pipelineWeights;

TEST(SwLutFileTest, ReadsFilesWithinBounds) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("swlut-reader-test-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto huge = dir / "huge";
  {
    const int fd = open(huge.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 300 * 1000 * 1000), 0);  // sparse: costs no disk
    close(fd);
  }
  const auto good = dir / "fc60G1.00_SWLUT.txt";
  std::ofstream(good) << fileText(pipelineWeights(60, 1.0), PhaseCount::k64);
  struct Case {
    std::string path;
    bool ok;
    std::string error;
  };
  // The size limit is 16 * 3200 = 51200 bytes and holds for regular files alone. A directory opens
  // read-only, so its error comes from read; /dev/zero never ends, so reading stops at 3201 bytes
  // and the parser rejects the first.
  const Case cases[] = {
      {good.string(), true, ""},
      {huge.string(), false, "300000000 bytes, far more than a SW LUT file holds (3200); not read"},
      {dir.string(), false, "cannot read: Is a directory"},
      {(dir / "missing").string(), false, "cannot open: No such file or directory"},
      {"/dev/zero", false, "entry 0 (byte 0): expected \"0x\", found byte 0x00"},
  };
  for (const Case& c : cases) {
    SwLutContents contents;
    std::string error;
    EXPECT_EQ(readSwLutFile(c.path.c_str(), contents, error), c.ok) << c.path;
    EXPECT_EQ(error, c.error) << c.path;
  }
  std::filesystem::remove_all(dir);
}

TEST(SwLutFileTest, ReportsAFullDevice) {
  testing::ScratchDir dir;  // a node of the test's own, never the system's
  const std::filesystem::path full = testing::deviceNode(dir.path(), "full");
  if (full.empty()) GTEST_SKIP() << "cannot make a device node here";
  const int fd = open(full.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  LutEntries entries{};
  // Writes straight to the descriptor, with no temporary or rename, so the errno is that of write
  // itself.
  EXPECT_EQ(writeSwLutTo(fd, entries, PhaseCount::k128), ENOSPC);
  close(fd);
}

}  // namespace
}  // namespace swlut
