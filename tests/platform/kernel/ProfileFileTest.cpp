/*
 * Runs GetPrivateProfileString and WritePrivateProfileString against files in a temporary
 * directory that belongs to the fixture. Reads go mostly through the Get helper, which also checks
 * the returned count against the text in the buffer. Writes are mostly checked by comparing the
 * whole file afterwards, so layout, spelling and line ends matter as much as values. The last two
 * tests look at permissions and symbolic links.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/kernel/Profiles.h"
#include "tests/support/TempDir.h"
#include "tests/support/Unprivileged.h"

namespace {

class ProfileFileTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on with paths
  // from a directory that is not there.
  void SetUp() override { ASSERT_TRUE(dir.Ok()); }

  // Returns the text up to its terminating zero, which the count must leave out. For a size of
  // zero or less it returns an empty string, so such a call looks like an empty value to the
  // caller and the real checks are the ones in here.
  std::string Get(const char* section, const char* entry, const char* fallback, const std::string& file,
                  std::int16_t size = 256) {
    // Holds at least two bytes even for a size of 0 or -5, and the '#' filling shows whether the
    // first byte was touched.
    std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 1) + 1, '#');
    const std::int16_t count = GetPrivateProfileString(section, entry, fallback, buffer.data(), size, file.c_str());
    if (size <= 0) {
      EXPECT_EQ(count, 0);
      EXPECT_EQ(buffer[0], '#');  // nothing written
      return {};
    }
    const std::string value(buffer.data());
    EXPECT_EQ(count, static_cast<std::int16_t>(value.size()));
    return value;
  }

  TempDir dir;
};

TEST_F(ProfileFileTest, ReadsValuesBySectionAndEntry) {
  // The text mixes CR LF, bare LF and bare CR, and its last line has no end at all, so each of
  // these has to close a line.
  const std::string file = dir.Write("a.ini",
                                     "; remark\r\n"
                                     "top=outside any section\r\n"
                                     "[Reader]\r\n"
                                     "Port=COM2\r\n"
                                     "  Speed  =  1200  \r\n"
                                     "empty=\r\n"
                                     "; Port=hidden\r\n"
                                     "Port=second\r\n"
                                     "\r\n"
                                     "[ Other ]\n"
                                     "Port=COM4\n"
                                     "equals=a=b\n"
                                     "[reader]\r"
                                     "Extra=later duplicate section\r"
                                     "[Last]\n"
                                     "tail=no line end");
  struct Case {
    const char* section;
    const char* entry;
    const char* fallback;
    std::string expected;
  };
  // The header "[ Other ]" is found as Other. A value starts after the first equals sign, so
  // "equals=a=b" gives a=b. An entry above the first header belongs to no section, and a null
  // default reads as an empty string.
  const std::vector<Case> cases = {
      {"Reader", "Port", "x", "COM2"},             // the first of duplicate entries
      {"READER", "port", "x", "COM2"},             // names ignore case
      {"Reader", "Speed", "x", "1200"},            // blanks around names and values do not count
      {"Reader", "empty", "x", ""},                // an empty value is not the default
      {"Reader", "Missing", "dflt", "dflt"},
      {"Reader", "Missing", nullptr, ""},
      {"Reader", "Extra", "x", "x"},               // the first of duplicate sections
      {"Other", "Port", "x", "COM4"},
      {"Other", "equals", "x", "a=b"},
      {"Last", "tail", "x", "no line end"},
      {"Nowhere", "Port", "", ""},
      {"Reader", "top", "x", "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.entry);
    EXPECT_EQ(Get(c.section, c.entry, c.fallback, file), c.expected);
  }
}

TEST_F(ProfileFileTest, MissingFileAndBadArgumentsGiveTheDefault) {
  const std::string missing = dir.File("none.ini");
  EXPECT_EQ(Get("S", "E", "dflt", missing), "dflt");
  EXPECT_EQ(Get(nullptr, "E", "dflt", missing), "dflt");
  EXPECT_EQ(Get("S", "E", "dflt", dir.File("")), "dflt");  // a directory
  // Sizes 0 and -5 take the early branch in Get, so not even the default may be delivered.
  EXPECT_EQ(Get("S", "E", "dflt", missing, 0), "");
  EXPECT_EQ(Get("S", "E", "dflt", missing, -5), "");
  char buffer[4] = "zz";
  // A null file name still gives the default, cut to "dfl" and a zero to fit four bytes, hence 3.
  EXPECT_EQ(GetPrivateProfileString("S", "E", "dflt", buffer, 4, nullptr), 3);
  EXPECT_EQ(GetPrivateProfileString("S", "E", "dflt", nullptr, 4, missing.c_str()), 0);
}

TEST_F(ProfileFileTest, ResultIsCutToTheBuffer) {
  const std::string file = dir.Write("c.ini", "[S]\nE=abcdefgh\n");
  struct Case {
    std::int16_t size;
    std::string expected;
  };
  // One byte is kept for the terminating zero: size 8 gives abcdefg, and 9 is the smallest size
  // that holds all eight letters.
  for (const Case& c : {Case{1, ""}, Case{2, "a"}, Case{8, "abcdefg"}, Case{9, "abcdefgh"}, Case{256, "abcdefgh"}}) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(Get("S", "E", "", file, c.size), c.expected);
    // The default is cut by the same rule. For size 256 substr stops at the end of the ten digits.
    EXPECT_EQ(Get("S", "missing", "0123456789", file, c.size), std::string("0123456789").substr(0, c.size - 1));
  }
}

TEST_F(ProfileFileTest, NoEntryNameListsTheEntries) {
  const std::string file = dir.Write("l.ini", "[S]\nalpha=1\n;x=2\nbeta=2\n[T]\ngamma=3\n");
  char buffer[32];
  const std::int16_t count = GetPrivateProfileString("s", nullptr, "", buffer, 32, file.c_str());
  // Each name is followed by a zero and one more zero ends the list. The count leaves out that
  // last one: 5 + 1 + 4 + 1 = 11.
  EXPECT_EQ(count, 11);
  EXPECT_EQ(std::string(buffer, 12), std::string("alpha\0beta\0\0", 12));
  // Names that do not fit whole are left out.
  EXPECT_EQ(GetPrivateProfileString("S", nullptr, "", buffer, 9, file.c_str()), 6);
  // "beta" and its zero would bring the list to 12 bytes, more than the 9 given, so only "alpha"
  // stays and the count is 5 + 1 = 6.
  EXPECT_EQ(std::string(buffer, 7), std::string("alpha\0\0", 7));
}

TEST_F(ProfileFileTest, WritingCreatesReplacesAndRemoves) {
  const std::string file = dir.File("w.ini");
  struct Step {
    const char* section;
    const char* entry;
    const char* value;
    std::string contents;  // the file afterwards
  };
  // Every step starts from the file the one before it left, so the order matters. The blanks
  // around " 2 " are dropped, a new section is set off by an empty line, and a new entry goes in
  // before that line. Removing an entry or section that is not there succeeds and changes nothing.
  const std::vector<Step> steps = {
      {"Main", "Name", "First", "[Main]\r\nName=First\r\n"},
      {"main", "NAME", "Second", "[Main]\r\nName=Second\r\n"},  // the existing spelling stays
      {"Main", "Port", " 2 ", "[Main]\r\nName=Second\r\nPort=2\r\n"},
      {"Other", "Key", "v", "[Main]\r\nName=Second\r\nPort=2\r\n\r\n[Other]\r\nKey=v\r\n"},
      {"Main", "Extra", "e", "[Main]\r\nName=Second\r\nPort=2\r\nExtra=e\r\n\r\n[Other]\r\nKey=v\r\n"},
      {"Main", "Name", nullptr, "[Main]\r\nPort=2\r\nExtra=e\r\n\r\n[Other]\r\nKey=v\r\n"},
      {"Main", "Absent", nullptr, "[Main]\r\nPort=2\r\nExtra=e\r\n\r\n[Other]\r\nKey=v\r\n"},
      {"Absent", "Key", nullptr, "[Main]\r\nPort=2\r\nExtra=e\r\n\r\n[Other]\r\nKey=v\r\n"},
      {"MAIN", nullptr, nullptr, "[Other]\r\nKey=v\r\n"},  // no entry name: the section goes
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(s.section) + "/" + (s.entry ? s.entry : "(none)"));
    EXPECT_NE(WritePrivateProfileString(s.section, s.entry, s.value, file.c_str()), 0);
    EXPECT_EQ(ReadFile(file), s.contents);
  }
  char buffer[16];
  GetPrivateProfileString("other", "key", "", buffer, 16, file.c_str());
  EXPECT_STREQ(buffer, "v");
}

TEST_F(ProfileFileTest, WritingKeepsRemarksAndLineEnds) {
  const std::string file = dir.Write("k.ini", "; settings\n[S]\n; remark\nA=1\n\n[T]\nB=2\n");
  EXPECT_NE(WritePrivateProfileString("S", "C", "3", file.c_str()), 0);
  // The file uses bare LF, so the added line must too. C=3 belongs to S and therefore goes above
  // the empty line before [T].
  EXPECT_EQ(ReadFile(file), "; settings\n[S]\n; remark\nA=1\nC=3\n\n[T]\nB=2\n");
}

TEST_F(ProfileFileTest, RemovingFromAMissingFileCreatesNothing) {
  const std::string file = dir.File("none.ini");
  EXPECT_NE(WritePrivateProfileString("S", "E", nullptr, file.c_str()), 0);
  EXPECT_NE(WritePrivateProfileString("S", nullptr, nullptr, file.c_str()), 0);
  struct stat info {};
  // Both removals report success, so only a failing stat shows that no empty file was left behind.
  EXPECT_NE(::stat(file.c_str(), &info), 0);
}

TEST_F(ProfileFileTest, BadWritesAreRefusedAndChangeNothing) {
  const std::string original = "[S]\r\nE=1\r\n";
  const std::string file = dir.Write("b.ini", original);
  struct Case {
    const char* section;
    const char* entry;
    const char* value;
    const char* fileName;
  };
  // Each row has one bad argument. Written out, a name such as ";E" or "[E" would read back as a
  // remark or a header, "a=b" as the entry a, and a line break in a value would start a new line.
  const std::vector<Case> cases = {
      {nullptr, "E", "v", file.c_str()}, {"", "E", "v", file.c_str()},      {"a]b", "E", "v", file.c_str()},
      {"S\n", "E", "v", file.c_str()},   {"S", "", "v", file.c_str()},      {"S", "a=b", "v", file.c_str()},
      {"S", ";E", "v", file.c_str()},    {"S", "[E", "v", file.c_str()},    {"S", "E", "two\r\nlines", file.c_str()},
      {"S", "E", "v", nullptr},          {"S", "E", "v", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WritePrivateProfileString(c.section, c.entry, c.value, c.fileName), 0);
  }
  // All rows share this file and it is compared once, so a difference here does not tell which row
  // caused it.
  EXPECT_EQ(ReadFile(file), original);
  // A file in a folder that does not exist cannot be written.
  EXPECT_EQ(WritePrivateProfileString("S", "E", "v", dir.File("no/such/x.ini").c_str()), 0);
  // Nor a directory.
  EXPECT_EQ(WritePrivateProfileString("S", "E", "v", dir.File("").c_str()), 0);
}

TEST_F(ProfileFileTest, UnreadableFileIsNotOverwritten) {
  // Comes before the callback, which has to create u.ini in this directory. The callback runs
  // unprivileged because permission bits do not stop root from reading.
  dir.OpenToAll();
  const std::string result = RunUnprivileged([this] {
    const std::string original = "[S]\r\nE=1\r\n";
    const std::string file = dir.Write("u.ini", original);
    ::chmod(file.c_str(), 0200);
    // Mode 0200 allows writing but not reading. A write that took the failed read for an empty
    // file would lose E=1.
    const BOOL written = WritePrivateProfileString("S", "F", "2", file.c_str());
    ::chmod(file.c_str(), 0600);
    return std::to_string(written) + (ReadFile(file) == original ? " whole" : " damaged");
  });
  EXPECT_EQ(result, "0 whole");
}

TEST_F(ProfileFileTest, WritingKeepsPermissionsAndFollowsLinks) {
  const std::string target = dir.Write("t.ini", "[S]\nE=1\n");
  // 0640 differs from the 0644 that a new file gets under the common umask of 022, so a recreated
  // file would show.
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  const std::string link = dir.File("link.ini");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  EXPECT_NE(WritePrivateProfileString("S", "E", "2", link.c_str()), 0);
  EXPECT_EQ(ReadFile(target), "[S]\nE=2\n");
  struct stat info {};
  ASSERT_EQ(::lstat(link.c_str(), &info), 0);
  // lstat looks at the link itself, so this fails if the write put a regular file in the link's
  // place.
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

}  // namespace
