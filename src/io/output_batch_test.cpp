/*
 * Checks outputConflict and OutputBatch against real files in scratch directories. The first test
 * builds links, inputs and a table, then compares the start of each message with what is expected.
 * The second makes a batch fail at staging, at a held write and at a rename, in that order, and
 * looks at the directory after each batch is destroyed. Its stages share one out.png, which has to
 * keep its old text until the last of them replaces it.
 */
#include "io/output_batch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "run_program.h"

namespace swlut {
namespace {

using testing::filesIn;
using testing::readFile;
using testing::ScratchDir;

// ASSERT_NE needs a function returning void, and on failure it leaves only this helper, not the
// test that called it.
void writeText(const std::filesystem::path& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs(text.c_str(), f);
  std::fclose(f);
}

// A valid SW LUT file: 128 entries, each phase (0, 0, 256, 0).
std::string identityTable() {
  std::string text;
  for (int i = 0; i < 128; ++i) text += "0x00 0x00 0x02 0x00 0x00 ";
  return text;
}

TEST(OutputConflict, OutputsThatAreOneFileAreFound) {
  ScratchDir dir;
  const std::filesystem::path d = dir.path();
  // Has to exist for "sub/.." to resolve to the scratch directory in the case that goes through
  // it.
  std::filesystem::create_directory(d / "sub");
  writeText(d / "old.png", "old");
  writeText(d / "in.png", "picture");
  writeText(d / "table.txt", identityTable());
  std::filesystem::create_symlink(d / "old.png", d / "link.png");
  std::filesystem::create_hard_link(d / "old.png", d / "hard.png");
  // out.png is never created, so these spellings are matched by resolved directory and name, while
  // old.png and its links are matched by device and inode.
  const std::string o = (d / "out.png").string();
  const std::string same = (d / "sub" / ".." / "out.png").string();
  const std::string dotted = (d / "." / "out.png").string();
  const std::string old = (d / "old.png").string();
  const std::string link = (d / "link.png").string();
  const std::string hard = (d / "hard.png").string();
  const std::string in = (d / "in.png").string();
  const std::string table = (d / "table.txt").string();
  const std::string other = (d / "other.svg").string();
  // The table is also an input here, so its case below gets the input message, which is tested
  // before the table one.
  const std::vector<const char*> inputs = {in.c_str(), table.c_str()};
  struct Case {
    const char* name;
    std::vector<NamedOutput> outputs;
    std::string conflict;  // the start of the message, or "" for none
  } const cases[] = {
      {"distinct", {{"OUTPUT", o.c_str()}, {"--kernel-csv", other.c_str()}}, ""},
      {"the same name", {{"OUTPUT", o.c_str()}, {"--kernel-csv", o.c_str()}}, "--kernel-csv '"},
      {"through ..", {{"OUTPUT", o.c_str()}, {"--measure-svg", same.c_str()}}, "--measure-svg '"},
      {"through .", {{"OUTPUT", dotted.c_str()}, {"--measure-svg", o.c_str()}}, "--measure-svg '"},
      {"a symbolic link",
       {{"OUTPUT", old.c_str()}, {"--kernel-csv", link.c_str()}},
       "--kernel-csv"},
      {"a hard link", {{"OUTPUT", old.c_str()}, {"--kernel-csv", hard.c_str()}}, "--kernel-csv"},
      {"standard output", {{"--kernel-csv", "-"}, {"--measure-svg", "-"}}, ""},
      {"an input", {{"OUTPUT", in.c_str()}}, "OUTPUT '" + in + "' is one of the inputs"},
      {"a table", {{"--kernel-csv", table.c_str()}}, "--kernel-csv '" + table + "' is one"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string conflict = outputConflict(c.outputs, inputs);
    if (c.conflict.empty()) {
      EXPECT_EQ(conflict, "");
    } else {
      // rfind with position 0 can match only at the start, so this tests a prefix: 0 when it is
      // there, npos otherwise.
      EXPECT_EQ(conflict.rfind(c.conflict, 0), 0u) << conflict;
    }
  }
  // A device may repeat (the test's own node, never the system's).
  const std::filesystem::path node = testing::deviceNode(d, "null");
  // The device check is skipped when the helper gives no node.
  if (!node.empty()) {
    const std::vector<NamedOutput> devices = {{"--kernel-csv", node.c_str()},
                                              {"--measure-svg", node.c_str()}};
    EXPECT_EQ(outputConflict(devices, inputs), "");
  }
  // A SW LUT file that is no input of the run is still never replaced.
  const std::vector<NamedOutput> overTable = {{"OUTPUT", table.c_str()}};
  // With no inputs and a single output, the first two checks find nothing and the table check is
  // reached.
  EXPECT_NE(outputConflict(overTable, {}).find("is a SW LUT file; not overwritten"),
            std::string::npos);
}

TEST(OutputBatch, AFailureBeforeTheRenamesLeavesEveryFileAsItWas) {
  ScratchDir dir;
  const std::filesystem::path d = dir.path();
  writeText(d / "out.png", "old picture");
  const std::string picture = (d / "out.png").string();
  const std::string csv = (d / "k.csv").string();
  const std::string missing = (d / "nodir" / "k.svg").string();
  {  // a file that cannot be staged
    OutputBatch batch;
    EXPECT_EQ(batch.add(picture.c_str(), "new picture"), 0);
    EXPECT_EQ(batch.add(csv.c_str(), "rows"), 0);
    // The parent directory does not exist, so the temporary cannot be made and the error comes
    // from add, with no commit needed.
    EXPECT_EQ(batch.add(missing.c_str(), "<svg/>"), ENOENT);
  }
  // The batch went out of scope uncommitted, so neither its temporaries nor k.csv may appear.
  EXPECT_EQ(filesIn(d), std::vector<std::string>{"out.png"});
  EXPECT_EQ(readFile(d / "out.png"), "old picture");
  // A device that fails when it is written, before any rename: a node of the test's own
  // in a directory beside, so that the listing below stays the scratch files'.
  ScratchDir devices;
  if (const std::filesystem::path full = testing::deviceNode(devices.path(), "full");
      !full.empty()) {
    OutputBatch batch;
    EXPECT_EQ(batch.add(picture.c_str(), "new picture"), 0);
    // Not a regular file, so add only holds the producer and returns 0; the failure waits for
    // commit.
    EXPECT_EQ(batch.add(full.c_str(), "rows"), 0);
    std::string failed;
    std::vector<std::string> replaced;
    // The picture was added first, yet the held device is written before any rename, so replaced
    // stays empty.
    EXPECT_EQ(batch.commit(failed, replaced), ENOSPC);
    EXPECT_EQ(failed, full.string());
    EXPECT_TRUE(replaced.empty());
  }
  EXPECT_EQ(filesIn(d), std::vector<std::string>{"out.png"});
  EXPECT_EQ(readFile(d / "out.png"), "old picture");
  {  // a rename that fails after one has been done: the message can name it
    OutputBatch batch;
    const std::string blocked = (d / "dir").string();
    EXPECT_EQ(batch.add(picture.c_str(), "new picture"), 0);
    EXPECT_EQ(batch.add(blocked.c_str(), "rows"), 0);
    // Made after add, when the name was still free and was staged as a file. Had the directory
    // existed earlier, add would have held the output, and commit would have failed on opening it,
    // before any rename.
    std::filesystem::create_directories(d / "dir" / "full");  // rename over it fails
    std::string failed;
    std::vector<std::string> replaced;
    // Only failure is required, not a particular errno.
    EXPECT_NE(batch.commit(failed, replaced), 0);
    EXPECT_EQ(failed, blocked);
    // Renames follow the order of adding, so the picture was already replaced when the second one
    // failed.
    EXPECT_EQ(replaced, std::vector<std::string>{picture});
  }
  // A rename already done is not undone by a later failure, so the new text stays.
  EXPECT_EQ(readFile(d / "out.png"), "new picture");
  EXPECT_EQ(filesIn(d), (std::vector<std::string>{"dir", "out.png"}));
}

}  // namespace
}  // namespace swlut
