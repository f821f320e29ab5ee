// A reader session on a small test window, on a virtual line to a simulated
// reader, on the virtual clock:
//
//   reader.Model()...;            // the reader's memory, faults, ...
//   Start(kDownload);             // as the control window starts one
//   ASSERT_TRUE(RunToEnd());      // until ComEnd, bounded
//
// The test window steps the session on WM_TIMER and on a line-feed
// notification, as the control window does; its parent stands in for the
// control procedure: it records every notification with the values of the
// event, calls the test's handler, then clears the values as the host's
// event delivery does.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "control/ControlInstance.h"
#include "engine/ReaderSession.h"
#include "platform/loop/EventLoop.h"
#include "platform/base/WinTypes.h"
#include "sim/CommandKind.h"
#include "sim/RecordStore.h"
#include "sim/SimulatedReader.h"
#include "sim/VirtualLineAttachment.h"
#include "tests/support/TempDir.h"

namespace sessiontest {

constexpr std::int16_t kInitialize = 1;
constexpr std::int16_t kDownload = 2;

struct Notification {
  std::uint16_t code = 0;
  std::string date;
  std::string time;
  std::string record;
  std::int16_t type = 0;
  std::int16_t error = 0;
  platform::Micros at = 0;
  friend bool operator==(const Notification&, const Notification&) = default;
};

// One step of the session as the window ran it.
struct StepRecord {
  std::uint16_t before = 0;  // the state whose handler ran
  std::uint16_t after = 0;
  std::int16_t fromTimer = 0;
  std::string status;
  std::int16_t percent = 0;
  std::uint16_t retries = 0;  // 0 after a valid reply
  platform::Micros at = 0;
};

class SessionFixture : public ::testing::Test {
 public:
  // The PC's clock starts at 15 June 1995, 13:45:10; the reader has ID 300,
  // its clock at 5 January 1996, 14:30, and no records.
  SessionFixture();
  ~SessionFixture() override;

  ControlInstance& Control();
  ReaderSession& Session();
  platform::EventLoop& Loop() { return platform::EventLoop::Current(); }
  platform::Micros Now() { return Loop().Now(); }

  // As the control window starts an exchange: the start mode, then a step.
  void Start(std::int16_t mode);
  // As the control window stops one (vStart 0).
  void Stop();
  // Runs the loop until ComEnd (0x403) of the exchange last started has
  // arrived (at once when it has) or `limit` of virtual time has passed;
  // true when it arrived.
  bool RunToEnd(platform::Micros limit = 600 * platform::kSecond);
  // Runs until the session's state is `state` (checked after every
  // dispatched item); true when it was reached.
  bool RunUntilState(std::uint16_t state, platform::Micros limit = 600 * platform::kSecond);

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

  // Writes a reader program file in a fresh temporary directory; its path.
  std::string WriteProgramFile(const std::string& contents);

  sim::SimulatedReader reader;
  std::unique_ptr<sim::VirtualLineAttachment> attachment;
  HWND parent = 0;
  HWND window = 0;
  std::vector<Notification> notifications;
  std::vector<StepRecord> steps;
  // The program's event handler, run inside the notification.
  std::function<void(const Notification&)> onNotify;
  // Steps the window would run are skipped while this is set (a window
  // whose session is driven by hand).
  bool manualSteps = false;

 private:
  static LRESULT ParentProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  static LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  void RunStep(std::int16_t fromTimer);

  static SessionFixture* current_;
  std::size_t startedAt_ = 0;  // notifications before the last Start
  std::vector<std::unique_ptr<TempDir>> tempDirs_;
};

// The reader's clock of every fixture.
sim::ClockTime ReaderClock();

// How long a run of n characters takes on the line at 1200 bit/s, 11 bits
// each, as the virtual line times it.
platform::Micros LineTime(std::int64_t n);

}  // namespace sessiontest
