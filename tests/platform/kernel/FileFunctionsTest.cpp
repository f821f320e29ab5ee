/*
 * Runs the _lopen family of file calls against real files in a temporary directory. A test usually
 * puts a file there, works on it through an HFILE and, after _lclose, reads it back by path, so
 * both the handle's view and the stored bytes are checked. Handles come from a table that belongs
 * to the platform and not to a test, so the teardown resets the platform after each one. Reads are
 * buffered, and several tests check that this never shows in positions or contents.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/kernel/Files.h"
#include "platform/loop/EventLoop.h"
#include "tests/support/TempDir.h"

namespace {

// _lread and _lwrite return an unsigned count, so their failure value is -1 converted to UINT,
// which no real count here reaches.
constexpr UINT kFailed = static_cast<UINT>(-1);

class FileFunctionsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.Ok()); }
  // The reset closes handles a test leaves open; the full table test leaves nearly all of its
  // handles to it.
  void TearDown() override { platform::ResetPlatform(); }

  // Reads from the current position, so a caller that wants the whole file seeks to 0 first. The
  // small chunk makes longer contents take several reads. End of file and failure both end the
  // loop, and the caller cannot tell them apart.
  std::string ReadAll(HFILE file) {
    std::string out;
    char chunk[7];
    for (;;) {
      const UINT got = _lread(file, chunk, sizeof chunk);
      if (got == 0 || got == kFailed) break;
      out.append(chunk, got);
    }
    return out;
  }

  TempDir dir;
};

TEST_F(FileFunctionsTest, OpenModesGrantTheirAccessOnly) {
  const std::string path = dir.Write("f.txt", "hello");
  struct Case {
    std::int16_t mode;
    bool canRead;
    bool canWrite;
  };
  for (const Case& c : {Case{OF_READ, true, false}, Case{OF_WRITE, false, true}, Case{OF_READWRITE, true, true}}) {
    SCOPED_TRACE(c.mode);
    const HFILE file = _lopen(path.c_str(), c.mode);
    ASSERT_NE(file, HFILE_ERROR);
    char byte = 0;
    EXPECT_EQ(_lread(file, &byte, 1) == 1, c.canRead);
    // Puts the position back to 0 whether or not the read moved it, so a permitted write replaces
    // the h with another h and the file still reads hello at the end.
    EXPECT_EQ(_llseek(file, 0, 0), 0);
    EXPECT_EQ(_lwrite(file, "h", 1) == 1, c.canWrite);
    EXPECT_EQ(_lclose(file), 0);
  }
  EXPECT_EQ(ReadFile(path), "hello");
}

TEST_F(FileFunctionsTest, OpenFailsForWhatIsNotARegularFile) {
  const std::string fifo = dir.File("pipe");
  // Opening a pipe for reading normally waits for a writer. Nobody writes to this one, so _lopen
  // has to refuse it without waiting.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string file = dir.Write("f", "x");
  struct Case {
    std::string path;
    std::int16_t mode;
  };
  // The last three rows name an existing regular file, so there the mode alone causes the failure.
  const std::vector<Case> cases = {
      {dir.File(""), OF_READ},  {dir.File("."), OF_READWRITE}, {dir.File("missing"), OF_READ},
      {fifo, OF_READ},          {fifo, OF_READWRITE},          {"", OF_READ},
      {file, 3},                {file, -1},                    {file, 0x0100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " mode " + std::to_string(c.mode));
    EXPECT_EQ(_lopen(c.path.c_str(), c.mode), HFILE_ERROR);
  }
  EXPECT_EQ(_lopen(nullptr, OF_READ), HFILE_ERROR);
  EXPECT_EQ(_lcreat(dir.File("").c_str(), 0), HFILE_ERROR);
  EXPECT_EQ(_lcreat(fifo.c_str(), 0), HFILE_ERROR);
  // Sharing bits are accepted.
  const HFILE shared = _lopen(file.c_str(), OF_READ | 0x0040);
  EXPECT_NE(shared, HFILE_ERROR);
  _lclose(shared);
}

TEST_F(FileFunctionsTest, CreateTruncatesAndGivesReadWriteHandle) {
  const std::string path = dir.Write("c.txt", "old contents");
  const HFILE file = _lcreat(path.c_str(), 0);
  ASSERT_NE(file, HFILE_ERROR);
  // The end is at 0 before anything is written: the 12 old bytes went when the file was created.
  EXPECT_EQ(_llseek(file, 0, 2), 0);
  EXPECT_EQ(_lwrite(file, "new", 3), 3);
  EXPECT_EQ(_llseek(file, 0, 0), 0);
  EXPECT_EQ(ReadAll(file), "new");
  _lclose(file);
  EXPECT_EQ(ReadFile(path), "new");
}

TEST_F(FileFunctionsTest, ReadOnlyAttributeStillWritesThroughTheHandle) {
  const std::string path = dir.File("ro.txt");
  const HFILE file = _lcreat(path.c_str(), 1);
  ASSERT_NE(file, HFILE_ERROR);
  EXPECT_EQ(_lwrite(file, "abc", 3), 3);
  _lclose(file);
  EXPECT_EQ(ReadFile(path), "abc");
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // Attribute 1 ends as a file without a write bit for owner, group or others, although the handle
  // could write.
  EXPECT_EQ(info.st_mode & 0222, 0u);
}

TEST_F(FileFunctionsTest, ByteReadsSeeksAndWritesStayConsistent) {
  // More than one buffer block, so reads cross block edges.
  std::string bytes;
  for (int i = 0; i < 10000; ++i) bytes.push_back(static_cast<char>('a' + i % 26));
  const std::string path = dir.Write("big.txt", bytes);
  const HFILE file = _lopen(path.c_str(), OF_READWRITE);
  ASSERT_NE(file, HFILE_ERROR);

  std::string seen;
  for (int i = 0; i < 5000; ++i) {
    char byte = 0;
    ASSERT_EQ(_lread(file, &byte, 1), 1);
    seen.push_back(byte);
  }
  EXPECT_EQ(seen, bytes.substr(0, 5000));
  // The position counts the bytes handed out, not how far the buffer has read ahead: 5000 reads of
  // one byte give 5000.
  EXPECT_EQ(_llseek(file, 0, 1), 5000);
  // Back by one: the same byte comes again.
  EXPECT_EQ(_llseek(file, -1, 1), 4999);
  char byte = 0;
  ASSERT_EQ(_lread(file, &byte, 1), 1);
  EXPECT_EQ(byte, bytes[4999]);
  // A write in the middle of the buffered block is seen by the next read.
  EXPECT_EQ(_llseek(file, 10, 0), 10);
  EXPECT_EQ(_lwrite(file, "XYZ", 3), 3);
  // The write moved the position from 10 to 13, and one further is 14.
  EXPECT_EQ(_llseek(file, 1, 1), 14);
  EXPECT_EQ(_llseek(file, 8, 0), 8);
  char window[8] = {};
  ASSERT_EQ(_lread(file, window, 8), 8);
  // The window covers offsets 8 to 15: two old bytes, the three written at 10 to 12, then three
  // old ones from 13.
  EXPECT_EQ(std::string(window, 8), bytes.substr(8, 2) + "XYZ" + bytes.substr(13, 3));
  // A read larger than a block, and the end.
  EXPECT_EQ(_llseek(file, 0, 0), 0);
  std::vector<char> all(12000);
  // A request beyond the end gets what there is, 10000 of 12000. The read after it gives 0, which
  // means the end and differs from kFailed.
  EXPECT_EQ(_lread(file, all.data(), 12000), 10000);
  EXPECT_EQ(_lread(file, all.data(), 1), 0);
  EXPECT_EQ(_llseek(file, 0, 2), 10000);
  _lclose(file);
}

// The read system calls this process has made so far, or -1 where the
// system does not count them.
long ReadSystemCalls() {
  // The file holds pairs of a name and a number. Names keep their colon because >> splits at white
  // space. If the file cannot be opened the loop never runs and the result is -1.
  std::ifstream io("/proc/self/io");
  std::string key;
  long value = 0;
  while (io >> key >> value) {
    if (key == "syscr:") return value;
  }
  return -1;
}

TEST_F(FileFunctionsTest, ReadingOneByteAtATimeDoesNotCallTheSystemForEachByte) {
  const std::string bytes(100000, 'r');
  const std::string path = dir.Write("bytes.txt", bytes);
  const HFILE file = _lopen(path.c_str(), OF_READ);
  ASSERT_NE(file, HFILE_ERROR);
  // The count is for the whole process and includes reading the counter file itself, so the test
  // sets a generous limit instead of an exact number.
  const long before = ReadSystemCalls();
  if (before < 0) GTEST_SKIP() << "no count of read system calls here";
  std::size_t got = 0;
  char byte = 0;
  while (_lread(file, &byte, 1) == 1) ++got;
  const long calls = ReadSystemCalls() - before;
  _lclose(file);
  EXPECT_EQ(got, bytes.size());
  // Block by block: a few dozen reads for 100,000 bytes, not one a byte.
  EXPECT_LT(calls, 200) << calls << " read system calls";
}

TEST_F(FileFunctionsTest, SeekOriginsAndLimits) {
  const std::string path = dir.Write("s.txt", "0123456789");
  const HFILE file = _lopen(path.c_str(), OF_READWRITE);
  ASSERT_NE(file, HFILE_ERROR);
  struct Case {
    LONG offset;
    std::int16_t origin;
    LONG result;
  };
  // The rows run in order on one handle: 2 from the current position gives 5 because the row
  // before left it at 3. The last three fail: before the start, 15 - 100 below 0, and an origin
  // that does not exist.
  const std::vector<Case> cases = {
      {3, 0, 3}, {2, 1, 5}, {0, 1, 5}, {-1, 2, 9}, {0, 2, 10}, {5, 2, 15},  // past the end is allowed
      {-1, 0, -1}, {-100, 1, -1}, {0, 3, -1},
  };
  LONG position = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + " from " + std::to_string(c.origin));
    EXPECT_EQ(_llseek(file, c.offset, c.origin), c.result);
    if (c.result >= 0) position = c.result;
    EXPECT_EQ(_llseek(file, 0, 1), position);  // a failed move keeps the position
  }
  // Reading past the end gives nothing; writing there extends the file.
  char byte = 0;
  EXPECT_EQ(_lread(file, &byte, 1), 0);
  // The failed moves left the position at 15, so one byte written there makes the file 16 long.
  EXPECT_EQ(_lwrite(file, "!", 1), 1);
  EXPECT_EQ(_llseek(file, 0, 2), 16);
  // Writing nothing cuts the file at the position.
  EXPECT_EQ(_llseek(file, 4, 0), 4);
  EXPECT_EQ(_lwrite(file, "", 0), 0);
  EXPECT_EQ(_llseek(file, 0, 2), 4);
  _lclose(file);
  EXPECT_EQ(ReadFile(path), "0123");
}

TEST_F(FileFunctionsTest, BadHandlesFail) {
  char byte = 0;
  // The test has opened nothing yet, so small numbers such as 4 and 5 must fail just as -1 does.
  for (HFILE bad : {HFILE{-1}, HFILE{0}, HFILE{4}, HFILE{5}, HFILE{300}, HFILE{32767}}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(_lread(bad, &byte, 1), kFailed);
    EXPECT_EQ(_lwrite(bad, "x", 1), kFailed);
    EXPECT_EQ(_llseek(bad, 0, 0), -1);
    EXPECT_EQ(_lclose(bad), HFILE_ERROR);
  }
  const std::string path = dir.Write("h.txt", "x");
  const HFILE file = _lopen(path.c_str(), OF_READ);
  ASSERT_NE(file, HFILE_ERROR);
  EXPECT_EQ(_lclose(file), 0);
  EXPECT_EQ(_lclose(file), HFILE_ERROR);  // already closed
  EXPECT_EQ(_lread(file, &byte, 1), kFailed);
}

TEST_F(FileFunctionsTest, HandlesAreSmallAndReused) {
  const std::string path = dir.Write("r.txt", "x");
  const HFILE first = _lopen(path.c_str(), OF_READ);
  const HFILE second = _lopen(path.c_str(), OF_READ);
  ASSERT_NE(first, HFILE_ERROR);
  ASSERT_NE(second, HFILE_ERROR);
  EXPECT_NE(first, second);
  EXPECT_GT(first, 0);
  EXPECT_LT(second, 300);
  _lclose(first);
  // The second handle is still open, so the number that comes back is the one just freed.
  EXPECT_EQ(_lopen(path.c_str(), OF_READ), first);
}

TEST_F(FileFunctionsTest, PlatformResetClosesLeakedHandles) {
  const std::string path = dir.Write("l.txt", "x");
  const HFILE leaked = _lopen(path.c_str(), OF_READ);
  ASSERT_NE(leaked, HFILE_ERROR);
  platform::ResetPlatform();
  char byte = 0;
  EXPECT_EQ(_lread(leaked, &byte, 1), kFailed);
  EXPECT_EQ(_lclose(leaked), HFILE_ERROR);
}

TEST_F(FileFunctionsTest, TableFullFailsCleanly) {
  const std::string path = dir.Write("many.txt", "x");
  std::vector<HFILE> open;
  // 2000 only bounds the loop. The test does not fix the table's size, just that it holds at least
  // one file and runs out before that.
  for (int i = 0; i < 2000; ++i) {
    const HFILE file = _lopen(path.c_str(), OF_READ);
    if (file == HFILE_ERROR) break;
    open.push_back(file);
  }
  EXPECT_LT(open.size(), 2000u);
  EXPECT_FALSE(open.empty());
  _lclose(open.back());
  const HFILE again = _lopen(path.c_str(), OF_READ);
  // The closed handle left the only free place, so the next open must get its number.
  EXPECT_EQ(again, open.back());
}

}  // namespace
