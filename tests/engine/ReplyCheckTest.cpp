// Judging the reader's reply lines against the commands that were sent.
#include "engine/ReplyCheck.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "platform/dialogs/MessageBox.h"
#include "text/DynString.h"

namespace {

struct Row {
  const char* command;  // as stored, without the CR LF the sender appends
  const char* reply;  // as the session sees it, cut before its first CR
  bool valid;
  const char* why;
};

// The command text as it went out: CR LF appended.
DynString Sent(const char* command) {
  DynString text(command);
  text.AppendCRLF();
  return text;
}

class ReplyCheckTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetMessageBoxMode(platform::MessageBoxMode::Captured); }
};

void ExpectRows(const Row* rows, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(std::string(row.command) + " <- \"" + row.reply + "\": " + row.why);
    EXPECT_EQ(ReplyIsValid(Sent(row.command), DynString(row.reply)), row.valid);
  }
}

TEST_F(ReplyCheckTest, ReadReplies) {
  const Row rows[] = {
      {"R 0840.02", "R 0840.02:0000 00", true, "zero data, zero checksum"},
      {"R 0840.01", "R 0840.01:5A 5A", true, "checksum in upper case"},
      {"R 0840.01", "R 0840.01:5A 5a", false, "a checksum in lower case fails"},
      {"R 0840.01", "R 0840.01:5A 5B", false, "wrong checksum"},
      {"R 0800.01", "R 0800.01:ff FF", true, "data digits may be either case"},
      {"R 0840.02", "R 0840.02:FF01 00", true, "the sum is kept in 8 bits"},
      {"R 0845.05", "R 0845.05:600105130B 84", true, "a clock reply: 60+01+05+13+0B"},
      {"R 0840.02", "R 0840.02:000", false, "13 characters are too few"},
      {"R 0840.02", "R 0840.02:0 00", true, "14 characters: one data character, which sums to 0"},
      {"R 0840.02", "R 0840.02:5 00", true, "a lone data character is ignored"},
      {"R 0840.02", "R 0840.0::0000 00", false, "first ':' at 9, even with another at 10"},
      {"R 0840.02", "R 0840.022:0000 00", false, "first ':' at 11"},
      {"R 0840.02", "R 0840.02 0000 00", false, "no ':' at all"},
      {"R 0840.02", "R 0840.02:0102X03", true, "the character before the checksum is not examined"},
      {"R 0840.02", "R 0840.02:0102 3", false, "the checksum is the last two characters"},
      {"R 0840.02", "X 1234.56:0102 03", true, "characters 1-9 are not examined"},
      {"R 0840.02", "R 0840.02:01020304 0A", true, "more data than asked for is not noticed"},
      {"R 0840.02", "", false, "an empty reply"},
  };
  ExpectRows(rows, std::size(rows));
}

TEST_F(ReplyCheckTest, ReadCheckDoesNotLookAtTheCommand) {
  EXPECT_TRUE(ReadReplyIsValid(DynString(), DynString("R 0840.02:0102 03")));
  EXPECT_TRUE(ReadReplyIsValid(DynString("G"), DynString("R 0840.02:0102 03")));
  EXPECT_FALSE(ReadReplyIsValid(Sent("R 0840.02"), DynString("*")));
}

TEST_F(ReplyCheckTest, WriteReplies) {
  const Row rows[] = {
      {"W 080B.02:8080", "W 080B.02:00", true, "80+80 is 100, modulo 256 is 0"},
      {"W 080B.02:8080", "W 080B.02:0", true, "one digit is enough"},
      {"W 080B.02:8080", "W 080B.02:0 OK", true, "reading stops at the first non-hex character"},
      {"W 080B.02:8080", "W 080B.02:01", false, "wrong sum"},
      {"W 080B.02:8080", "W 080B.02:100", false, "the echo is compared as a whole number"},
      {"W 080B.02:8080", "W 080B.02 00", false, "no ':' in the reply"},
      {"W 0845.05:6001050E07", "W 0845.05:7B", true, "60+01+05+0E+07"},
      {"W 0845.05:6001050E07", "W 0845.05:7b", true, "the echo may be in lower case"},
      {"W 0850.03:000000", "W 0850.03:00", true, "clearing the checksum bytes"},
      {"W 084C.04:00000001", "W 084C.04:01", true, "a reader ID"},
      {"W 0800.01:123", "W 0800.01:15", true, "odd data pairs with the CR: 12 and 3<CR>"},
      {"W 080B.02:8080", ":0", true, "a reply under 11 characters reads its last character"},
      {"W 080B.02:8181", ":2", true, "81+81 is 102: its last character 2 matches"},
      {"W 080B.02:8181", ":5", false, "...and 5 does not"},
      {"W 080B.02:8080", "W 080B.02:", true, "nothing after the ':' reads as its last character, ':', worth 0"},
      {"W 080B.02:8181", "W 080B.02:", false, "...which is not 2"},
  };
  ExpectRows(rows, std::size(rows));
}

TEST_F(ReplyCheckTest, WriteCommandWithoutColonIsNeverAnswered) {
  EXPECT_FALSE(WriteReplyIsValid(Sent("W 080B.02"), DynString("W 080B.02:00")));
  EXPECT_FALSE(ReplyIsValid(Sent("W 080B.02"), DynString("W 080B.02:00")));
}

TEST_F(ReplyCheckTest, OtherCommands) {
  const Row rows[] = {
      {"I 00000001", "Q", true, "a 'Q' anywhere"},
      {"I 00000001", "xxQxx", true, "a 'Q' anywhere"},
      {"Z", "*", true, "'*' alone"},
      {"Z", "Q", true, "a 'Q' answers Z too"},
      {"G", "OK Q", true, "...and G"},
      {"I 00000001", "*", true, "...and '*' the unlock"},
      {"I 00000001", "T ", true, "...and 'T ' the unlock"},
      {"G", "OK *", true, "a reply that ends with '*'"},
      {"G", "T OK", true, "'T' followed by a blank"},
      {"G", "OKT ", true, "'T ' at the end"},
      {"I 00000001", "T", false, "'T' not followed by a blank"},
      {"I 00000001", "TX", false, "'T' not followed by a blank"},
      {"Z", "q", false, "case counts"},
      {"Z", "", false, "an empty reply"},
      {"WX", "*", true, "only 'W ' with its blank makes a write command"},
      {"RX", "*", true, "only 'R ' with its blank makes a read command"},
  };
  ExpectRows(rows, std::size(rows));
}

TEST_F(ReplyCheckTest, TextAfterTheFirstCarriageReturnPlaysNoPart) {
  DynString good("R 0840.02:0000 00\r\nGARBAGE 5A");
  good.CutAtCR();
  EXPECT_TRUE(ReplyIsValid(Sent("R 0840.02"), good));
  DynString bad("R 0840.02:0000 01\r 00");
  bad.CutAtCR();
  EXPECT_FALSE(ReplyIsValid(Sent("R 0840.02"), bad));
  DynString star("Q\r*");
  star.CutAtCR();
  EXPECT_TRUE(ReplyIsValid(Sent("G"), star));
  DynString hidden("OK\r*");
  hidden.CutAtCR();
  EXPECT_FALSE(ReplyIsValid(Sent("G"), hidden));
}

TEST_F(ReplyCheckTest, LongAndHostileRepliesAreJudgedSafely) {
  std::string data;
  for (int i = 0; i < 2000; ++i) data += "01";
  // 2000 bytes of 01: 2000 modulo 256 is 208, D0.
  EXPECT_TRUE(ReplyIsValid(Sent("R 0000.20"), DynString(("R 0000.20:" + data + " D0").c_str())));
  EXPECT_FALSE(ReplyIsValid(Sent("R 0000.20"), DynString(("R 0000.20:" + data + " D1").c_str())));
  EXPECT_FALSE(ReplyIsValid(Sent("R 0000.20"), DynString("R 0000.20:\x80\xFF\xFE\x81 00\xFF")));
  EXPECT_TRUE(ReplyIsValid(Sent("R 0000.20"), DynString("R 0000.20:\x80\xFF\xFE\x81 00")));
  EXPECT_FALSE(ReplyIsValid(Sent("W 0000.01:FF"), DynString("W 0000.01:\xFF\xFF")));
}

}  // namespace
