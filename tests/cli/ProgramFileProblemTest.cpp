// Which reason the program gives for a reader program file the control
// refuses (248): one for each way a file fails, naming the line where a
// line is to blame, and none for a file the control loads.
#include "cli/exchange/ProgramFileProblem.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/ChildProgram.h"
#include "tests/support/Unprivileged.h"

namespace {

std::string ProgramLines(int count, int from = 0) {
  std::string text;
  for (int i = from; i < from + count; ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "W %04X.01:%02X\r\n", 0x0B00 + i, i & 0xFF);
    text += line;
  }
  return text;
}

TEST(ProgramFileProblem, NamesTheReasonAndTheLine) {
  clitest::TempDir dir;
  struct Case {
    const char* name;
    std::string bytes;
    std::string problem;  // a part of the reason; empty: the file loads
  } const cases[] = {
      {"empty.txt", "", "is empty"},
      {"blank.txt", "\r\n\r\n  \r\n", "it has only empty lines"},
      {"remarks.txt", "; the station's program\r\n\r\n", "line 1 \"; the station's program\" is not one"},
      {"lower.txt", "\r\nw 0B00.01:00\r\n", "line 2 \"w 0B00.01:00\" is not one: it has no \"W \""},
      {"indented.txt", "  W 0B00.01:00\r\n", "line 1 \"  W 0B00.01:00\" is not one: its 10th character"},
      {"fifty-one.txt", ProgramLines(25) + "; half\r\n" + ProgramLines(26, 25), "more than 50 program lines (the 51st is line 52)"},
      {"settings.ini", ProgramLines(2), "name ending in INI"},
      {"fifty.txt", "; remark\r\n" + ProgramLines(50), ""},
      // Short lines are looked at on their last character, as the control does.
      {"short.txt", "W 1:\r\n", ""},
      {"trailing.txt", "W 0B00.01:00   \r", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clitest::WriteFile(dir.File(c.name), c.bytes);
    const std::optional<std::string> problem = cli::ProgramFileProblem(dir.File(c.name));
    if (c.problem.empty()) {
      EXPECT_FALSE(problem) << *problem;
      continue;
    }
    ASSERT_TRUE(problem);
    EXPECT_NE(problem->find(c.problem), std::string::npos) << *problem;
    EXPECT_EQ(problem->find("the reader program file " + dir.File(c.name)), 0u) << *problem;
  }
  EXPECT_NE(cli::ProgramFileProblem(dir.File("none.txt")).value_or("").find("does not exist"), std::string::npos);
  EXPECT_NE(cli::ProgramFileProblem(dir.Path()).value_or("").find("is a directory"), std::string::npos);
  EXPECT_NE(cli::ProgramFileProblem("/dev/null").value_or("").find("not a regular file"), std::string::npos);
}

TEST(ProgramFileProblem, AFileThisUserMayNotReadIsSaidSo) {
  clitest::TempDir dir;
  dir.OpenToAll();
  const std::string path = dir.File("locked.txt");
  clitest::WriteFile(path, ProgramLines(2));
  ::chmod(path.c_str(), 0200);
  const std::string problem = RunUnprivileged([&] { return cli::ProgramFileProblem(path).value_or("none"); });
  EXPECT_NE(problem.find("cannot be read: Permission denied"), std::string::npos) << problem;
}

}  // namespace
