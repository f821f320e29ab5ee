// The reader as the line sees it: framing of the PC's bytes into command
// lines, the transcript, and the end of service after a hang-up.
#include "sim/SimulatedReader.h"

#include <gtest/gtest.h>

#include <string>

#include "sim/MemoryDump.h"
#include "tests/support/ResultAssertions.h"

namespace sim {
namespace {

// Feeds bytes one at a time; returns the concatenated reply bytes.
std::string Feed(SimulatedReader& reader, const std::string& bytes, platform::Micros now = 0) {
  // All bytes get the same time, so a whole session can be fed in one call without the clock
  // moving. Bytes that complete no command yield no delivery and add nothing.
  std::string out;
  for (unsigned char c : bytes) {
    if (auto d = reader.Receive(c, now)) out += d->bytes;
  }
  return out;
}

// The ID 00000000 unlocks a reader with default settings, so each case can open with it. Empty
// lines between line ends count as no command: in "\r\n\r\n\n\rZ\r\n" just the Z adds a reply.
TEST(SimulatedReaderTest, FramesCommandsAtCrAndIgnoresStrayLineEnds) {
  struct Case {
    const char* why;
    std::string bytes;
    std::string replies;
  } const cases[] = {
      {"CR LF", "I 00000000\r\n", "*\r\n"},
      {"the reply comes at the CR, before the LF", "I 00000000\r", "*\r\n"},
      {"a stray LF before", "\nI 00000000\r\n", "*\r\n"},
      {"stray CRs and LFs between", "I 00000000\r\n\r\n\n\rZ\r\n", "*\r\n*\r\n"},
      {"a lone LF ends a line too", "I 00000000\nZ\n", "*\r\n*\r\n"},
      {"two commands in one write", "I 00000000\r\nR 0850.02\r\n", "*\r\nR 0850.02:0000 00\r\n"},
      {"no line end yet", "I 00000000", ""},
  };
  for (const Case& c : cases) {
    // A fresh reader for each case, since an earlier one would already be unlocked or hold an
    // unfinished line.
    SimulatedReader reader;
    EXPECT_EQ(Feed(reader, c.bytes), c.replies) << c.why;
  }
}

TEST(SimulatedReaderTest, OverlongLineIsIgnoredAndTheNextOneServed) {
  SimulatedReader reader;
  EXPECT_EQ(Feed(reader, "I " + std::string(5000, '0') + "\r\n"), "");
  EXPECT_EQ(Feed(reader, "I 00000000\r\n"), "*\r\n");
  // A count of 1 shows that the long line was dropped whole, not cut to a prefix and taken as a
  // command.
  EXPECT_EQ(reader.CommandCount(), 1);
}

TEST(SimulatedReaderTest, LongestWriteIsServed) {
  SimulatedReader reader;
  Feed(reader, "I 00000000\r\n");
  // FF asks for 255 bytes, the most two hex digits can say. With 10 characters ahead of 510 digits
  // the line is 520 long, which the limit on line length must let through. The reply's FF is the
  // sum of 255 bytes of 01.
  std::string line = "W 0000.FF:";
  for (int i = 0; i < 255; ++i) line += "01";
  EXPECT_EQ(Feed(reader, line + "\r\n"), "W 0000.FF:FF\r\n");
}

TEST(SimulatedReaderTest, TranscriptHoldsCommandsRepliesAndNotesWithTimes) {
  SimulatedReader reader;
  // The fault moves only the reply to Z: the command is logged at 2.000 and its answer 40 ms
  // later, at 2.040.
  reader.Faults().Add(*Fault::Parse("late=40,on=Z"));
  Feed(reader, "R 0840.02\r\n", 1 * platform::kMillisecond);
  Feed(reader, "I 00000000\r\n", 1234 * platform::kMillisecond);
  Feed(reader, "Z\r\n", 2000 * platform::kMillisecond);

  EXPECT_EQ(reader.Log().Commands(), (std::vector<std::string>{"R 0840.02", "I 00000000", "Z"}));
  // Two replies to three commands, because the first came while the reader was locked. Replies
  // keep their line end, commands do not.
  EXPECT_EQ(reader.Log().Replies(), (std::vector<std::string>{"*\r\n", "*\r\n"}));
  EXPECT_EQ(reader.Log().Text(),
            "       0.001 PC> R 0840.02\n"
            "       0.001 --  locked: no answer\n"
            "       1.234 PC> I 00000000\n"
            "       1.234 <RD *\\r\\n\n"
            "       2.000 PC> Z\n"
            "       2.000 --  fault: late\n"
            "       2.040 <RD *\\r\\n\n");
}

TEST(SimulatedReaderTest, SlowListenerLosesACommandThatComesBeforeItListensAgain) {
  // The unlock's reply "*\r\n" is 3 characters at 1200 bit/s (27.5 ms);
  // with a 50 ms listener the reader hears again 77.5 ms after the unlock.
  using platform::kMillisecond;
  struct Case {
    const char* why;
    // With 0 the reader is never deaf, not even while its own reply is still being sent: in the
    // first case the Z at 1 ms is served although the reply takes 27.5 ms.
    platform::Micros listen;
    // This time decides the outcome. A Z at 70 ms is lost though its CR comes at 90, after the
    // reader has begun to listen; one at 77 just misses the 77.5 ms, and one at 78 is served.
    platform::Micros firstCharacter;  // of the Z
    platform::Micros lineEnd;  // its CR
    bool answered;
  } const cases[] = {
      {"a reader that listens at once", 0, 1 * kMillisecond, 2 * kMillisecond, true},
      {"the whole command while deaf", 50 * kMillisecond, 10 * kMillisecond, 20 * kMillisecond, false},
      {"its first character while deaf, its CR after", 50 * kMillisecond, 70 * kMillisecond, 90 * kMillisecond, false},
      {"its end just before it listens", 50 * kMillisecond, 77 * kMillisecond, 77 * kMillisecond, false},
      {"all of it after", 50 * kMillisecond, 78 * kMillisecond, 80 * kMillisecond, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ReaderSettings settings;
    settings.listenAfterReply = c.listen;
    SimulatedReader reader(settings);
    // Ends at the CR with no LF, so the next byte the reader gets is the Z under test.
    ASSERT_EQ(Feed(reader, "I 00000000\r"), "*\r\n");
    std::string replies;
    if (auto d = reader.Receive('Z', c.firstCharacter)) replies += d->bytes;
    if (auto d = reader.Receive('\r', c.lineEnd)) replies += d->bytes;
    EXPECT_EQ(replies, c.answered ? "*\r\n" : "");
    EXPECT_EQ(reader.LostCommandCount(), c.answered ? 0 : 1);
    // A lost command is on the line (the transcript shows it) but the reader
    // never took it; the next one, once it listens, is served.
    EXPECT_EQ(reader.Log().Commands().back(), "Z");
    // The unlock is one command and a Z that was taken the second; a lost one is counted in
    // LostCommandCount instead.
    EXPECT_EQ(reader.CommandCount(), c.answered ? 2 : 1);
    EXPECT_EQ(Feed(reader, "Z\r", 1000 * kMillisecond), "*\r\n");
  }
}

TEST(SimulatedReaderTest, TranscriptFileReadsBackAsWritten) {
  Transcript t;
  t.Add(1 * platform::kMillisecond, Transcript::Direction::FromPc, "R 0840.02");
  // Holds what could break a line-based file: CR and LF inside the text, a control character, a
  // backslash and a byte above 0x7F.
  t.Add(1234 * platform::kMillisecond, Transcript::Direction::ToPc, std::string("R 0840.02:0040 ZZ\r\x01\\\x80\n"));
  t.Add(98765432 * platform::kMillisecond, Transcript::Direction::Note, "fault: late");
  const auto back = Transcript::Parse(t.Text());
  ASSERT_TRUE(Succeeded(back));
  // Fatal, because the loop below indexes three entries.
  ASSERT_EQ(back->Entries().size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    // Equality holds because the times are whole milliseconds, and the text keeps just three
    // decimals of a second.
    EXPECT_EQ(back->Entries()[i].time, t.Entries()[i].time);
    EXPECT_EQ(back->Entries()[i].direction, t.Entries()[i].direction);
    EXPECT_EQ(back->Entries()[i].text, t.Entries()[i].text);
  }
  // Not one of its lines: refused, not half read.
  for (const char* bad : {"garbage\n", "       0.001 ?? R\n", "       0.001 <RD \\q\n", "       0.001 <RD \\x4\n"})
    EXPECT_TRUE(FailedWith(Transcript::Parse(bad), "line 1 is not a transcript line")) << bad;
  EXPECT_TRUE(FailedWith(Transcript::Parse(t.Text() + "garbage\n"), "line 4 is not a transcript line"));
  EXPECT_TRUE(FailedWith(Transcript::ReadFile("/nonexistent/t.txt"), "cannot read the transcript /nonexistent/t.txt"));
}

TEST(SimulatedReaderTest, EscapesControlCharacters) {
  // The backslash is doubled so that an escape such as \x01 cannot be confused with the same
  // characters in the original text.
  EXPECT_EQ(Transcript::Escape(std::string("a\r\n\x01\\\x80", 6)), "a\\r\\n\\x01\\\\\\x80");
}

TEST(SimulatedReaderTest, HangUpEndsService) {
  SimulatedReader reader;
  reader.Faults().Add(*Fault::Parse("hangup,on=R"));
  EXPECT_EQ(Feed(reader, "I 00000000\r\n"), "*\r\n");
  // Takes a whole command without its line end and hands back the delivery itself, so the test can
  // look at the hangUp flag that Feed would drop.
  auto d = reader.ReceiveLine("R 0840.02", 0);
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->hangUp);
  EXPECT_TRUE(reader.HasHungUp());
  EXPECT_EQ(Feed(reader, "I 00000000\r\n"), "");
  // The unlock and the R that triggered the hang-up; the line fed afterwards is neither answered
  // nor counted.
  EXPECT_EQ(reader.CommandCount(), 2);
}

TEST(SimulatedReaderTest, DumpShowsWhatASessionWrote) {
  ReaderSettings settings;
  settings.id = 300;
  SimulatedReader reader(settings);
  // The unlock has to come first, as a locked reader would ignore the writes. Rewriting the ID at
  // 084C does not end the session: the writes after it still land, and the final G locks the
  // reader. No record is written, so the count stays 0 and page 0 all 00.
  Feed(reader, "I 0000012C\r\nW 0845.05:5F060F0D2D\r\nW 084C.04:0000FFFF\r\nW 0800.42:400000\r\nW 0B00.01:AB\r\nG\r\n");
  const std::string dump = DumpMemory(reader.Model());
  for (const char* expected : {
           "state: locked\n",
           "reader ID (084C): 0000FFFF (65535)\n",
           "clock (0845): 5F 06 0F 0D 2D = 1995-06-15 13:45\n",
           "record count (0840): 0000 (0 bytes)\n",
           "checksum bytes (0850): 00 00 00\n",
           "  pages 0-15: 40 00 00",
           "records: 0\n",
           "page 0 (0000-00FF): all 00\n",
           "  0B00: AB 00",
       }) {
    EXPECT_NE(dump.find(expected), std::string::npos) << expected << "\n" << dump;
  }
}

}  // namespace
}  // namespace sim
