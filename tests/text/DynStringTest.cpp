/*
 * Tests how DynString creates, copies, appends and measures texts, and what it does when no block
 * can be had. The fixture collects message boxes: Shown() gives their texts and Forget() drops
 * them, so a test can demand silence as well as a warning. Memory is controlled by two scoped
 * objects, one recording the size of each request and one making requests fail. Both act only
 * while they live, so a string that needs its block must be made before the failing one, or after
 * it has gone.
 */
#include "text/DynString.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/text/TextTestSupport.h"
#include "text/TextAllocator.h"

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using DynStringTest = CapturedBoxes;

// Records the size of every block requested, to check blocks are exact.
std::vector<std::size_t> gRequests;
// A plain function has no object to keep the sizes in, hence the global list.
char* RecordingAllocate(std::size_t bytes) {
  gRequests.push_back(bytes);
  return static_cast<char*>(std::malloc(bytes));
}

// Records for as long as it lives, then puts the previous allocator back so that later tests are
// not affected. The list is cleared at the start, so Last() is 0 until the first request.
class RecordingAllocator {
 public:
  RecordingAllocator() : previous_(text::SetTextAllocator(RecordingAllocate)) { gRequests.clear(); }
  ~RecordingAllocator() { text::SetTextAllocator(previous_); }
  std::size_t Last() const { return gRequests.empty() ? 0 : gRequests.back(); }

 private:
  text::TextAllocateFunction previous_;
};

TEST_F(DynStringTest, EmptyStringHasAReadableZeroByte) {
  DynString s;
  EXPECT_EQ(s.Length(), 0);
  EXPECT_TRUE(s.IsEmpty());
  ASSERT_NE(s.Text(), nullptr);
  EXPECT_STREQ(s.Text(), "");
  EXPECT_THAT(Shown(), IsEmpty());
}

TEST_F(DynStringTest, CreatingFromATextKeepsItsOwnCopy) {
  char source[] = "HELLO";
  DynString s(source);
  // Changing the source afterwards would show through if the string had kept the pointer.
  source[0] = 'J';
  EXPECT_STREQ(s.Text(), "HELLO");
  EXPECT_NE(s.Text(), source);
  EXPECT_STREQ(DynString(static_cast<const char*>(nullptr)).Text(), "");
}

// Sends each number through creation, Assign and Append, which must agree on its text. Zero shows
// the difference from usual formatting: appended to "x=", it leaves "x=".
TEST_F(DynStringTest, NumberText) {
  struct Row {
    float number;
    const char* text;
  };
  const Row rows[] = {
      {0, ""},  // zero is the empty text: callers pad or test for it themselves
      {7, "7"},           {12, "12"},         {1995, "1995"},     {-5, "-5"},
      {-1, "-1"},         {65535, "65535"},   {-32768, "-32768"}, {100000, "100000"},
      {16777216, "16777216"},
      {16777217.0f, "16777216"},  // beyond 2^24 a float holds the nearest value it can
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.number);
    EXPECT_STREQ(DynString(row.number).Text(), row.text);
    DynString assigned("old");
    EXPECT_STREQ(assigned.Assign(row.number).Text(), row.text);
    DynString appended("x=");
    EXPECT_EQ(std::string(appended.Append(row.number).Text()), std::string("x=") + row.text);
  }
}

TEST_F(DynStringTest, IntegersOfEveryWidthBecomeNumberText) {
  EXPECT_STREQ(DynString(0).Text(), "");
  EXPECT_STREQ(DynString(std::int16_t{-3}).Text(), "-3");
  EXPECT_STREQ(DynString(std::uint16_t{65535}).Text(), "65535");
  EXPECT_STREQ(DynString(std::uint8_t{200}).Text(), "200");  // a byte value, not a character
  EXPECT_STREQ(DynString(std::int32_t{-123456}).Text(), "-123456");
  EXPECT_STREQ(DynString(std::uint32_t{1996}).Text(), "1996");
  // Numbers travel as 32-bit floats: past 2^24 the nearest value that holds.
  EXPECT_STREQ(DynString(std::int32_t{16777217}).Text(), "16777216");
  // Between 2^24 and 2^25 floats are 2 apart, so -16777219 lies halfway between -16777218 and
  // -16777220. The tie goes to the even significand, which gives -16777220; by the same rule
  // 16777217 above goes down to 16777216.
  EXPECT_STREQ(DynString(std::int32_t{-16777219}).Text(), "-16777220");
}

TEST_F(DynStringTest, CopiesAreDeep) {
  DynString original("ABC");
  DynString copy(original);
  EXPECT_NE(copy.Text(), original.Text());
  copy.Append("D");
  EXPECT_STREQ(original.Text(), "ABC");
  EXPECT_STREQ(copy.Text(), "ABCD");

  DynString assigned;
  assigned = original;
  EXPECT_NE(assigned.Text(), original.Text());
  EXPECT_STREQ(assigned.Text(), "ABC");
}

// A move hands over the block itself, so the address stays the same and no copy is made. The
// source must then read as empty and still accept new text.
TEST_F(DynStringTest, MovedFromStringIsEmptyAndUsable) {
  DynString source("ABC");
  const char* block = source.Text();
  DynString moved(std::move(source));
  EXPECT_EQ(moved.Text(), block);
  EXPECT_TRUE(source.IsEmpty());  // NOLINT: a moved-from string stays usable
  EXPECT_EQ(source.Length(), 0);
  source.Append("X");
  EXPECT_STREQ(source.Text(), "X");

  DynString target("old");
  target = std::move(moved);
  EXPECT_STREQ(target.Text(), "ABC");
  EXPECT_STREQ(moved.Text(), "");  // NOLINT
}

// Assign has to notice that source and target are the same string: the block must stay the very
// same one, not a fresh copy. The second half goes through operator= instead.
TEST_F(DynStringTest, AssignToItselfLeavesTheText) {
  DynString s("SAME");
  const char* block = s.Text();
  s.Assign(s);
  EXPECT_EQ(s.Text(), block);
  EXPECT_STREQ(s.Text(), "SAME");
  auto& alias = s;
  s = alias;
  EXPECT_STREQ(s.Text(), "SAME");
}

// The argument points into the string's own block, so the characters must be copied before that
// block is given up. Skipping 2 characters drops "R ".
TEST_F(DynStringTest, AssignATailOfItsOwnText) {
  DynString s("R 0840.02");
  s.Assign(s.Text() + 2);
  EXPECT_STREQ(s.Text(), "0840.02");
  s.Assign(s.Text());
  EXPECT_STREQ(s.Text(), "0840.02");
}

TEST_F(DynStringTest, Append) {
  struct Row {
    const char* start;
    const char* added;
    const char* result;
  };
  const Row rows[] = {
      {"abc", "", "abc"},
      {"", "abc", "abc"},
      {"", "", ""},
      {"W 0845.05:", "6001", "W 0845.05:6001"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.start) + "+" + row.added);
    DynString text(row.start);
    EXPECT_STREQ(text.Append(row.added).Text(), row.result);
    DynString other(row.start);
    EXPECT_STREQ(other.Append(DynString(row.added)).Text(), row.result);
  }
  // Source and target share one block here, so both halves must be taken from the old text before
  // it is replaced.
  DynString self("ab");
  EXPECT_STREQ(self.Append(self).Text(), "abab");
}

TEST_F(DynStringTest, ClearGivesTheEmptyText) {
  DynString s("something");
  s.Clear();
  EXPECT_TRUE(s.IsEmpty());
  EXPECT_STREQ(s.Text(), "");
}

TEST_F(DynStringTest, Equals) {
  struct Row {
    const char* a;
    const char* b;
    bool equal;
  };
  const Row rows[] = {
      {"", "", true},
      {"ab", "abc", false},  // lengths differ
      {"abc", "ab", false},
      {"AB", "ab", false},  // case counts
      {"W ", "W ", true},
      {"W ", "R ", false},
      {"\xE9", "\xC9", false},  // bytes, no code page
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.a) + " vs " + row.b);
    EXPECT_EQ(DynString(row.a).Equals(row.b), row.equal);
    EXPECT_EQ(DynString(row.a).Equals(DynString(row.b)), row.equal);
  }
}

// Follows one string through its operations; each expected size is the new length plus the zero
// byte. "hello" asks for 5 + 1 = 6 bytes, with "ab" added 7 + 1 = 8, the text of 1995 asks for 5,
// and the empty text of 0 still asks for 1.
TEST_F(DynStringTest, BlocksAreExactlyLengthPlusOne) {
  RecordingAllocator recorder;
  DynString s("hello");
  EXPECT_EQ(recorder.Last(), 6u);
  s.Append("ab");
  EXPECT_EQ(recorder.Last(), 8u);
  s.Assign(1995);
  EXPECT_EQ(recorder.Last(), 5u);
  s.Assign(0);
  EXPECT_EQ(recorder.Last(), 1u);
  s.Assign("abc").PadLeft("0", 6);
  EXPECT_EQ(recorder.Last(), 7u);
  s.TrimLeft("0");
  EXPECT_EQ(recorder.Last(), 4u);
  s.AppendCRLF();
  EXPECT_EQ(recorder.Last(), 6u);
  // The text is "abc" with CR and LF here, so Mid(2, 2) is "bc" and needs 3 bytes.
  DynString tail = s.Mid(2, 2);
  EXPECT_EQ(recorder.Last(), 3u);
  // Six hex digits make three characters, so the block shrinks to 4 bytes.
  s.Assign("414243").FromHex();
  EXPECT_EQ(recorder.Last(), 4u);
  EXPECT_STREQ(s.Text(), "ABC");
}

// ---- measuring ----------------------------------------------------------------

TEST_F(DynStringTest, LengthWarningFromThreeThousandCharacters) {
  // 2999 is the greatest length measured without a box.
  const std::string shorter(2999, 'x');
  DynString quiet(shorter.c_str());
  EXPECT_EQ(quiet.Length(), 2999);
  EXPECT_THAT(Shown(), IsEmpty());

  // The box speaks of more than 3000, but a length of exactly 3000 already raises it.
  const std::string limit(3000, 'x');
  DynString warned(limit.c_str());
  // Each() also passes on an empty list, so the list must first be shown to hold something.
  ASSERT_FALSE(Shown().empty());
  EXPECT_THAT(Shown(), Each(std::string("STRLEN ERROR i > 3000")));
  // Nothing is cut: the string holds all 3000 characters.
  EXPECT_EQ(std::strlen(warned.Text()), 3000u);

  for (const auto& box : platform::CapturedMessageBoxes()) {
    EXPECT_EQ(box.owner, 0);
    EXPECT_EQ(box.caption, "");
    EXPECT_EQ(box.type, MB_OK);
  }

  // Every measurement warns again.
  Forget();
  EXPECT_EQ(warned.Length(), 3000);
  EXPECT_THAT(Shown(), ElementsAre("STRLEN ERROR i > 3000"));
  Forget();
  EXPECT_EQ(warned.Length(), 3000);
  EXPECT_THAT(Shown(), ElementsAre("STRLEN ERROR i > 3000"));
}

// 65534 characters and the zero byte make 65535 bytes, the largest block allowed.
TEST_F(DynStringTest, TheLongestTextStillWorks) {
  const std::string longest(65534, 'y');
  DynString s(longest.c_str());
  EXPECT_EQ(s.Length(), 65534);
  EXPECT_EQ(std::strlen(s.Text()), 65534u);
  EXPECT_THAT(Shown(), Each(std::string("STRLEN ERROR i > 3000")));
}

TEST_F(DynStringTest, TextWithoutZeroByteWithin65535BytesMeasures65535) {
  // A damaged text: the zero byte only comes after 70000 characters.
  std::vector<char> damaged(70001, 'z');
  // The zero byte is at index 70000. Measuring looks at indexes 0 to 65534 only and answers 65535
  // when none of them holds a zero, so that value marks a text without an end.
  damaged.back() = 0;
  EXPECT_EQ(text::MeasureText(damaged.data()), 65535);
  EXPECT_THAT(Shown(), ElementsAre("STRLEN ERROR i <= 0"));

  // A zero byte at index 65534 is still found: 65534 characters.
  Forget();
  damaged[65534] = 0;
  EXPECT_EQ(text::MeasureText(damaged.data()), 65534);
  EXPECT_THAT(Shown(), ElementsAre("STRLEN ERROR i > 3000"));
}

// The measured 65535 characters would need 65536 bytes, one more than a block may have. Creation
// then ends as it does without memory: the second box appears and the string is empty.
TEST_F(DynStringTest, ADamagedTextIsNotCopiedPastTheLargestBlock) {
  std::vector<char> damaged(70001, 'z');
  damaged.back() = 0;
  DynString s(damaged.data());
  // 65535 characters do not fit a block of at most 65535 bytes.
  EXPECT_THAT(Shown(), ElementsAre("STRLEN ERROR i <= 0", "ERROR String!!!"));
  EXPECT_TRUE(s.IsEmpty());
}

// Together the halves would make 80000 characters. The append is refused as a whole rather than
// cut to fit, and silently: the boxes that appear are length warnings only.
TEST_F(DynStringTest, AppendingPastTheLargestBlockKeepsTheText) {
  const std::string half(40000, 'h');
  DynString s(half.c_str());
  s.Append(half.c_str());
  EXPECT_EQ(s.Length(), 40000);
  EXPECT_THAT(Shown(), Each(std::string("STRLEN ERROR i > 3000")));
}

// ---- running out of memory -------------------------------------------------------

TEST_F(DynStringTest, NoMemoryWhenCreatingOrCopyingShowsTheBoxAndLeavesNoBlock) {
  const DynString source("SOURCE");
  // Each row makes a string while no block can be had.
  using Make = std::function<std::unique_ptr<DynString>()>;
  // The failing object lives inside each function, so requests succeed again once the string is
  // returned. The checks after the call rely on this when they append to it.
  const std::pair<const char*, Make> rows[] = {
      {"create empty", [] {
         text::ScopedTextAllocationFailure noMemory;
         return std::make_unique<DynString>();
       }},
      {"create from a text", [] {
         text::ScopedTextAllocationFailure noMemory;
         return std::make_unique<DynString>("abc");
       }},
      {"create from a number", [] {
         text::ScopedTextAllocationFailure noMemory;
         return std::make_unique<DynString>(1995);
       }},
      {"copy", [&] {
         text::ScopedTextAllocationFailure noMemory;
         return std::make_unique<DynString>(source);
       }},
      {"assign another string", [&] {
         // The target gets its block before requests start to fail. Its old text is still lost: a
         // failed Assign leaves the string empty, whereas a failed Append keeps what was there.
         auto target = std::make_unique<DynString>("old text");
         text::ScopedTextAllocationFailure noMemory;
         target->Assign(source);
         return target;
       }},
  };
  for (const auto& [name, make] : rows) {
    SCOPED_TRACE(name);
    // Drops the boxes of the row before, so that exactly one box can be demanded for each row.
    Forget();
    const std::unique_ptr<DynString> made = make();
    EXPECT_THAT(Shown(), ElementsAre("ERROR String!!!"));
    for (const auto& box : platform::CapturedMessageBoxes()) {
      EXPECT_EQ(box.owner, 0);
      EXPECT_EQ(box.caption, "");
      EXPECT_EQ(box.type, MB_OK);
    }
    // Counts as empty and stays usable.
    EXPECT_TRUE(made->IsEmpty());
    EXPECT_EQ(made->Length(), 0);
    EXPECT_STREQ(made->Text(), "");
    EXPECT_TRUE(made->Equals(""));
    made->Append("again");
    EXPECT_STREQ(made->Text(), "again");
  }
}

TEST_F(DynStringTest, NoMemoryInAppendKeepsTheTextSilently) {
  DynString s("KEEP");
  {
    text::ScopedTextAllocationFailure noMemory;
    s.Append("MORE");
    s.Append(DynString("x"));  // the temporary itself fails too
    // Appending a number raises no box, unlike the explicit temporary above.
    s.Append(42);
    s.AppendChar('c');
    s.AppendCRLF();
  }
  EXPECT_STREQ(s.Text(), "KEEP");
  // Only the temporary's own creation complained; Append never does.
  EXPECT_THAT(Shown(), ElementsAre("ERROR String!!!"));
}

// Each changing operation that needs a new block must leave the old text alone when it gets none.
// After the whole chain the text is still "00123 ", with its length of 6, and once memory is back
// TrimLeft works on it as usual.
TEST_F(DynStringTest, NoMemoryInOtherOperationsLeavesAUsableString) {
  DynString s("00123 ");
  {
    text::ScopedTextAllocationFailure noMemory;
    s.PadLeft("0", 9).PadRight(" ", 12).Prepend("-", 1).AppendRepeat("ab", 3);
    s.TrimLeft("0").TrimRight(" ").CutAtCR().Fill(3, "x").FromHex().DecimalToHex();
    s.ToUpper();
    EXPECT_EQ(s.ToLong(), 123);  // reading needs no block
    // Positions count from 1: in "00123 " the "12" starts at the third character.
    EXPECT_EQ(s.Find("12"), 3u);
    DynString part = s.Mid(2, 2);
    EXPECT_TRUE(part.IsEmpty());
  }
  EXPECT_EQ(s.Length(), 6);
  s.TrimLeft("0");
  EXPECT_STREQ(s.Text(), "123 ");
}

TEST_F(DynStringTest, FailingAllocatorLetsTheFirstRequestsThrough) {
  // The argument is the number of requests allowed before the failures begin. The first string
  // takes that one; the second is refused and counted, and asking whether it is empty needs no
  // block, so the count stays at 1.
  text::ScopedTextAllocationFailure noMemory(1);
  DynString first("first");
  DynString second("second");
  EXPECT_STREQ(first.Text(), "first");
  EXPECT_TRUE(second.IsEmpty());
  EXPECT_EQ(noMemory.Failures(), 1u);
}

}  // namespace
