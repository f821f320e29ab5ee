/*
 * Puts a simulated reader behind a virtual line on port 1 and gives tests short views of what a
 * run left behind. A test prepares the reader, runs the session through the rig, then reads the
 * command log, the notifications and the steps. The views are worked out afresh from these at each
 * call, so after ResetReader they tell only of the next run.
 */
#include "tests/engine/SessionFixture.h"

#include "platform/comm/DeviceTable.h"
#include "sim/Fault.h"
#include "sim/RecordStore.h"

namespace sessiontest {

sim::ClockTime ReaderClock() { return sim::ClockTime{1996, 1, 5, 14, 30, 0}; }

// Adding 600, half the divisor, rounds to the nearest microsecond: one character takes 9166.67,
// returned as 9167.
platform::Micros LineTime(std::int64_t n) { return (n * 11 * platform::kSecond + 600) / 1200; }

SessionFixture::SessionFixture() : reader(sim::ReaderSettings{300, ReaderClock(), false}) {
  attachment = std::make_unique<sim::VirtualLineAttachment>(reader);
  platform::AttachVirtualLine(1, attachment->Line());
}

SessionFixture::~SessionFixture() {
  EXPECT_EQ(StrayNotifications(), 0) << "notifications with another identifier or sender than the window";
  // The session closes its port while the line is still there.
  Close();
  // Port 1 was given the attachment's line, so it lets go before the attachment is destroyed.
  platform::AttachVirtualLine(1, nullptr);
  attachment.reset();
}

std::vector<std::string> SessionFixture::Commands() const { return reader.Log().Commands(); }

std::vector<std::string> SessionFixture::CommandsOf(sim::CommandKind kind) const {
  std::vector<std::string> out;
  for (const std::string& c : Commands()) {
    if (sim::ClassifyCommand(c) == kind) out.push_back(c);
  }
  return out;
}

std::vector<std::uint16_t> SessionFixture::Codes() const {
  std::vector<std::uint16_t> out;
  for (const Notification& n : notifications) out.push_back(n.code);
  return out;
}

std::vector<std::int16_t> SessionFixture::PercentSteps() const {
  std::vector<std::int16_t> out;
  for (const StepRecord& s : steps) {
    // Compares neighbours only, so 0, 2, 2, 0 gives 0, 2, 0 and a fall stays visible.
    if (out.empty() || out.back() != s.percent) out.push_back(s.percent);
  }
  return out;
}

std::vector<Notification> SessionFixture::Records() const {
  std::vector<Notification> out;
  for (const Notification& n : notifications) {
    // The clock's event has the same code but type 0, so both tests are needed.
    if (n.code == kNotifyInput && n.type == 1) out.push_back(n);
  }
  return out;
}

void SessionFixture::LoadStore(const sim::RecordStore& store, int startPage) {
  const std::string why = store.WriteTo(reader.Model(), startPage).Error();
  ASSERT_EQ(why, "");
}

void SessionFixture::ResetReader() {
  // Assigned into the same reader, because the attached line refers to it.
  reader.Model() = sim::ReaderModel();
  reader.Model().SetReaderId(300);
  reader.Model().SetClock(ReaderClock());
  reader.Faults() = sim::FaultPlan();
  reader.Log() = sim::Transcript();
  notifications.clear();
  steps.clear();
  startedAt_ = 0;
}

OrvikProgress SessionFixture::Progress() const {
  OrvikProgress p{};
  p.size = sizeof p;
  EXPECT_EQ(ORVIKGETPROGRESS(window, &p), 1);
  return p;
}

std::vector<std::uint8_t> SessionFixture::Memory() const {
  return {reader.Model().Memory().begin(), reader.Model().Memory().end()};
}

std::string SessionFixture::RelativeTranscript() const {
  const std::vector<sim::Transcript::Entry>& entries = reader.Log().Entries();
  std::string out;
  // An empty log gives an empty string, as front() is reached only inside the loop.
  for (const sim::Transcript::Entry& e : entries) {
    sim::Transcript::Entry shifted = e;
    shifted.time -= entries.front().time;
    out += sim::Transcript::Line(shifted);
  }
  return out;
}

void SessionFixture::AddFault(const std::string& spec) {
  const Result<sim::Fault> fault = sim::Fault::Parse(spec);
  ASSERT_TRUE(fault.Ok()) << spec << ": " << fault.Error();
  reader.Faults().Add(*fault);
}

std::string SessionFixture::WriteProgramFile(const std::string& contents) {
  // The fixture keeps the directory until it is destroyed, so the file is still there when the
  // session loads it.
  tempDirs_.push_back(std::make_unique<TempDir>());
  if (!tempDirs_.back()->Ok()) {
    ADD_FAILURE() << "no temporary directory";
    return "";
  }
  return tempDirs_.back()->Write("PROGRAM.TXT", contents);
}

}  // namespace sessiontest
