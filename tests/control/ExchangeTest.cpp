// Whole exchanges through the loaded library, driven only as a program
// drives the control: properties, vStart, and the events.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "files/ProgramList.h"
#include "platform/loop/EventLoop.h"
#include "platform/user/User.h"
#include "sim/RecordStore.h"
#include "tests/control/LoadedControl.h"

namespace {

using controltest::LoadedControl;

const sim::ClockTime kReaderClock{1996, 1, 5, 14, 30, 0};

TEST(ExchangeTest, ADownloadReportsTheClockAndEveryRecordAndResetsTheReader) {
  LoadedControl c;
  const sim::RecordStore store = sim::RecordStore::Generate(40, 13, kReaderClock);
  ASSERT_EQ(store.WriteTo(c.reader.Model(), 13).Error(), "");
  ASSERT_TRUE(Succeeded(c.control->SetProperty("vID", 300)));
  ASSERT_TRUE(Succeeded(c.control->SetProperty("vFormatDate", 2)));  // dd-mm-yyyy
  ASSERT_TRUE(Succeeded(c.control->SetProperty("vFormatTime", 2)));  // hh:mm:ss
  ASSERT_TRUE(Succeeded(c.control->SetProperty("vLoadProgram", 0)));
  ASSERT_TRUE(Succeeded(c.control->SetProperty("vStart", 2)));
  EXPECT_TRUE(Holds(c.control->GetProperty("vStart"), 2));
  ASSERT_TRUE(c.RunUntilEvents("ComEnd", 1));

  ASSERT_EQ(c.events.size(), 1u + 40u + 1u);
  EXPECT_EQ(c.events[0].texts, (std::vector<std::string>{"05-01-1996", "02:30:00", ""}));
  EXPECT_EQ(c.events[0].integers, std::vector<std::int16_t>{0});
  for (std::size_t i = 0; i < 40; ++i) {
    const controltest::Event& e = c.events[1 + i];
    ASSERT_EQ(e.name, "ComInput");
    EXPECT_EQ(e.texts[2], store.Records()[i].data) << i;
    EXPECT_EQ(e.texts[0], "05-01-1996") << i;
    EXPECT_EQ(e.integers, std::vector<std::int16_t>{1}) << i;
  }
  EXPECT_EQ(c.events.back().name, "ComEnd");
  EXPECT_EQ(c.events.back().vStartInside, 0);
  EXPECT_EQ(c.Count("ComError"), 0u);
  // The reader holds a fresh store, its clock the PC's, its ID unchanged.
  EXPECT_TRUE(sim::RecordStore::ReadFrom(c.reader.Model()).Records().empty());
  EXPECT_EQ(c.reader.Model().RecordCount(), 0);
  const std::optional<sim::ClockTime> clock = c.reader.Model().Clock();
  ASSERT_TRUE(clock.has_value());
  EXPECT_EQ(clock->year, 1995);
  EXPECT_EQ(clock->month, 6);
  EXPECT_EQ(c.reader.Model().ReaderId(), 300u);
  EXPECT_TRUE(Holds(c.control->GetProperty("vStart"), 0));
}

TEST(ExchangeTest, AnInitializeLoadsTheProgramAndWritesTheReaderId) {
  LoadedControl c;
  ASSERT_TRUE(Succeeded(c.control->SetProperty("vID", 4660)));
  c.reader.Model().SetAcceptAnyId(true);
  ASSERT_TRUE(Succeeded(c.control->SetProperty("vStart", 1)));
  ASSERT_TRUE(c.RunUntilEvents("ComEnd", 1));
  EXPECT_EQ(c.Count("ComError"), 0u);
  EXPECT_EQ(c.Count("ComInput"), 0u);
  EXPECT_EQ(c.reader.Model().ReaderId(), 4660u);
  // The program went in (22 writes), then the clock, the ID, the restart.
  const std::vector<std::string> commands = c.reader.Log().Commands();
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands.back(), "G");
  EXPECT_GE(commands.size(), 4u + 22u + 3u);
}

// Everything an Initialize sends, in order, and what the reader holds after
// it, with and without the program load.
TEST(ExchangeTest, AnInitializeWritesChecksumProgramOrMapClockAndIdAndNothingElse) {
  for (const bool loadProgram : {true, false}) {
    SCOPED_TRACE(loadProgram ? "with the program" : "without the program");
    LoadedControl c;
    // A reader in use: checksum bytes set, a store on page 13.
    c.reader.Model().Store(0x0850, std::vector<std::uint8_t>{0x12, 0x34, 0x56});
    ASSERT_EQ(sim::RecordStore::Generate(5, 8, kReaderClock).WriteTo(c.reader.Model(), 13).Error(), "");
    ASSERT_TRUE(Succeeded(c.control->SetProperty("vID", 4660)));
    ASSERT_TRUE(Succeeded(c.control->SetProperty("vLoadProgram", loadProgram ? -1 : 0)));
    ASSERT_TRUE(Succeeded(c.control->SetProperty("vStart", 1)));
    ASSERT_TRUE(c.RunUntilEvents("ComEnd", 1));
    EXPECT_EQ(c.Count("ComError"), 0u);
    EXPECT_EQ(c.Count("ComInput"), 0u);

    // An Initialize unlocks with 0 and reads the map before it resets it:
    // map byte 0 taken, page 13's entry cleared, the count 0; then "Z" when
    // a program follows.
    std::vector<std::string> expected = {"I 00000000", "R 0800.42", "R 0850.02",
                                         "W 0800.42:40" + std::string(126, '0') + "0000"};
    if (loadProgram) {
      expected.push_back("Z");
      expected.push_back("W 0850.03:000000");
      for (std::int16_t i = 0; i < 22; ++i) expected.push_back(BuiltInProgramLine(i).Text());
    } else {
      expected.push_back("W 0850.03:000000");
    }
    std::vector<std::string> commands = c.reader.Log().Commands();
    ASSERT_EQ(commands.size(), expected.size() + 3);
    // The PC's time, 15 June 1995 13:45 or the minute after, on the 24-hour clock.
    const std::string clock = commands[expected.size()];
    EXPECT_TRUE(clock == "W 0845.05:5F060F0D2D" || clock == "W 0845.05:5F060F0D2E") << clock;
    expected.push_back(clock);
    expected.push_back("W 084C.04:00001234");
    expected.push_back("G");
    EXPECT_EQ(commands, expected);

    const sim::ReaderModel& memory = c.reader.Model();
    EXPECT_EQ(memory.At(0x0850), 0);
    EXPECT_EQ(memory.At(0x0851), 0);
    EXPECT_EQ(memory.At(0x0852), 0);
    EXPECT_EQ(memory.ReaderId(), 4660u);
    const std::optional<sim::ClockTime> set = memory.Clock();
    ASSERT_TRUE(set.has_value());
    EXPECT_EQ(set->year, 1995);
    EXPECT_EQ(set->month, 6);
    EXPECT_EQ(set->day, 15);
    EXPECT_EQ(set->hour, 13);
    if (loadProgram) {
      // Every program byte at its address, in sending order.
      for (std::int16_t i = 0; i < 22; ++i) {
        const std::string line = BuiltInProgramLine(i).Text();
        const auto address = static_cast<std::uint16_t>(std::stoul(line.substr(2, 4), nullptr, 16));
        for (std::size_t b = 0; 10 + 2 * b + 1 < line.size(); ++b) {
          const auto byte = static_cast<std::uint8_t>(std::stoul(line.substr(10 + 2 * b, 2), nullptr, 16));
          EXPECT_EQ(memory.At(static_cast<std::uint16_t>(address + b)), byte) << line << " byte " << b;
        }
      }
    }
    // The store is gone either way: its page is free and the count is 0.
    EXPECT_EQ(memory.MapByte(0), 0x40);
    EXPECT_EQ(memory.MapByte(13), 0x00);
    EXPECT_EQ(memory.RecordCount(), 0);
  }
}

TEST(ExchangeTest, AFailedExchangeEndsWithComErrorThenComEnd) {
  LoadedControl c;
  // The reader's ID is 300: unlocking with another one is refused.
  ASSERT_TRUE(Succeeded(c.control->SetProperty("vID", 301)));
  ASSERT_TRUE(Succeeded(c.control->SetProperty("vShowErrors", 0)));
  ASSERT_TRUE(Succeeded(c.control->SetProperty("vTimeOut", 5)));
  ASSERT_TRUE(Succeeded(c.control->SetProperty("vStart", 2)));
  ASSERT_TRUE(c.RunUntilEvents("ComEnd", 1));
  ASSERT_EQ(c.events.size(), 2u);
  EXPECT_EQ(c.events[0].name, "ComError");
  EXPECT_NE(c.events[0].integers.at(0), 0);
  EXPECT_EQ(c.events[0].vStartInside, 2);
  EXPECT_EQ(c.events[1].name, "ComEnd");
  EXPECT_EQ(c.events[1].vStartInside, 0);
}

TEST(ExchangeTest, AComEndHandlerThatStartsTheNextDownloadGetsIt) {
  LoadedControl c;
  ASSERT_TRUE(Succeeded(c.control->SetProperty("vID", 300)));
  ASSERT_TRUE(Succeeded(c.control->SetProperty("vLoadProgram", 0)));
  int ends = 0;
  c.control->On("ComEnd", [&](vbhost::EventArgs& args) {
    if (++ends == 1) {
      EXPECT_TRUE(Succeeded(args.control.SetProperty("vStart", 2)));
    }
  });
  ASSERT_TRUE(Succeeded(c.control->SetProperty("vStart", 2)));
  ASSERT_TRUE(c.RunUntilEvents("ComEnd", 2));
  // Two whole Downloads of an empty reader: unlock, count, restart each.
  EXPECT_EQ(c.reader.Log().Commands(),
            (std::vector<std::string>{"I 0000012C", "R 0840.02", "G", "I 0000012C", "R 0840.02", "G"}));
  EXPECT_TRUE(Holds(c.control->GetProperty("vStart"), 0));
}

// What a Download of 128 records of 14 characters looks like to the program
// and to the reader, in one timing profile or the other.
struct DownloadSeen {
  std::vector<controltest::Event> events;
  std::vector<std::string> commands;
  platform::Micros took = 0;
};

DownloadSeen DownloadWith(bool fast) {
  LoadedControl c;
  EXPECT_EQ(sim::RecordStore::Generate(128, 14, kReaderClock).WriteTo(c.reader.Model(), 0).Error(), "");
  EXPECT_TRUE(Succeeded(c.control->SetProperty("vID", 300)));
  EXPECT_TRUE(Succeeded(c.control->SetProperty("vLoadProgram", 0)));
  if (fast) {
    using Choose = BOOL (*)(HWND, WORD);
    auto choose = reinterpret_cast<Choose>(c.library->Export("ORVIKSETTIMING"));
    EXPECT_NE(choose, nullptr);
    if (choose != nullptr) {
      EXPECT_EQ(choose(c.control->Window(), 1), 1);
    }
  }
  const platform::Micros started = platform::EventLoop::Current().Now();
  EXPECT_TRUE(Succeeded(c.control->SetProperty("vStart", 2)));
  EXPECT_TRUE(c.RunUntilEvents("ComEnd", 1));
  return {c.events, c.reader.Log().Commands(), platform::EventLoop::Current().Now() - started};
}

TEST(ExchangeTest, TheLibraryChoosesTheTimingOfOneControlAndRefusesAnythingElse) {
  LoadedControl c;
  using Choose = BOOL (*)(HWND, WORD);
  auto choose = reinterpret_cast<Choose>(c.library->Export("ORVIKSETTIMING"));
  ASSERT_NE(choose, nullptr);
  struct Case {
    const char* why;
    HWND window;
    WORD profile;
    BOOL result;
  } const cases[] = {
      {"fast for the control", c.control->Window(), 1, 1},
      {"classic again", c.control->Window(), 0, 1},
      {"a profile that does not exist", c.control->Window(), 2, 0},
      {"the form, not a control", c.form->Window(), 1, 0},
      {"no window", 0, 1, 0},
      {"a window that is gone", 0x7FFF, 1, 0},
  };
  for (const Case& k : cases) EXPECT_EQ(choose(k.window, k.profile), k.result) << k.why;
  // The refusals changed nothing: the last accepted choice stands.
  EXPECT_EQ(c.Instance().timingProfile, TimingProfile::Classic);
}

TEST(ExchangeTest, AFastDownloadTellsTheProgramWhatAClassicOneDoesInLessThanHalfTheTime) {
  const DownloadSeen classic = DownloadWith(false);
  const DownloadSeen fast = DownloadWith(true);
  ASSERT_EQ(classic.events.size(), 1u + 128u + 1u);
  ASSERT_EQ(fast.events.size(), classic.events.size());
  for (std::size_t i = 0; i < classic.events.size(); ++i) {
    EXPECT_EQ(fast.events[i].name, classic.events[i].name) << i;
    EXPECT_EQ(fast.events[i].texts, classic.events[i].texts) << i;
    EXPECT_EQ(fast.events[i].integers, classic.events[i].integers) << i;
  }
  // The reader sees the same commands in the same order, but the record
  // memory in fewer, larger reads that cover the same bytes; the clock it is
  // given is the PC's, which is earlier in the faster run.
  auto withoutBlocks = [](const std::vector<std::string>& commands) {
    std::vector<std::string> out;
    for (const std::string& command : commands) {
      const bool blockRead = command.rfind("R ", 0) == 0 && command.compare(2, 2, "08") != 0;
      if (!blockRead) out.push_back(command.rfind("W 0845.05:", 0) == 0 ? "W 0845.05:" : command);
    }
    return out;
  };
  auto blockBytes = [](const std::vector<std::string>& commands) {
    std::vector<int> out;
    for (const std::string& command : commands) {
      if (command.rfind("R ", 0) == 0 && command.compare(2, 2, "08") != 0)
        out.push_back(std::stoi(command.substr(7, 2), nullptr, 16));
    }
    return out;
  };
  EXPECT_EQ(withoutBlocks(fast.commands), withoutBlocks(classic.commands));
  const std::vector<int> classicBlocks = blockBytes(classic.commands);
  const std::vector<int> fastBlocks = blockBytes(fast.commands);
  EXPECT_EQ(std::accumulate(fastBlocks.begin(), fastBlocks.end(), 0), 2048);
  EXPECT_EQ(std::accumulate(classicBlocks.begin(), classicBlocks.end(), 0), 2048);
  EXPECT_LT(fastBlocks.size(), classicBlocks.size());
  EXPECT_LT(fast.took * 2, classic.took) << fast.took << " against " << classic.took;
}

}  // namespace
