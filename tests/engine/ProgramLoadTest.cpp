// Loading a reader program: the map reset, "Z", the checksum clear, then the program lines
// in order, each counted once against the program's bytes however often it
// goes out, until no bytes remain.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "files/ProgramList.h"
#include "tests/engine/SessionFixture.h"

namespace sessiontest {
namespace {

class ProgramLoadTest : public SessionFixture {
 protected:
  // The percentage after each valid reply to a program line.
  std::vector<std::int16_t> LinePercents() const {
    std::vector<std::int16_t> out;
    for (const StepRecord& s : steps) {
      if (s.before == SessionState::AwaitProgramLine && s.fromTimer == 0 && s.retries == 0) out.push_back(s.percent);
    }
    return out;
  }
  std::vector<std::string> StatusWhileLoading() const {
    std::vector<std::string> out;
    for (const StepRecord& s : steps) {
      if (s.before == SessionState::SendProgramLine && s.after == SessionState::AwaitProgramLine) {
        out.push_back(s.status);
      }
    }
    return out;
  }
};

std::vector<std::string> BuiltInLines() {
  std::vector<std::string> out;
  for (std::int16_t i = 0; i < 22; ++i) out.emplace_back(BuiltInProgramLine(i).Text());
  return out;
}

// 72 + the share of the program's bytes confirmed, out of 22, rounded down
// after adding 1: computed here from the byte counts alone.
std::vector<std::int16_t> ExpectedPercents(const std::vector<std::string>& lines) {
  int total = 0;
  for (const std::string& l : lines) total += std::stoi(l.substr(7, 2), nullptr, 16);
  std::vector<std::int16_t> out;
  int remaining = total;
  for (const std::string& l : lines) {
    remaining -= std::stoi(l.substr(7, 2), nullptr, 16);
    out.push_back(static_cast<std::int16_t>(std::floor(22.0 - 22.0 * remaining / total + 1.0) + 72));
  }
  return out;
}

TEST_F(ProgramLoadTest, DownloadResetsTheMapThenLoadsTheBuiltInProgram) {
  LoadStore(sim::RecordStore::Generate(2, 5, ReaderClock()), 0);
  Control().readerId = 300;
  Start(kDownload);
  ASSERT_TRUE(RunToEnd());
  std::vector<std::string> tail;
  const std::vector<std::string> all = Commands();
  for (std::size_t i = all.size() - 27; i < all.size() - 2; ++i) tail.push_back(all[i]);
  // The map reset from the map this Download read: page 0 taken, count 0.
  std::vector<std::string> expected = {"W 0800.42:40" + std::string(126, '0') + "0000", "Z", "W 0850.03:000000"};
  for (const std::string& l : BuiltInLines()) expected.push_back(l);
  EXPECT_EQ(tail, expected);
  EXPECT_EQ(all[all.size() - 28], "R 0850.02");
  EXPECT_EQ(LinePercents(), ExpectedPercents(BuiltInLines()));
  EXPECT_EQ(StatusWhileLoading(), std::vector<std::string>(22, "Loading program"));
  // The reader keeping its records through "Z" (this one does) does not
  // matter: the map reset has emptied its store.
  EXPECT_EQ(reader.Model().RecordCount(), 0);
}

TEST_F(ProgramLoadTest, MissingReplyToLineFiveResendsLineFiveOnly) {
  AddFault("silent,on=program-line,nth=6");
  Start(kInitialize);
  ASSERT_TRUE(RunToEnd());
  std::vector<std::string> expected = BuiltInLines();
  expected.insert(expected.begin() + 6, expected[5]);
  EXPECT_EQ(CommandsOf(sim::CommandKind::ProgramLine), expected);
  // Its bytes were counted once: the percentages are those of a load
  // without the fault.
  EXPECT_EQ(LinePercents(), ExpectedPercents(BuiltInLines()));
  EXPECT_EQ(Session().ProgramRemaining(), 0);
  EXPECT_EQ(Codes(), std::vector<std::uint16_t>{kNotifyEnd});
}

TEST_F(ProgramLoadTest, ProgramFromAFileShowsItsName) {
  const std::vector<std::string> lines = {"W 0B00.01:00", "W 080B.02:8080", "W 0C00.03:010203"};
  const std::string path = WriteProgramFile("; a remark\r\n" + lines[0] + "\r\n" + lines[1] + "   \r\n" + lines[2] + "\r\n");
  Control().programFileName.Assign(path.c_str());
  Start(kInitialize);
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(CommandsOf(sim::CommandKind::ProgramLine), lines);
  EXPECT_EQ(StatusWhileLoading(), std::vector<std::string>(3, "Load " + path));
  EXPECT_EQ(LinePercents(), ExpectedPercents(lines));
  EXPECT_EQ(reader.Model().At(0x0C02), 0x03);
}

TEST_F(ProgramLoadTest, TrailingLinesWithoutBytesAreNotSent) {
  const std::string path = WriteProgramFile("W 0B00.01:00\r\nW 0B10.02:0102\r\nW 0B20.00:\r\nW 0B30.00:\r\n");
  Control().programFileName.Assign(path.c_str());
  Start(kInitialize);
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(CommandsOf(sim::CommandKind::ProgramLine), (std::vector<std::string>{"W 0B00.01:00", "W 0B10.02:0102"}));
}

TEST_F(ProgramLoadTest, ProgramWithoutBytesIsSentOnceAndCountsAsLoaded) {
  // The program's byte total is 0: its first line still goes out (it is
  // counted before it is sent) and the bar shows the load as done.
  const std::string path = WriteProgramFile("W 0B20.00:\r\nW 0B30.00:\r\n");
  Control().programFileName.Assign(path.c_str());
  Start(kInitialize);
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(CommandsOf(sim::CommandKind::ProgramLine), std::vector<std::string>{"W 0B20.00:"});
  EXPECT_EQ(LinePercents(), std::vector<std::int16_t>{95});
  EXPECT_EQ(Codes(), std::vector<std::uint16_t>{kNotifyEnd});
}

// A file of 51 program lines would load part of a program: the start fails
// with 248 before the port is opened, in a Download as in an Initialize,
// and the reader hears nothing. Fifty lines load whole.
TEST_F(ProgramLoadTest, AFileOfMoreThanFiftyLinesFailsBeforeAnythingIsSent) {
  for (const int count : {50, 51}) {
    std::string text = "; program\r\n";
    for (int i = 0; i < count; ++i) {
      char line[32];
      std::snprintf(line, sizeof line, "W %04X.01:%02X\r\n", 0x0B00 + i, i);
      text += line;
    }
    const std::string path = WriteProgramFile(text);
    for (const std::int16_t mode : {kInitialize, kDownload}) {
      SCOPED_TRACE(testing::Message() << count << " lines, mode " << mode);
      ResetReader();
      Control().programFileName.Assign(path.c_str());
      Control().readerId = 300;
      Start(mode);
      ASSERT_TRUE(RunToEnd());
      if (count == 50) {
        // A Download of an empty reader goes straight to the restart.
        if (mode == kInitialize) {
          EXPECT_EQ(CommandsOf(sim::CommandKind::ProgramLine).size(), 50u);
        }
        EXPECT_EQ(Codes(), std::vector<std::uint16_t>{kNotifyEnd});
        continue;
      }
      EXPECT_TRUE(Commands().empty());
      EXPECT_FALSE(attachment->Line()->IsPortOpen());
      EXPECT_EQ(Codes(), (std::vector<std::uint16_t>{kNotifyError, kNotifyEnd}));
      EXPECT_EQ(notifications[0].error, 248);
    }
  }
}

}  // namespace
}  // namespace sessiontest
