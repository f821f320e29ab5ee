// The files a download makes hold the reader's records (the rows, the trace
// of the line, the window's picture of them): only their owner may read or
// write them, whatever the umask the program was started with.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/ChildProgram.h"

namespace {

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return 07777;
  return st.st_mode & 07777;
}

TEST(FileModes, FilesHoldingRecordsAreTheOwnersOnlyUnderUmaskZero) {
  clitest::TempDir dir;
  const std::string rows = dir.File("rows.csv");
  const std::string trace = dir.File("trace.txt");
  const std::string snapshot = dir.File("control.png");
  const clitest::RunResult r = clitest::RunProgram(
      {clitest::OrvikPath(), "download", "--simulate", "--instant", "--output", rows, "--trace", trace, "--snapshot",
       snapshot},
      60000, {.fileMask = 0});
  ASSERT_TRUE(r.finished);
  ASSERT_EQ(r.status, 0) << r.err;
  for (const std::string& file : {rows, trace, snapshot}) EXPECT_EQ(ModeOf(file), 0600u) << file;
}

// A file that is already there keeps the mode its owner gave it.
TEST(FileModes, AnExistingRowFileKeepsItsMode) {
  clitest::TempDir dir;
  const std::string rows = dir.File("rows.csv");
  clitest::WriteFile(rows, "");
  ASSERT_EQ(chmod(rows.c_str(), 0640), 0);
  const clitest::RunResult r =
      clitest::RunProgram({clitest::OrvikPath(), "download", "--simulate", "--instant", "--output", rows}, 60000,
                          {.fileMask = 0});
  ASSERT_TRUE(r.finished);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ModeOf(rows), 0640u);
  EXPECT_NE(clitest::ReadFile(rows).find("type,date,time,record"), std::string::npos);
}

}  // namespace
