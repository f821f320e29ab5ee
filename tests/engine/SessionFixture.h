// A reader session on the session rig (tests/support/SessionRig.h), on a
// virtual line to a simulated reader, on the virtual clock:
//
//   reader.Model()...;            // the reader's memory, faults, ...
//   Start(kDownload);             // as the control window starts one
//   ASSERT_TRUE(RunToEnd());      // until ComEnd, bounded
//
// Control() is the control window's record of the property values the
// session reads (set directly, or through SetProperty as the program would);
// every notification and step is in `notifications` and `steps`.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "control/OrvikControl.h"
#include "engine/ReaderSession.h"
#include "platform/base/WinTypes.h"
#include "platform/loop/EventLoop.h"
#include "sim/CommandKind.h"
#include "sim/RecordStore.h"
#include "sim/SimulatedReader.h"
#include "sim/VirtualLineAttachment.h"
#include "tests/support/SessionRig.h"
#include "tests/support/TempDir.h"

namespace sessiontest {

constexpr std::int16_t kInitialize = static_cast<std::int16_t>(StartMode::Initialize);
constexpr std::int16_t kDownload = static_cast<std::int16_t>(StartMode::Download);

using sessionrig::Notification;
using sessionrig::StepRecord;

class SessionFixture : public ::testing::Test, public sessionrig::SessionRig {
 public:
  // The PC's clock starts at 15 June 1995, 13:45:10; the reader has ID 300,
  // its clock at 5 January 1996, 14:30, and no records.
  SessionFixture();
  ~SessionFixture() override;

  SessionSettings& Control() { return settings; }

  // The command lines the reader received, and only those of one kind.
  std::vector<std::string> Commands() const;
  std::vector<std::string> CommandsOf(sim::CommandKind kind) const;
  // The codes of the notifications, in order.
  std::vector<std::uint16_t> Codes() const;
  // The successive distinct percentages the steps left, from the start.
  std::vector<std::int16_t> PercentSteps() const;
  // The records the host received (type 1), in order.
  std::vector<Notification> Records() const;

  // Stores `store` in the reader at `startPage`; fails the test when the
  // simulator refuses it.
  void LoadStore(const sim::RecordStore& store, int startPage);

  // The reader as the fixture made it: memory cleared (ID 300, its clock
  // set), no faults, an empty transcript; the notifications and steps seen
  // so far are forgotten.
  void ResetReader();

  // Adds a fault to the reader, written as the simulator's --fault flag
  // ("silent,on=unlock,times=all").
  void AddFault(const std::string& spec);

  // What ORVIKGETPROGRESS tells of the control's exchange.
  OrvikProgress Progress() const;
  // The reader's memory as it is now.
  std::vector<std::uint8_t> Memory() const;
  // The transcript with its times counted from its first line (a run that
  // starts later on the loop's clock compares equal when it went the same).
  std::string RelativeTranscript() const;

  // Writes a reader program file in a fresh temporary directory; its path.
  std::string WriteProgramFile(const std::string& contents);

  sim::SimulatedReader reader;
  std::unique_ptr<sim::VirtualLineAttachment> attachment;

 private:
  std::vector<std::unique_ptr<TempDir>> tempDirs_;
};

// The reader's clock of every fixture.
sim::ClockTime ReaderClock();

// How long a run of n characters takes on the line at 1200 bit/s, 11 bits
// each, as the virtual line times it.
platform::Micros LineTime(std::int64_t n);

}  // namespace sessiontest
