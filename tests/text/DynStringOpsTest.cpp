// Searching, substrings, pads, trims and case.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/text/TextTestSupport.h"
#include "text/DynString.h"

using ::testing::Each;
using ::testing::IsEmpty;

namespace {

using DynStringOpsTest = CapturedBoxes;

std::string Str(const DynString& s) { return s.Text(); }

TEST_F(DynStringOpsTest, Find) {
  struct Row {
    const char* text;
    const char* pattern;
    std::int16_t start;
    std::uint16_t position;
  };
  const Row rows[] = {
      {"Q", "Q", 0, 1},  // same length: equal gives 1
      {"OK Q", "Q", 0, 4},
      {"QQ", "Q", 0, 1},
      {"R 0840.02:0000", ":", 0, 10},
      {"1240", "40", 0, 3},  // an occurrence ending with the last character
      {"ABC", "", 0, 0},  // an empty pattern finds nothing...
      {"", "", 0, 1},  // ...except in the empty text
      {"", "A", 0, 0},
      {"AB", "ABC", 0, 0},  // pattern longer than the text
      {"AB", "BA", 0, 0},  // same length, not equal
      {"ABCABC", "CA", 0, 3},
      {"ABCABD", "ABD", 0, 4},
      {"aBc", "b", 0, 0},  // case counts
      {"ABCABC", "C", 4, 3},  // searches ABC from position 4, counted from there
      {"ABCABC", "C", -5, 3},  // start below 1 counts as 1
      {"ABCABC", "C", 99, 1},  // start beyond the end: the last character
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.text) + " / " + row.pattern + " from " + std::to_string(row.start));
    DynString text(row.text);
    EXPECT_EQ(text.Find(row.pattern, row.start), row.position);
    EXPECT_EQ(text.Find(DynString(row.pattern), row.start), row.position);
    EXPECT_STREQ(text.Text(), row.text);  // unchanged
  }
}

TEST_F(DynStringOpsTest, FindNeverReadsPastTheText) {
  // The pattern's first characters match the end of the text, the rest
  // would lie beyond it.
  DynString text("XXAB");
  EXPECT_EQ(text.Find("ABC"), 0);
  EXPECT_EQ(text.FindChar('B'), 4);
  EXPECT_EQ(text.FindChar('Z'), 0);
}

TEST_F(DynStringOpsTest, CutAtCR) {
  struct Row {
    const char* text;
    const char* cut;
  };
  const Row rows[] = {
      {"ABC\r\n", "ABC"}, {"ABC\r", "ABC"}, {"ABC", "ABC"}, {"\rABC", ""},
      {"A\rB\rC", "A"},   {"", ""},         {"AB\nC", "AB\nC"},  // a lone line feed stays
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    DynString text(row.text);
    EXPECT_STREQ(text.CutAtCR().Text(), row.cut);
  }
}

TEST_F(DynStringOpsTest, LeftRightMid) {
  struct Row {
    const char* text;
    char op;  // L, R or M
    std::int16_t a;
    std::int16_t b;
    const char* result;
  };
  const Row rows[] = {
      {"ABCDEF", 'M', 3, 2, "CD"},
      {"ABCDEF", 'M', 5, 10, "EF"},  // count cut to the end
      {"ABCDEF", 'M', 0, 2, "AB"},  // start below 1 counts as 1
      {"ABCDEF", 'M', 9, 2, "F"},  // start beyond the end: the last character
      {"ABCDEF", 'M', 2, 0, "BCDEF"},  // count 0: the whole tail
      {"ABCDEF", 'M', 2, -1, "BCDEF"},  // a negative count: the whole tail
      {"ABCDEF", 'M', 1, 6, "ABCDEF"},
      {"ABCDEF", 'M', -32768, 2, "AB"},
      {"ABCDEF", 'M', 32767, 32767, "F"},  // start + count must not wrap
      {"ABCDEF", 'M', 3, 32767, "CDEF"},
      {"", 'M', 1, 2, ""},
      {"ABCDEF", 'L', 0, 0, ""},
      {"ABCDEF", 'L', -1, 0, ""},
      {"ABCDEF", 'L', 2, 0, "AB"},
      {"ABC", 'L', 5, 0, "ABC"},
      {"", 'L', 3, 0, ""},
      {"ABCDEF", 'R', 0, 0, "F"},  // 0 or less counts as 1
      {"ABCDEF", 'R', -7, 0, "F"},
      {"ABCDEF", 'R', 2, 0, "EF"},
      {"ABC", 'R', 5, 0, "ABC"},
      {"", 'R', 2, 0, ""},
      {"1996", 'R', 2, 0, "96"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.text) + " " + row.op + "(" + std::to_string(row.a) + ", " +
                 std::to_string(row.b) + ")");
    const DynString text(row.text);
    const DynString result = row.op == 'L'   ? text.Left(row.a)
                             : row.op == 'R' ? text.Right(row.a)
                                             : text.Mid(row.a, row.b);
    EXPECT_EQ(Str(result), row.result);
    EXPECT_STREQ(text.Text(), row.text);  // the source is unchanged
  }
}

TEST_F(DynStringOpsTest, PadsAndPrepend) {
  struct Row {
    const char* text;
    char op;  // L PadLeft, R PadRight, P Prepend
    const char* piece;
    std::uint16_t width;
    const char* result;
  };
  const Row rows[] = {
      {"7", 'L', "0", 2, "07"},
      {"12", 'L', "0", 2, "12"},
      {"123", 'L', "0", 2, "12"},  // too long: the left part remains
      {"", 'L', "0", 2, "00"},  // the number text of 0
      {"5", 'L', "ab", 4, "abab5"},  // whole copies until at least 3 were added
      {"ABC", 'L', "0", 0, ""},
      {"NAME", 'R', " ", 8, "NAME    "},
      {"ABCDEF", 'R', " ", 3, "ABC"},
      {"a", 'R', "xy", 4, "axyxy"},
      {"5", 'P', "-", 1, "-5"},  // how a negative number text gets its sign
      {"6001", 'P', "W 0845.05:", 1, "W 0845.05:6001"},  // once, whatever its length
      {"a", 'P', "bc", 3, "bcbca"},
      {"a", 'P', "bc", 0, "a"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.text) + " " + row.op + " '" + row.piece + "' " + std::to_string(row.width));
    DynString text(row.text);
    if (row.op == 'L') text.PadLeft(row.piece, row.width);
    if (row.op == 'R') text.PadRight(row.piece, row.width);
    if (row.op == 'P') text.Prepend(row.piece, row.width);
    EXPECT_EQ(Str(text), row.result);
  }
}

TEST_F(DynStringOpsTest, AnEmptyPadLeavesTheTextAndDoesNotHang) {
  DynString text("ab");
  text.PadLeft("", 5).PadRight("", 5).Prepend("", 3);
  EXPECT_STREQ(text.Text(), "ab");
  text.PadLeft("", 1);  // cutting needs no pad
  EXPECT_STREQ(text.Text(), "a");
}

TEST_F(DynStringOpsTest, PaddingPastTheLargestBlockLeavesTheText) {
  DynString text("ab");
  text.PadLeft("0", 65535);  // 65535 characters do not fit a block
  EXPECT_STREQ(text.Text(), "ab");
  text.PadRight("xyzuv", 65534);  // 13107 whole copies would reach 65537
  EXPECT_EQ(text.Length(), 2);
  text.PadRight("x", 65534);
  EXPECT_EQ(std::string(text.Text()).size(), 65534u);
}

TEST_F(DynStringOpsTest, RepeatsAndCharacters) {
  DynString text("a");
  EXPECT_STREQ(text.AppendRepeat("bc", 3).Text(), "abcbcbc");
  EXPECT_STREQ(text.Assign("a").AppendRepeat("bc", 0).Text(), "a");
  EXPECT_STREQ(text.AppendRepeat("bc", -1).Text(), "a");  // signed: nothing
  EXPECT_STREQ(text.AppendRepeat("", 3).Text(), "a");
  EXPECT_STREQ(text.AppendChar('x').Text(), "ax");
  EXPECT_STREQ(text.AppendChar(0).Text(), "ax");  // a text ends at its first zero byte
  EXPECT_STREQ(text.AppendChar('\xFF').Text(), "ax\xFF");
  EXPECT_STREQ(text.Assign("AB").AppendCRLF().Text(), "AB\r\n");
  EXPECT_STREQ(DynString().AppendCRLF().Text(), "\r\n");
}

TEST_F(DynStringOpsTest, Fill) {
  DynString text("old");
  EXPECT_STREQ(text.Fill(3, "xyz").Text(), "xxx");
  EXPECT_STREQ(text.Fill(0, "x").Text(), "");
  EXPECT_STREQ(text.Fill(3, "").Text(), "");  // copies of a zero byte: empty
  EXPECT_EQ(text.Fill(2000, "0").Length(), 2000);
}

TEST_F(DynStringOpsTest, Trims) {
  struct Row {
    const char* text;
    bool left;
    const char* what;
    const char* result;
  };
  const Row rows[] = {
      {"000123", true, "0", "123"},
      {"000", true, "0", ""},
      {"100", true, "0", "100"},
      {"xxyz", true, "xy", "yz"},  // only the first character of the argument counts
      {"NAME.INI   ", false, " ", "NAME.INI"},
      {"   ", false, " ", ""},
      {" A ", false, " ", " A"},
      {"", true, "0", ""},
      {"", false, " ", ""},
      {"abc", true, "", "abc"},  // an empty argument changes nothing
      {"abc", false, "", "abc"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.text) + (row.left ? " TrimLeft " : " TrimRight ") + row.what);
    DynString text(row.text);
    if (row.left) {
      text.TrimLeft(row.what);
    } else {
      text.TrimRight(row.what);
    }
    EXPECT_EQ(Str(text), row.result);
  }
}

TEST_F(DynStringOpsTest, ToUpperChangesOnlyAToZ) {
  DynString text("abc-xyz");
  EXPECT_STREQ(text.ToUpper().Text(), "ABC-XYZ");
  // Neighbours of a-z and bytes of 128 and above stay as they are.
  EXPECT_STREQ(text.Assign("`a{z@\xE9\xFF").ToUpper().Text(), "`A{Z@\xE9\xFF");
  EXPECT_STREQ(DynString().ToUpper().Text(), "");
}

TEST_F(DynStringOpsTest, OperationsOnLongTextsWarnButWork) {
  const std::string digits(3100, '7');
  DynString text(digits.c_str());
  Forget();
  EXPECT_EQ(Str(text.Mid(3099, 5)), "77");
  EXPECT_EQ(text.Find("8"), 0);
  EXPECT_THAT(Shown(), Each(std::string("STRLEN ERROR i > 3000")));
  EXPECT_FALSE(Shown().empty());
  Forget();
  DynString shortText(text.Left(10));
  EXPECT_EQ(Str(shortText), "7777777777");
  Forget();
  EXPECT_EQ(shortText.Length(), 10);
  EXPECT_THAT(Shown(), IsEmpty());
}

}  // namespace
