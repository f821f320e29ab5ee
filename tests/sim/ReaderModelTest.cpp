// The reader's command set: lock state, the reply to every command form the
// PC sends, what writes change, and the lines it leaves unanswered.
#include "sim/ReaderModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "engine/ReplyCheck.h"
#include "files/ProgramList.h"
#include "sim/ReaderCommand.h"

namespace sim {
namespace {

bool Valid(const std::string& command, const std::string& reply) {
  // The PC judges a reply against the command as it went out, CR LF included.
  return ReplyIsValid(DynString((command + "\r\n").c_str()), DynString(reply.c_str()));
}

class ReaderModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    model.SetReaderId(300);
    model.SetClock({1996, 1, 5, 14, 30, 0});
    model.SetRecordCount(0x0123);
    model.SetMapByte(13, 0x40);
    model.Store(0x0D00, std::vector<std::uint8_t>{0x85, 0x00, 0x41, 0x42});
  }
  std::string Run(const std::string& line) { return model.Execute(line).reply; }
  ReaderModel model;
};

TEST_F(ReaderModelTest, LockedReaderAnswersOnlyAGoodUnlock) {
  struct Case {
    const char* line;
    ReaderModel::Outcome outcome;
  } const cases[] = {
      {"R 0840.02", ReaderModel::Outcome::Locked},
      {"W 0845.05:5F060F0D2D", ReaderModel::Outcome::Locked},
      {"Z", ReaderModel::Outcome::Locked},
      {"G", ReaderModel::Outcome::Locked},
      {"I 0000012D", ReaderModel::Outcome::WrongId},  // another reader
      {"I 0001012C", ReaderModel::Outcome::WrongId},  // all 32 bits count
  };
  for (const Case& c : cases) {
    const auto result = model.Execute(c.line);
    EXPECT_EQ(result.outcome, c.outcome) << c.line;
    EXPECT_EQ(result.reply, "") << c.line;
    EXPECT_TRUE(model.IsLocked()) << c.line;
  }
  EXPECT_EQ(Run("W 0845.05:5F060F0D2D"), "");
  EXPECT_EQ(model.Clock()->year, 1996) << "a locked reader wrote memory";
}

TEST_F(ReaderModelTest, UnlockOpensWithOwnIdOrZeroAndGLocksAgain) {
  for (const char* unlock : {"I 0000012C", "I 00000000"}) {
    model.Lock();
    EXPECT_EQ(Run(unlock), "*") << unlock;
    EXPECT_FALSE(model.IsLocked()) << unlock;
    EXPECT_EQ(Run("G"), "*");
    EXPECT_TRUE(model.IsLocked());
    EXPECT_EQ(Run("R 0840.02"), "") << "answered after a restart";
  }
}

TEST_F(ReaderModelTest, AnyIdOptionOpensWithAnotherReadersId) {
  EXPECT_EQ(Run("I 0000BEEF"), "");
  model.SetAcceptAnyId(true);
  EXPECT_EQ(Run("I 0000BEEF"), "*");
  EXPECT_FALSE(model.IsLocked());
}

// Every command a Download and an Initialize send, with the exact reply,
// which the PC's check must accept.
TEST_F(ReaderModelTest, RepliesToTheSessionsCommandsAreExactAndValid) {
  ASSERT_EQ(Run("I 0000012C"), "*");
  const std::string map = "W 0800.42:40" + std::string(126, '0') + "0000";
  struct Case {
    std::string command;
    std::string reply;
  } const cases[] = {
      {"I 0000012C", "*"},
      {"R 0840.02", "R 0840.02:0123 24"},
      {"R 0845.05", "R 0845.05:6001050E1E 92"},  // 96 01 05 14 30
      {"R 0850.02", "R 0850.02:0000 00"},
      {"R 0D00.04", "R 0D00.04:85004142 08"},  // 0x85 + 0x41 + 0x42 = 0x108
      {"R 0D00.20", "R 0D00.20:85004142" + std::string(56, '0') + " 08"},
      {"Z", "*"},
      {"W 0850.03:000000", "W 0850.03:00"},
      {"W 0B00.01:00", "W 0B00.01:00"},
      {"W 0BF8.01:83", "W 0BF8.01:83"},
      {"W 080B.02:8080", "W 080B.02:00"},  // 0x100 mod 256
      {"W 0843.01:03", "W 0843.01:03"},
      {"W 0CE0.18:434445464748494A4B4C4D4E4F505152535455565758595A", "W 0CE0.18:5C"},
      {"W 0845.05:5F060F0D2D", "W 0845.05:AE"},
      {"W 084C.04:0000FFFF", "W 084C.04:FE"},
      {map, "W 0800.42:40"},
      {"W 0800.42:400000", "W 0800.42:40"},  // the map reset from an empty map: 3 bytes
      {"G", "*"},
  };
  for (const Case& c : cases) {
    if (model.IsLocked()) {
      ASSERT_EQ(Run("I 00000000"), "*");
    }
    const std::string reply = Run(c.command);
    EXPECT_EQ(reply, c.reply) << c.command;
    EXPECT_TRUE(Valid(c.command, reply)) << c.command << " -> " << reply;
  }
}

// The control's own program lines, as the program load sends them.
TEST_F(ReaderModelTest, BuiltInProgramLinesAreAnsweredAndStored) {
  ASSERT_EQ(Run("I 00000000"), "*");
  ASSERT_EQ(Run("Z"), "*");
  int total = 0;
  for (std::int16_t i = 0; i < 22; ++i) {
    const std::string line = BuiltInProgramLine(i).Text();
    const std::string reply = Run(line);
    EXPECT_TRUE(Valid(line, reply)) << line << " -> " << reply;
    const auto cmd = ReaderCommand::Parse(line);
    ASSERT_TRUE(cmd) << line;
    ASSERT_EQ(cmd->data.size(), cmd->count) << line;
    total += cmd->count;
  }
  EXPECT_EQ(total, 546);
  // Later lines overwrite earlier ones where they overlap (0872 and 0892
  // follow 0854), so the bytes are checked in sending order's result.
  EXPECT_EQ(model.At(0x0B00), 0x00);
  EXPECT_EQ(model.At(0x0BF8), 0x83);
  EXPECT_EQ(model.At(0x0CE0), 'C');
  EXPECT_EQ(model.At(0x0CF7), 'Z');
  EXPECT_EQ(model.At(0x0843), 0x03);
  EXPECT_EQ(model.At(0x080B), 0x80);
  EXPECT_EQ(model.At(0x080C), 0x80);
}

// "Z" answers "*" either way; whether it takes the records with it is the
// reader's choice. Clearing frees every record page and the count, and
// leaves the system page (clock, ID) and the program's pages alone.
TEST_F(ReaderModelTest, ZClearsTheRecordsOnlyOnAReaderMadeToDoSo) {
  for (const bool clears : {false, true}) {
    SCOPED_TRACE(clears ? "clears" : "keeps");
    SetUp();
    model.Store(0x0B00, std::vector<std::uint8_t>{0x12});  // a program byte
    model.SetZClearsRecords(clears);
    const std::vector<std::uint8_t> before(model.Memory().begin(), model.Memory().end());
    ASSERT_EQ(Run("I 0000012C"), "*");
    EXPECT_EQ(Run("Z"), "*");
    EXPECT_EQ(model.RecordCount(), clears ? 0 : 0x0123);
    EXPECT_EQ(model.MapByte(13), clears ? 0 : 0x40);
    EXPECT_EQ(model.At(0x0D00), clears ? 0 : 0x85);
    EXPECT_EQ(model.At(0x0B00), 0x12);
    EXPECT_EQ(model.ReaderId(), 300u);
    EXPECT_EQ(model.ClockBytes(), (std::array<std::uint8_t, 5>{96, 1, 5, 14, 30}));
    if (!clears) {
      EXPECT_TRUE(std::equal(before.begin(), before.end(), model.Memory().begin()));
    }
  }
}

TEST_F(ReaderModelTest, MapReadCarriesTheMapAndTheCount) {
  ASSERT_EQ(Run("I 0000012C"), "*");
  const std::string reply = Run("R 0800.42");
  ASSERT_EQ(reply.size(), 10u + 132u + 3u);
  EXPECT_EQ(reply.substr(10 + 26, 2), "40");  // page 13
  EXPECT_EQ(reply.substr(10 + 128, 4), "0123");
  EXPECT_TRUE(Valid("R 0800.42", reply));
}

TEST_F(ReaderModelTest, WritesLandInMemory) {
  ASSERT_EQ(Run("I 00000000"), "*");
  Run("W 0845.05:5F060F0D2D");
  EXPECT_EQ(model.Clock(), (ClockTime{1995, 6, 15, 13, 45, 0}));
  Run("W 084C.04:0000FFFF");
  EXPECT_EQ(model.ReaderId(), 0xFFFFu);
  model.Store(kChecksum, std::vector<std::uint8_t>{1, 2, 3});
  Run("W 0850.03:000000");
  EXPECT_EQ(model.At(kChecksum) + model.At(kChecksum + 1) + model.At(kChecksum + 2), 0);

  // A write with fewer bytes than its count writes what came: the map
  // reset built from an empty map leaves the count as it was.
  Run("W 0800.42:400000");
  EXPECT_EQ(model.MapByte(0), 0x40);
  EXPECT_EQ(model.MapByte(1), 0);
  EXPECT_EQ(model.MapByte(2), 0);
  EXPECT_EQ(model.MapByte(13), 0x40);
  EXPECT_EQ(model.RecordCount(), 0x0123);

  Run("W 0800.42:40" + std::string(126, '0') + "0000");
  EXPECT_EQ(model.MapByte(13), 0);
  EXPECT_EQ(model.RecordCount(), 0);
}

TEST_F(ReaderModelTest, LinesThatAreNoCommandFormGetNoAnswer) {
  ASSERT_EQ(Run("I 0000012C"), "*");
  struct Case {
    const char* line;
    ReaderModel::Outcome outcome;
  } const cases[] = {
      {"R 840.02", ReaderModel::Outcome::Malformed},  // 3-digit address
      {"R 0840.2", ReaderModel::Outcome::Malformed},  // 1-digit count
      {"R 0840.02 ", ReaderModel::Outcome::Malformed},  // trailing blank
      {"r 0840.02", ReaderModel::Outcome::Malformed},  // lower-case letter
      {"R 08a0.02", ReaderModel::Outcome::Malformed},  // lower-case hex
      {"R 0840:02", ReaderModel::Outcome::Malformed},
      {"W 0800.02:4", ReaderModel::Outcome::Malformed},  // half a byte
      {"W 0800.02:4G", ReaderModel::Outcome::Malformed},
      {"W 0800.02", ReaderModel::Outcome::Malformed},  // no colon
      {"I 12C", ReaderModel::Outcome::Malformed},
      {"I 0000012C0", ReaderModel::Outcome::Malformed},
      {"ZZ", ReaderModel::Outcome::Malformed},
      {"X", ReaderModel::Outcome::Malformed},
      {"", ReaderModel::Outcome::Malformed},
      {"W 0800.02:404040", ReaderModel::Outcome::OutOfRange},  // more bytes than the count
      {"W 3FFF.02:0000", ReaderModel::Outcome::OutOfRange},  // past 3FFF
      {"R 3FF0.20", ReaderModel::Outcome::OutOfRange},
  };
  for (const Case& c : cases) {
    const auto result = model.Execute(c.line);
    EXPECT_EQ(result.outcome, c.outcome) << '"' << c.line << '"';
    EXPECT_EQ(result.reply, "") << '"' << c.line << '"';
  }
  EXPECT_EQ(model.At(0x3FFF), 0) << "an out-of-range write changed memory";
  EXPECT_EQ(model.MapByte(0), 0);
}

TEST_F(ReaderModelTest, LastBytesOfMemoryCanBeReadAndWritten) {
  ASSERT_EQ(Run("I 00000000"), "*");
  EXPECT_EQ(Run("W 3FFE.02:7F01"), "W 3FFE.02:80");
  EXPECT_EQ(Run("R 3FFE.02"), "R 3FFE.02:7F01 80");
}

}  // namespace
}  // namespace sim
