/*
 * Drives DiskFile on real files in a temporary folder. A plain file is read and written as lines
 * or as records of fixed length, while a name ending in INI turns the same calls into reads and
 * writes of profile entries. Most tests run a table of cases and compare the text, the position
 * and the end flag after each call. Those calls share the file position, the position noted before
 * the latest step and the end flag, so their order within a test matters. Message boxes are
 * captured, which lets a test tell a warning from a silent failure.
 */
#include "files/DiskFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/loop/EventLoop.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/user/User.h"
#include "tests/support/TempDir.h"
#include "tests/support/Unprivileged.h"

namespace {

// Fills the section and key arguments, which only profile mode uses.
const DynString kNone;

class DiskFileTest : public ::testing::Test {
 protected:
  // Capturing must be on before any DiskFile is used, because reading or writing a closed one puts
  // up a box.
  void SetUp() override {
    ASSERT_TRUE(dir.Ok());
    platform::SetMessageBoxMode(platform::MessageBoxMode::Captured);
    platform::ClearCapturedMessageBoxes();
  }
  void TearDown() override { platform::ResetPlatform(); }

  TempDir dir;
};

// One expected call of Read, in the order the calls are made.
struct Read {
  std::string text;
  // Asked right after the read. A 1 beside a text means that this read returned the text and also
  // met the end, as "D" does in the first case.
  std::int16_t atEnd;
};

struct ReadCase {
  const char* name;
  // Built with an explicit length where the bytes hold a NUL, which would otherwise end the
  // literal early.
  std::string bytes;
  // 0 selects line mode, any other value is the record length in bytes.
  std::uint16_t recordLength;
  std::vector<Read> reads;
};

// A line ends at a CR, together with an LF right after it, or at 512 characters. Its end flag is
// set by the read that runs out of bytes: "AB\r" sets it at once while looking for the LF, but
// "AB\r\n" needs one more, empty read. A record loses its trailing blanks and whatever follows a
// NUL, yet is consumed whole. Even a short last record leaves the flag at 0; only the read that
// finds nothing sets it.
TEST_F(DiskFileTest, ReadsLinesAndRecords) {
  const std::string x600(600, 'x');
  const std::vector<ReadCase> cases = {
      {"CR LF, then a lone CR", std::string("AB\r\nC\rD"), 0, {{"AB", 0}, {"C", 0}, {"D", 1}}},
      {"lone LF stays in the line", std::string("A\nB\r\n"), 0, {{"A\nB", 0}, {"", 1}}},
      {"600 characters", x600, 0, {{x600.substr(0, 512), 0}, {x600.substr(512), 1}}},
      {"512 characters and CR LF", std::string(512, 'y') + "\r\n", 0, {{std::string(512, 'y'), 0}, {"", 0}, {"", 1}}},
      {"NUL bytes add nothing", std::string("A\0B\r\n\0", 6), 0, {{"AB", 0}, {"", 1}}},
      {"NUL does not count to 512", std::string(511, 'n') + std::string("\0yz", 3), 0,
       {{std::string(511, 'n') + "y", 0}, {"z", 1}}},
      {"empty file", "", 0, {{"", 1}, {"", 1}}},
      {"CR at the very end", "AB\r", 0, {{"AB", 1}}},
      {"CR CR LF", "\r\r\n", 0, {{"", 0}, {"", 0}, {"", 1}}},
      {"blanks are kept", "  A  \r\n", 0, {{"  A  ", 0}, {"", 1}}},
      {"bytes above 127", "\xff\x80", 0, {{"\xff\x80", 1}}},
      {"records with a short last one", "AB      CD", 8, {{"AB", 0}, {"CD", 0}, {"", 1}, {"", 1}}},
      {"record ends at its NUL", std::string("A\0BCxyz", 7), 4, {{"A", 0}, {"xyz", 0}, {"", 1}}},
      {"record keeps leading blanks", "  ABEFGH", 4, {{"  AB", 0}, {"EFGH", 0}, {"", 1}}},
      {"record holding a line end", "A\r\nB", 4, {{"A\r\nB", 0}, {"", 1}}},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Write("read.txt", c.bytes);
    DiskFile file;
    ASSERT_EQ(file.Open(path.c_str(), c.recordLength), 1);
    for (std::size_t i = 0; i < c.reads.size(); ++i) {
      SCOPED_TRACE("read " + std::to_string(i + 1));
      const DynString text = file.Read(kNone, kNone);
      EXPECT_EQ(std::string(text.Text()), c.reads[i].text);
      EXPECT_EQ(file.AtEnd(), c.reads[i].atEnd);
    }
    file.Close();
  }
  // Reading on past the end gives empty texts and no warning.
  EXPECT_TRUE(platform::CapturedMessageBoxes().empty());
}

// The first read takes the 4 bytes "AB\r\n", so Tell gives 4 while the saved position stays at 0.
// The second saves that 4 and stops at 8.
TEST_F(DiskFileTest, SavedPositionIsWhereTheLatestReadBegan) {
  const std::string path = dir.Write("p.txt", "AB\r\nCD\r\n");
  DiskFile file;
  ASSERT_EQ(file.Open(path.c_str(), 0), 1);
  EXPECT_EQ(file.SavedPosition(), 0);
  file.Read(kNone, kNone);
  EXPECT_EQ(file.SavedPosition(), 0);
  EXPECT_EQ(file.Tell(), 4);
  file.Read(kNone, kNone);
  EXPECT_EQ(file.SavedPosition(), 4);
  EXPECT_EQ(file.Tell(), 8);
}

struct NameCase {
  const char* name;
  bool profile;
};

// The last three characters decide, once trailing blanks are dropped and whatever their case. No
// dot is needed, so "ASCIINI" counts, but the final dot of "PROG.INI." spoils the match.
TEST_F(DiskFileTest, NamesEndingInIniSelectProfileMode) {
  const std::vector<NameCase> cases = {
      {"PROG.INI", true}, {"prog.ini  ", true}, {"ASCIINI", true}, {"x.Ini", true}, {"ini", true},
      {"PROG.IN", false}, {"INI.TXT", false},   {"IN", false},      {"", false},     {"   ", false},
      {"PROG.INI.", false},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(std::string("'") + c.name + "'");
    EXPECT_EQ(DiskFile::NamesProfileFile(c.name), c.profile);
    // Names without a visible character are put to the static check only; the empty one would lead
    // to the folder itself, which does not open.
    if (std::string(c.name).find_first_not_of(' ') == std::string::npos) continue;
    DiskFile file;
    // None of these files exists beforehand, and the open succeeds all the same.
    ASSERT_EQ(file.Open(dir.File(c.name).c_str(), 0), 1);
    EXPECT_EQ(file.ProfileMode(), c.profile ? 1 : 0);
  }
}

// Section and key are found whatever their case, and the blanks around a value are dropped.
TEST_F(DiskFileTest, ProfileModeReadsAndWritesEntries) {
  const std::string path = dir.Write("s.ini", "[Main]\r\nName=  Orvik  \r\n");
  DiskFile file;
  ASSERT_EQ(file.Open(path.c_str(), 0), 1);
  EXPECT_EQ(file.ProfileMode(), 1);
  EXPECT_STREQ(file.Read("main", "name").Text(), "Orvik");
  EXPECT_STREQ(file.Read("Main", "Missing").Text(), "");
  EXPECT_STREQ(file.Read(kNone, kNone).Text(), "");
  // In this mode the arguments are section, key and value; in the other modes the first one is the
  // text.
  EXPECT_EQ(file.Write("Main", "Port", "COM3"), 1);
  EXPECT_STREQ(file.Read("Main", "Port").Text(), "COM3");
  // The value read is cut to 255 characters.
  EXPECT_EQ(file.Write("Main", "Long", std::string(300, 'v').c_str()), 1);
  EXPECT_EQ(std::string(file.Read("Main", "Long").Text()), std::string(255, 'v'));
  // Nothing moves, and the end is never reached.
  EXPECT_EQ(file.AtEnd(), 0);
  // A profile file has no position, so each move answers -1 and leaves the end flag alone.
  EXPECT_EQ(file.SeekEnd(), -1);
  EXPECT_EQ(file.AtEnd(), 0);
  EXPECT_EQ(file.Rewind(), -1);
  EXPECT_EQ(file.SeekTo(3), -1);
  // A second open keeps the first file.
  EXPECT_EQ(file.Open(dir.File("other.txt").c_str(), 0), 1);
  EXPECT_EQ(file.ProfileMode(), 1);
  EXPECT_STREQ(file.Name().Text(), path.c_str());
}

// One Write for each text, then the whole file compared with the bytes.
struct WriteCase {
  const char* name;
  std::uint16_t recordLength;
  std::vector<std::string> texts;
  std::string bytes;
};

// Line mode adds CR LF and stops at the first CR of the text, but lets a lone LF through. Record
// mode writes exactly the record length and no line end, so at length 4 "AB" and an empty text
// give 4 + 4 = 8 bytes.
TEST_F(DiskFileTest, WritesLinesAndRecords) {
  const std::vector<WriteCase> cases = {
      {"line cut at its CR", 0, {"X\rY"}, "X\r\n"},
      {"lines", 0, {"one", "", "two\nthree"}, "one\r\n\r\ntwo\nthree\r\n"},
      {"record cut", 4, {"ABCDEFGHIJ"}, "ABCD"},
      {"record filled with blanks", 4, {"AB", ""}, "AB      "},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File("write.txt");
    // Opening keeps the bytes of an existing file. Without the removal, "ABCD" would cover only
    // the first 4 of the 18 bytes left by the case before.
    std::remove(path.c_str());
    DiskFile file;
    ASSERT_EQ(file.Open(path.c_str(), c.recordLength), 1);  // creates the file
    for (const std::string& text : c.texts) EXPECT_EQ(file.Write(text.c_str(), "ignored", "ignored"), 1);
    file.Close();
    EXPECT_EQ(ReadFile(path), c.bytes);
  }
}

// A write replaces bytes in place and inserts nothing. "old line\r\n" ends at 10; "NEW\r\n" then
// covers 5 of the 8 bytes of "second\r\n", and the leftover "d\r\n" becomes the third line.
TEST_F(DiskFileTest, WriteThenReadBackThroughTheSameFile) {
  const std::string path = dir.Write("rw.txt", "old line\r\nsecond\r\n");
  DiskFile file;
  ASSERT_EQ(file.Open(path.c_str(), 0), 1);
  EXPECT_STREQ(file.Read(kNone, kNone).Text(), "old line");
  EXPECT_EQ(file.Write("NEW", kNone, kNone), 1);  // over "second"
  // A write notes its starting position just as a read does.
  EXPECT_EQ(file.SavedPosition(), 10);
  EXPECT_EQ(file.Rewind(), 0);
  EXPECT_STREQ(file.Read(kNone, kNone).Text(), "old line");
  EXPECT_STREQ(file.Read(kNone, kNone).Text(), "NEW");
  EXPECT_STREQ(file.Read(kNone, kNone).Text(), "d");
}

// Opening an object that is already open ignores the new name and record length, but goes back to
// the start and clears the end flag.
TEST_F(DiskFileTest, SecondOpenKeepsTheFileAndRewinds) {
  const std::string first = dir.Write("first.txt", "A\r\nB\r\n");
  const std::string second = dir.Write("second.txt", "Z\r\n");
  DiskFile file;
  ASSERT_EQ(file.Open(first.c_str(), 0), 1);
  file.Read(kNone, kNone);
  file.Read(kNone, kNone);
  // Both lines are closed by CR LF, so it takes this third, empty read to set the end.
  file.Read(kNone, kNone);
  EXPECT_EQ(file.AtEnd(), 1);
  EXPECT_EQ(file.Open(second.c_str(), 8), 1);
  EXPECT_STREQ(file.Name().Text(), first.c_str());
  EXPECT_EQ(file.AtEnd(), 0);
  EXPECT_STREQ(file.Read(kNone, kNone).Text(), "A");  // still line mode
}

// A move returns the new position, held to the file's length, and sets the end flag exactly when
// it lands there: 1000 in a file of 10 bytes gives 10 and 1.
TEST_F(DiskFileTest, MovesSetAndClearTheEnd) {
  const std::string path = dir.Write("m.txt", "0123456789");
  DiskFile file;
  ASSERT_EQ(file.Open(path.c_str(), 0), 1);
  EXPECT_EQ(file.Length(), 10);
  struct Move {
    const char* name;
    // A lambda without captures converts to a plain function pointer, so each row can carry its
    // own call.
    std::int32_t (*move)(DiskFile&);
    std::int32_t position;
    std::int16_t atEnd;
  };
  // The rows run in this order on one open file; each expects the position of the row before it as
  // the saved one.
  const std::vector<Move> moves = {
      {"SeekTo 4", [](DiskFile& f) { return f.SeekTo(4); }, 4, 0},
      {"SeekTo the length", [](DiskFile& f) { return f.SeekTo(10); }, 10, 1},
      {"SeekTo 9", [](DiskFile& f) { return f.SeekTo(9); }, 9, 0},
      {"SeekTo beyond", [](DiskFile& f) { return f.SeekTo(1000); }, 10, 1},
      {"Rewind", [](DiskFile& f) { return f.Rewind(); }, 0, 0},
      {"SeekEnd", [](DiskFile& f) { return f.SeekEnd(); }, 10, 1},
      {"SeekTo 0", [](DiskFile& f) { return f.SeekTo(0); }, 0, 0},
  };
  std::int32_t before = 0;
  for (const Move& m : moves) {
    SCOPED_TRACE(m.name);
    EXPECT_EQ(m.move(file), m.position);
    EXPECT_EQ(file.Tell(), m.position);
    EXPECT_EQ(file.AtEnd(), m.atEnd);
    EXPECT_EQ(file.SavedPosition(), before);
    EXPECT_EQ(file.Length(), 10);
    EXPECT_EQ(file.Tell(), m.position);  // Length leaves the position alone
    before = m.position;
  }
  // The end stays set through reads until a move.
  file.SeekEnd();
  file.Read(kNone, kNone);
  file.Read(kNone, kNone);
  EXPECT_EQ(file.AtEnd(), 1);
}

// Here 0 is a real position, unlike the -1 of a closed object.
TEST_F(DiskFileTest, SeekEndOfAnEmptyFileOnlySetsTheEnd) {
  const std::string path = dir.Write("e.txt", "");
  DiskFile file;
  ASSERT_EQ(file.Open(path.c_str(), 0), 1);
  EXPECT_EQ(file.SeekEnd(), 0);
  EXPECT_EQ(file.AtEnd(), 1);
  EXPECT_EQ(file.SavedPosition(), 0);
}

// Only Read and Write warn, each with one box and one beep; the moves just answer -1.
TEST_F(DiskFileTest, ClosedObjectWarnsAndDoesNothing) {
  DiskFile file;
  EXPECT_STREQ(file.Read(kNone, kNone).Text(), "");
  // The result is 1 although nothing is written, so it does not tell a caller that the file was
  // closed.
  EXPECT_EQ(file.Write("text", kNone, kNone), 1);
  EXPECT_EQ(file.AtEnd(), 0);
  EXPECT_EQ(file.SeekTo(0), -1);
  EXPECT_EQ(file.Rewind(), -1);
  EXPECT_EQ(file.SeekEnd(), -1);
  EXPECT_EQ(file.AtEnd(), 0);
  // Closing an object that is not open, even twice, adds no box to the two expected below.
  file.Close();
  file.Close();
  const auto& boxes = platform::CapturedMessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "Cannot READ! File not OPEN!");
  EXPECT_EQ(boxes[1].text, "Cannot WRITE! File not OPEN!");
  for (const auto& box : boxes) {
    EXPECT_EQ(box.caption, "ERROR");
    EXPECT_EQ(box.owner, 0);
    EXPECT_EQ(box.type, MB_OK);
  }
  EXPECT_EQ(platform::CapturedBeeps(), (std::vector<UINT>{0xFFFF, 0xFFFF}));
}

TEST_F(DiskFileTest, CloseResetsEveryField) {
  const std::string path = dir.Write("c.txt", "AB");
  DiskFile file;
  ASSERT_EQ(file.Open(path.c_str(), 2), 1);
  file.Read(kNone, kNone);
  // The first read takes the whole record with the flag at 0. This one finds nothing and sets it,
  // so that Close has something to reset.
  file.Read(kNone, kNone);
  EXPECT_EQ(file.AtEnd(), 1);
  file.Close();
  EXPECT_EQ(file.IsOpen(), 0);
  EXPECT_EQ(file.AtEnd(), 0);
  EXPECT_EQ(file.SavedPosition(), 0);
  EXPECT_TRUE(file.Name().IsEmpty());
  // A new open starts afresh, in the new mode.
  ASSERT_EQ(file.Open(path.c_str(), 0), 1);
  EXPECT_STREQ(file.Read(kNone, kNone).Text(), "AB");
}

TEST_F(DiskFileTest, ExistsAndOpenFailures) {
  const std::string present = dir.Write("here.txt", "x");
  DiskFile file;
  EXPECT_EQ(file.Exists(present.c_str()), 1);
  EXPECT_EQ(file.Exists(dir.File("missing.txt").c_str()), 0);
  // The folder itself does not count as a file.
  EXPECT_EQ(file.Exists(dir.File("").c_str()), 0);
  // While open, everything exists.
  ASSERT_EQ(file.Open(present.c_str(), 0), 1);
  EXPECT_EQ(file.Exists(dir.File("missing.txt").c_str()), 1);
  // Needed before the loop: an open object would keep its file and answer 1 to every name.
  file.Close();

  // The folder itself, a file in a folder that does not exist (Open creates files, not folders)
  // and an empty name.
  for (const std::string& bad : {dir.File(""), dir.File("no/such/folder.txt"), std::string()}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(file.Open(bad.c_str(), 0), 0);
    EXPECT_EQ(file.IsOpen(), 0);
  }
  EXPECT_TRUE(platform::CapturedMessageBoxes().empty());
}

// Permissions, checked as an ordinary user: a read-only file opens for
// reading (its lines read, a write changes nothing), and a file that cannot
// be read is neither opened nor emptied by being created anew.
TEST_F(DiskFileTest, FilesWithoutPermissionKeepTheirBytesAndReadOnlyOnesRead) {
  // The folder has to admit the ordinary user the lambda runs as. Root would pass the permission
  // checks whatever the mode.
  dir.OpenToAll();
  const std::string result = RunUnprivileged([this] {
    std::string out;
    for (const auto& [name, mode] : {std::pair{"readonly.txt", 0444}, std::pair{"writeonly.txt", 0200},
                                     std::pair{"none.txt", 0000}}) {
      const std::string path = dir.Write(name, "W 0B00.01:00\r\n");
      ::chmod(path.c_str(), static_cast<mode_t>(mode));
      DiskFile file;
      const int opened = file.Open(path.c_str(), 0);
      std::string line;
      // Reading an object that did not open would put up a box.
      if (opened != 0) {
        line = file.Read(kNone, kNone).Text();
        file.Write("changed", kNone, kNone);
        file.Close();
      }
      ::chmod(path.c_str(), 0600);
      // ReadFile needs the read permission, so the mode is widened before the bytes are counted.
      out += std::string(name) + " open " + std::to_string(opened) + " line '" + line + "' bytes " +
             std::to_string(ReadFile(path).size()) + "; ";
    }
    return out;
  });
  EXPECT_EQ(result,
            "readonly.txt open 1 line 'W 0B00.01:00' bytes 14; writeonly.txt open 0 line '' bytes 14; "
            "none.txt open 0 line '' bytes 14; ");
}

}  // namespace
