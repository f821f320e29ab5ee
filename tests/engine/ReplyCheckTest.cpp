// Judging the reader's reply lines against the commands that were sent.
#include "engine/ReplyCheck.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "platform/dialogs/MessageBox.h"
#include "text/DynString.h"

namespace {

// One judgement: a reply set against the command it is supposed to answer, with the verdict
// expected. ExpectRows passes both texts to ReplyIsValid and uses the last field only to label a
// failure, so a new case needs no more than a new row.
struct Row {
  const char* command;  // as stored, without the CR LF the sender appends
  const char* reply;  // as the session sees it, cut before its first CR
  bool valid;
  const char* why;
};

// The command text as it went out: CR LF appended.
DynString Sent(const char* command) {
  // The line end must be part of the text because it can enter the sum: in "W 0800.01:123" the odd
  // 3 pairs with the CR and counts as 03, so 12+03 gives the 15 that the row in WriteReplies
  // expects.
  DynString text(command);
  text.AppendCRLF();
  return text;
}

class ReplyCheckTest : public ::testing::Test {
 protected:
  // Runs before each test body, so the capture mode is in place before any reply is judged.
  void SetUp() override { platform::SetMessageBoxMode(platform::MessageBoxMode::Captured); }
};

// The count is passed separately because the array arrives as a bare pointer. A mismatch does not
// end the loop, so one run reports every failing row.
void ExpectRows(const Row* rows, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const Row& row = rows[i];
    // Lives for one pass of the loop, so a failure names its own row and no earlier one.
    SCOPED_TRACE(std::string(row.command) + " <- \"" + row.reply + "\": " + row.why);
    EXPECT_EQ(ReplyIsValid(Sent(row.command), DynString(row.reply)), row.valid);
  }
}

TEST_F(ReplyCheckTest, ReadReplies) {
  // Positions count from 1: the ':' must be character 10, data starts at 11, and the last two
  // characters are the checksum, with one unexamined character before them. That makes 14 the
  // shortest length that can pass. Sums are in hex and keep their low 8 bits: FF+01 is 100, so the
  // checksum is 00.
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

// A reply that begins like a read or write command is an echo: it must name
// the command's own address and byte count, or it answers another command.
// A reply that does not begin in that form echoes nothing.
TEST_F(ReplyCheckTest, EchoOfAnotherCommandIsNoAnswer) {
  // Wrong echoes here carry a sum that would pass by itself, so only the address or count can fail
  // them. The bytes 01 to 20 add up to 210 hex, checksum 10, in both of the first two rows; 01 to
  // 08 give 24 in the row whose count is wrong.
  const Row rows[] = {
      {"R 0020.20", "R 0000.20:" "0102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F20 10", false,
       "the previous block's reply"},
      {"R 0020.20", "R 0020.20:" "0102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F20 10", true,
       "the same reply to its own command"},
      {"R 0020.08", "R 0020.20:0102030405060708 24", false, "the address is right, the count is not"},
      {"R 0845.05", "R 0840.02:600105130B 84", false, "another read's echo, whatever its data"},
      {"R 00A0.02", "R 00a0.02:0102 03", true, "an echo in lower-case digits names the same address"},
      {"R 0840.02", "W 0840.02:0102 03", true, "the letter is not compared, the address and count are"},
      {"R 0840.02", "X 1234.56:0102 03", true, "no command form: characters 1-9 are not examined"},
      {"R 0840.02", "R 12G4.56:0102 03", true, "no command form: G is no hex digit"},
      {"R 0840.02", "R 1234,56:0102 03", true, "no command form: no '.' at 7"},
      {"W 0850.03:000000", "W 0800.42:00", false, "the map reset's reply to the checksum clear"},
      {"W 0850.03:000000", "R 0850.02:0000 00", false, "a read's echo, whose text from 11 reads as 0"},
      {"W 0850.03:000000", "W 0850.03:00", true, "its own echo"},
      {"W 0850.03:000000", ":0", true, "no echo at all"},
  };
  ExpectRows(rows, std::size(rows));
  // A command without the form names no address: every echo is another
  // command's. The replies "*", "T " and "Q" echo nothing.
  EXPECT_TRUE(ReplyEchoesAnotherCommand(Sent("W 1:"), DynString("W 0000.01:00")));
  // "G" has no address to compare, so a reply in the read form cannot be its own echo.
  EXPECT_TRUE(ReplyEchoesAnotherCommand(Sent("G"), DynString("R 0000.20:00 00")));
  EXPECT_FALSE(ReplyEchoesAnotherCommand(Sent("G"), DynString("*")));
  // A letter, a blank and hex digits are not enough for an echo: the '.' at 7 is missing, so the
  // unlock's reply is left to the other checks.
  EXPECT_FALSE(ReplyEchoesAnotherCommand(Sent("I 0000012C"), DynString("T 0000012C")));
}

// An empty command and "G" both pass with a sound read reply, so this check cannot tell whose
// reply it is. Refusing another command's echo is up to ReplyIsValid, and a caller that uses this
// function directly goes without that protection.
TEST_F(ReplyCheckTest, ReadCheckDoesNotLookAtTheCommand) {
  EXPECT_TRUE(ReadReplyIsValid(DynString(), DynString("R 0840.02:0102 03")));
  EXPECT_TRUE(ReadReplyIsValid(DynString("G"), DynString("R 0840.02:0102 03")));
  EXPECT_FALSE(ReadReplyIsValid(Sent("R 0840.02"), DynString("*")));
}

TEST_F(ReplyCheckTest, WriteReplies) {
  // The command's data bytes are summed modulo 256 and compared with the hex number that starts at
  // character 11 of the reply. For 8181 the sum is 102, kept as 02. Reading 100 from a reply gives
  // 256, not 0, because the reply's number is not reduced. A reply shorter than 11 characters
  // offers only its last character, but still needs a ':' somewhere.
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

// The reply is well formed and names the command's own address and count, so the missing ':' in
// the command is what fails it. Without that rule, a sum over no data would be 0 and match the 00.
TEST_F(ReplyCheckTest, WriteCommandWithoutColonIsNeverAnswered) {
  EXPECT_FALSE(WriteReplyIsValid(Sent("W 080B.02"), DynString("W 080B.02:00")));
  EXPECT_FALSE(ReplyIsValid(Sent("W 080B.02"), DynString("W 080B.02:00")));
}

TEST_F(ReplyCheckTest, OtherCommands) {
  // These commands have no checksum to compare. Any one of three signs is enough, whichever
  // command was sent: a 'Q' anywhere, a '*' at the end, or a 'T' with a blank after it. "WX" and
  // "RX" show the dispatch: taken as a write or a read, they would fail on "*".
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

// The cut changes the string in place and has to come before the judging, since several checks
// look at the end of the reply. Uncut, this first reply would offer 5A as its checksum instead of
// 00.
TEST_F(ReplyCheckTest, TextAfterTheFirstCarriageReturnPlaysNoPart) {
  DynString good("R 0840.02:0000 00\r\nGARBAGE 5A");
  good.CutAtCR();
  EXPECT_TRUE(ReplyIsValid(Sent("R 0840.02"), good));
  // The reverse case: the text after the CR ends in 00, the right sum for 0000, and must not stand
  // in for the wrong 01 before it.
  DynString bad("R 0840.02:0000 01\r 00");
  bad.CutAtCR();
  EXPECT_FALSE(ReplyIsValid(Sent("R 0840.02"), bad));
  DynString star("Q\r*");
  star.CutAtCR();
  EXPECT_TRUE(ReplyIsValid(Sent("G"), star));
  // Only the '*' behind the CR could make this an answer; "OK" alone holds none of the accepted
  // signs.
  DynString hidden("OK\r*");
  hidden.CutAtCR();
  EXPECT_FALSE(ReplyIsValid(Sent("G"), hidden));
}

// Replies far longer than the 20 hex bytes asked for, and bytes above 7F, must still get a
// definite verdict.
TEST_F(ReplyCheckTest, LongAndHostileRepliesAreJudgedSafely) {
  std::string data;
  for (int i = 0; i < 2000; ++i) data += "01";
  // 2000 bytes of 01: 2000 modulo 256 is 208, D0.
  EXPECT_TRUE(ReplyIsValid(Sent("R 0000.20"), DynString(("R 0000.20:" + data + " D0").c_str())));
  EXPECT_FALSE(ReplyIsValid(Sent("R 0000.20"), DynString(("R 0000.20:" + data + " D1").c_str())));
  // The stray last byte shifts the checksum to '0' and FF, which is not the text 00. Without it,
  // in the next check, the four odd bytes add nothing to the sum and 00 matches.
  EXPECT_FALSE(ReplyIsValid(Sent("R 0000.20"), DynString("R 0000.20:\x80\xFF\xFE\x81 00\xFF")));
  EXPECT_TRUE(ReplyIsValid(Sent("R 0000.20"), DynString("R 0000.20:\x80\xFF\xFE\x81 00")));
  // Two raw bytes of value FF are not the two letters "FF", so they must not pass for the
  // command's sum of FF.
  EXPECT_FALSE(ReplyIsValid(Sent("W 0000.01:FF"), DynString("W 0000.01:\xFF\xFF")));
}

}  // namespace
