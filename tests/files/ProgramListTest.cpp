/*
 * Checks PrepareProgramList, which fills a ProgramList from the built-in table when the name is
 * empty and otherwise from a text file read through the caller's DiskFile. A result is judged by
 * the returned flag, the lines held, their number and the total of the byte counts they state. A
 * refused file must leave an empty list and its own bytes untouched. The tests reuse one list and
 * one file object across preparations, so anything left over from an earlier one shows up in the
 * next.
 */
#include "files/ProgramList.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "platform/loop/EventLoop.h"
#include "platform/dialogs/MessageBox.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/TempDir.h"
#include "tests/support/Unprivileged.h"

namespace {

class ProgramListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.Ok());
    platform::SetMessageBoxMode(platform::MessageBoxMode::Captured);
    platform::ClearCapturedMessageBoxes();
  }
  void TearDown() override {
    // No path of the preparation shows a box, and the file is left closed.
    EXPECT_TRUE(platform::CapturedMessageBoxes().empty());
    // An object left open would keep its first file at the next Open, and the following
    // preparation would read the wrong program.
    EXPECT_EQ(file.IsOpen(), 0);
    platform::ResetPlatform();
  }

  // Walks the whole capacity rather than lineCount, so that a line left behind beyond the count is
  // found too.
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    for (std::int16_t i = 0; i < ProgramList::kCapacity; ++i) {
      if (!list.lines[i].IsEmpty()) out.emplace_back(list.lines[i].Text());
    }
    return out;
  }

  TempDir dir;
  DiskFile file;
  ProgramList list;
};

TEST_F(ProgramListTest, BuiltInProgram) {
  ASSERT_TRUE(PrepareProgramList("", file, list));
  EXPECT_EQ(list.lineCount, 0);  // no line came from a file
  // Fifteen lines of 32 bytes make 480; the other seven add 1 + 1 + 24 + 7 + 30 + 1 + 2 = 66.
  EXPECT_EQ(list.total, 546);
  for (std::int16_t i = 0; i < 22; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(list.lines[i].Equals(BuiltInProgramLine(i)));
    // Find and Mid count from 1: the line begins with "W " and its tenth character is the colon.
    EXPECT_TRUE(list.lines[i].Find("W ") == 1 && list.lines[i].Mid(10, 1).Equals(":"));
    // Two hex digits for every byte the line counts.
    EXPECT_EQ(list.lines[i].Length(), 10 + 2 * ProgramLineByteCount(list.lines[i]));
  }
  for (std::int16_t i = 22; i < ProgramList::kCapacity; ++i) EXPECT_TRUE(list.lines[i].IsEmpty());
}

// Any index outside 0 to 21 gives an empty text, down to the limits of the 16-bit type.
TEST_F(ProgramListTest, BuiltInLinesKnownExactly) {
  struct Case {
    std::int16_t index;
    const char* text;
  };
  for (const Case& c : {Case{0, "W 0B00.01:00"}, Case{8, "W 0BF8.01:83"},
                        Case{16, "W 0CE0.18:434445464748494A4B4C4D4E4F505152535455565758595A"},
                        Case{20, "W 0843.01:03"}, Case{21, "W 080B.02:8080"}, Case{-1, ""}, Case{22, ""},
                        Case{32767, ""}, Case{-32768, ""}}) {
    SCOPED_TRACE(c.index);
    EXPECT_STREQ(BuiltInProgramLine(c.index).Text(), c.text);
  }
  // Line 15 ends with the codes of space $ % + - . / 0-9 A B from 0CCD.
  const std::string line15 = BuiltInProgramLine(15).Text();
  EXPECT_EQ(line15.substr(0, 10), "W 0CC0.20:");
  // Ten characters of head, then two digits for each of the 0x0D bytes from 0CC0 to 0CCC. The 19
  // bytes compared fill the rest of the line's 0x20.
  EXPECT_EQ(line15.substr(10 + 2 * 0x0D), "2024252B2D2E2F303132333435363738394142");
  // Address and byte count of each line. Within the runs from 0B18 to 0BF8 and from 0C00 to 0CE0
  // the address rises by the 0x20 bytes of the line before.
  const char* heads[] = {"0B00.01", "0B18.20", "0B38.20", "0B58.20", "0B78.20", "0B98.20", "0BB8.20", "0BD8.20",
                         "0BF8.01", "0C00.20", "0C20.20", "0C40.20", "0C60.20", "0C80.20", "0CA0.20", "0CC0.20",
                         "0CE0.18", "0872.20", "0892.07", "0854.1E", "0843.01", "080B.02"};
  // Leaves out the "W " in front and stops before the colon.
  for (std::int16_t i = 0; i < 22; ++i) EXPECT_EQ(std::string(BuiltInProgramLine(i).Text()).substr(2, 7), heads[i]);
}

TEST_F(ProgramListTest, PlaceholderTableIsMarked) {
  const std::string line1 = BuiltInProgramLine(1).Text();
  if (BuiltInProgramIsGenuine()) GTEST_SKIP() << "built with a genuine program table";
  // The unknown bytes are the filler EE.
  EXPECT_EQ(line1, "W 0B18.20:" + std::string(64, 'E'));
  // Thirteen bytes at two digits each, up to the codes that begin at 0CCD.
  EXPECT_EQ(std::string(BuiltInProgramLine(15).Text()).substr(10, 26), std::string(26, 'E'));
}

// The table also has to pass the rules for program files. The lines and the total match the
// built-in ones, but lineCount is 22 here, since the lines do come from a file.
TEST_F(ProgramListTest, TableFileReadsAsAProgramFileGivingTheBuiltInLines) {
  const std::string table = ORVIK_SOURCE_DIR "/resources/BuiltInProgram.txt";
  if (BuiltInProgramIsGenuine()) GTEST_SKIP() << "built with a genuine program table from elsewhere";
  ASSERT_TRUE(PrepareProgramList(table.c_str(), file, list));
  EXPECT_EQ(list.lineCount, 22);
  EXPECT_EQ(list.total, 546);
  for (std::int16_t i = 0; i < 22; ++i) EXPECT_TRUE(list.lines[i].Equals(BuiltInProgramLine(i))) << i;
}

struct FileCase {
  const char* name;
  // Where a NUL is followed by digits the literal is split, or the digits would be read as part of
  // the octal escape.
  std::string bytes;
  bool ok;
  std::vector<std::string> lines;
  // Sum of the counts the lines state, whatever follows the colon: "XW 0B0.FF:" carries no data
  // and still adds 255.
  std::int16_t total;
};

// In the accepted lines the colon is the tenth character, or the last one of a shorter line. The
// two characters before it are the count in hex, and 0 when they are no number, as "0G". A lone LF
// ends no line, so the third case is a single line and only its first count, 1, is added.
TEST_F(ProgramListTest, ProgramFiles) {
  const std::vector<FileCase> cases = {
      {"CR LF", "W 0B00.01:00\r\nW 080B.02:8080\r\n", true, {"W 0B00.01:00", "W 080B.02:8080"}, 3},
      {"lone CR", "W 0B00.01:00\rW 080B.02:8080\r", true, {"W 0B00.01:00", "W 080B.02:8080"}, 3},
      {"lone LF: one line of 28 characters", "W 0B00.01:00\nW 080B.02:8080\n", true,
       {"W 0B00.01:00\nW 080B.02:8080\n"}, 1},
      {"no line end at the end", "W 0B00.01:00", true, {"W 0B00.01:00"}, 1},
      {"leading blanks rejected", "  W 0B00.01:00\r\nW 080B.02:8080\r\n", true, {"W 080B.02:8080"}, 2},
      {"trailing blanks removed", "W 0B00.01:00   \r\n", true, {"W 0B00.01:00"}, 1},
      {"lower-case w rejected", "w 0B00.01:00\r\nW 080B.02:8080\r\n", true, {"W 080B.02:8080"}, 2},
      {"four-character line, count 0", "W 1:\r\n", true, {"W 1:"}, 0},
      {"W anywhere", "XW 0B0.FF:\r\n", true, {"XW 0B0.FF:"}, 255},
      {"short line counts its last characters", "XW 0.F:\r\n", true, {"XW 0.F:"}, 0},
      {"remarks, blanks and NULs skipped", std::string("; remark\r\n\r\n   \r\nW 0B00.01:\0" "00\r\n", 30), true,
       {"W 0B00.01:00"}, 1},
      {"digits not examined", "W ZZZZ.0G:QQ\r\n", true, {"W ZZZZ.0G:QQ"}, 0},
      {"empty file", "", false, {}, 0},
      {"remarks only", "; program for the reader\r\n; nothing yet\r\n", false, {}, 0},
      {"colon elsewhere", "W 0B00.1:00\r\n", false, {}, 0},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Write("prog.txt", c.bytes);
    // List and file object are those of the case before, so a refused file must also clear what
    // that case left.
    EXPECT_EQ(PrepareProgramList(path.c_str(), file, list), c.ok);
    EXPECT_EQ(Lines(), c.lines);
    EXPECT_EQ(list.lineCount, static_cast<std::int16_t>(c.lines.size()));
    EXPECT_EQ(list.total, c.total);
  }
}

// Builds a remark and then count lines of one byte each, at addresses rising from 0B00 with the
// low byte of the index as data. The third line is "W 0B02.01:02".
std::string AcceptedLines(int count) {
  std::string bytes = "; a long program\r\n";
  for (int i = 0; i < count; ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "W %04X.01:%02X\r\n", 0x0B00 + i, i & 0xFF);
    bytes += line;
  }
  return bytes;
}

// Fifty program lines are the most a list holds: a file with more is
// refused whole rather than loaded in part (a reader with part of its
// program does not run). Remarks do not count.
TEST_F(ProgramListTest, FiftyLinesAreTakenAndMoreFail) {
  // Both sides of the limit, and one count far beyond it.
  for (int count : {49, 50, 51, 120}) {
    SCOPED_TRACE(count);
    // With 50 lines the list is already full when these closing remarks are read, and they must
    // not turn success into refusal.
    const std::string path = dir.Write("many.txt", AcceptedLines(count) + "; remarks after the lines\r\n\r\n");
    const bool ok = PrepareProgramList(path.c_str(), file, list);
    if (count > 50) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(list.lineCount, 0);
      EXPECT_EQ(list.total, 0);
      EXPECT_TRUE(Lines().empty());
      continue;
    }
    ASSERT_TRUE(ok);
    EXPECT_EQ(list.lineCount, count);
    EXPECT_EQ(list.total, count);  // one byte each
    // The expected last line is built as AcceptedLines does it; for 50 lines it is "W 0B31.01:31".
    char last[32];
    std::snprintf(last, sizeof last, "W %04X.01:%02X", 0x0B00 + count - 1, count - 1);
    EXPECT_STREQ(list.lines[count - 1].Text(), last);
  }
}

// If the second file were added to the first, the total would be 13 instead of 3. A missing file
// must empty the list as well.
TEST_F(ProgramListTest, ASecondPreparationStartsEmpty) {
  const std::string longer = dir.Write("long.txt", AcceptedLines(10));
  const std::string shorter = dir.Write("short.txt", AcceptedLines(3));
  ASSERT_TRUE(PrepareProgramList(longer.c_str(), file, list));
  ASSERT_TRUE(PrepareProgramList(shorter.c_str(), file, list));
  EXPECT_EQ(Lines().size(), 3u);
  EXPECT_EQ(list.total, 3);
  ASSERT_FALSE(PrepareProgramList(dir.File("missing.txt").c_str(), file, list));
  EXPECT_TRUE(Lines().empty());
  EXPECT_EQ(list.total, 0);
}

// Bad input ends in a failed preparation and leaves the file as it was.
TEST_F(ProgramListTest, BadFilesFailAndLoseNothing) {
  const std::string program = "W 0B00.01:00\r\n";
  struct Case {
    const char* name;
    std::string path;
    std::string bytes;  // written first when not empty
  };
  // A name ending in INI puts DiskFile into profile mode, where a read without section and key
  // gives an empty text and the end is never reached. No program can be read that way, so such
  // names are refused even when the file holds a good line.
  const std::vector<Case> cases = {
      {"missing", dir.File("missing.txt"), ""},
      {"directory", dir.File(""), ""},
      {"name ending in INI", dir.File("PROG.INI"), program},
      {"name ending in ini and blanks", dir.File("prog.ini  "), program},
      {"name ending in INI, missing", dir.File("absent.ini"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Write takes a name within the folder, so the path is cut back to its last part.
    if (!c.bytes.empty()) dir.Write(std::filesystem::path(c.path).filename().string(), c.bytes);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(PrepareProgramList(c.path.c_str(), file, list));
    // Waiting for an end that never comes would show here as a long run.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(list.lineCount, 0);
    EXPECT_EQ(list.total, 0);
    if (!c.bytes.empty()) {
      EXPECT_EQ(ReadFile(c.path), c.bytes);
    } else if (c.path != dir.File("")) {
      struct stat info {};
      // DiskFile::Open creates a file that does not exist, so a mistyped name could leave an empty
      // one behind. The folder case is kept out of this check because stat succeeds there.
      EXPECT_NE(::stat(c.path.c_str(), &info), 0) << "the preparation must not create the file";
    }
  }
}

TEST_F(ProgramListTest, TenMegabyteBinaryFileEnds) {
  std::string bytes(10 * 1024 * 1024, '\0');
  // The fixed seed gives the same bytes on every run.
  std::mt19937 random(1234);
  for (char& b : bytes) b = static_cast<char>(random() & 0xFF);
  const std::string path = dir.Write("binary.bin", bytes);
  const bool ok = PrepareProgramList(path.c_str(), file, list);
  // Whatever it finds, the list stays within its 50 lines and the file is whole.
  EXPECT_LE(list.lineCount, 50);
  // Random bytes may or may not hold an acceptable line, so only the tie between the result and
  // the count is checked.
  EXPECT_EQ(ok, list.lineCount > 0);
  EXPECT_EQ(ReadFile(path), bytes);
}

TEST_F(ProgramListTest, EndlessFileIsCutOffAtTheLineLimit) {
  // A file of more lines than any program file holds is refused.
  std::string bytes = "W 0B00.01:00\r\n";
  // With the good line in front, the file is one line over the limit. That line alone would be
  // accepted, so the refusal can only come from the number of lines.
  for (std::int32_t i = 0; i < kMaxProgramFileLines; ++i) bytes += "\r\n";
  const std::string path = dir.Write("endless.txt", bytes);
  EXPECT_FALSE(PrepareProgramList(path.c_str(), file, list));
}

// A program file this user may only read (installed read-only, or root's)
// is loaded: the control only reads it. One it may not read fails, and
// neither is changed.
TEST_F(ProgramListTest, AReadOnlyProgramFileLoadsAndAnUnreadableOneFails) {
  // The ordinary user must be able to enter the folder and create files in it.
  dir.OpenToAll();
  const std::string result = RunUnprivileged([this] {
    std::string out;
    for (const auto& [name, mode] : {std::pair{"readonly.txt", 0444}, std::pair{"unreadable.txt", 0200}}) {
      const std::string bytes = "W 0B00.01:00\r\n";
      const std::string path = dir.Write(name, bytes);
      ::chmod(path.c_str(), static_cast<mode_t>(mode));
      // Objects of its own, so the fixture's list and file take no part in what runs as the other
      // user.
      DiskFile own;
      ProgramList programs;
      const bool ok = PrepareProgramList(path.c_str(), own, programs);
      ::chmod(path.c_str(), 0600);
      // The wider mode set just before lets ReadFile compare the bytes of the unreadable file too.
      out += std::string(name) + (ok ? " prepared " + std::to_string(programs.lineCount) : " failed") +
             (ReadFile(path) == bytes ? " whole; " : " damaged; ");
    }
    return out;
  });
  EXPECT_EQ(result, "readonly.txt prepared 1 whole; unreadable.txt failed whole; ");
}

// The same on a read-only file system, which refuses writing to root too:
// in a mount namespace of a child's own, a file system is mounted over a
// folder, given the program, and made read-only.
TEST_F(ProgramListTest, AProgramFileOnAReadOnlyMountLoads) {
  const std::string mountPoint = dir.File("ro");
  ASSERT_EQ(::mkdir(mountPoint.c_str(), 0700), 0);
  // The child's exit status carries the result: 77 when the system refuses a step of the setup, 1
  // to 4 for the failures named at the end, 0 for success.
  clitest::ChildProgram child([&] {
    // Mounts made in a namespace of its own disappear with the child, so nothing stays mounted
    // over the test's folder.
    if (::unshare(CLONE_NEWNS) != 0) return 77;
    // Where "/" is shared, a mount would spread to the parent's namespace as well; making the
    // whole tree private prevents that.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 77;
    if (::mount("none", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0) return 77;
    const std::string path = mountPoint + "/prog.txt";
    // Has to come before the remount, while the new file system can still be written. The path
    // through the folder now leads into the mount.
    if (dir.Write("ro/prog.txt", "W 0B00.01:00\r\nW 080B.02:8080\r\n") != path) return 3;
    if (::mount(nullptr, mountPoint.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) return 77;
    // Root passes the permission bits but not a read-only file system, so EROFS proves that the
    // setup took effect before the program is read.
    if (::access(path.c_str(), W_OK) == 0 || errno != EROFS) return 4;
    DiskFile own;
    ProgramList programs;
    if (!PrepareProgramList(path.c_str(), own, programs)) return 1;
    // Two lines stating 01 and 02 bytes make a total of 3.
    return programs.lineCount == 2 && programs.total == 3 ? 0 : 2;
  });
  ASSERT_TRUE(child.Started());
  ASSERT_TRUE(child.Finish(10000));
  // Mounting needs privileges that the machine running the test may not grant; that is no failure
  // of the preparation.
  if (child.Status() == 77) GTEST_SKIP() << "this machine lets no test mount a file system";
  EXPECT_EQ(child.Status(), 0) << "1: refused, 2: wrong lines, 3/4: the mount was not read-only";
}

}  // namespace
