// Every fault the simulated reader can inject, at every exchange of a
// Download and of an Initialize, with and without a program load. Whatever
// goes wrong, the exchange ends within a bounded (virtual) time, ComEnd comes
// exactly once, ComError carries the code of the failure, every record read
// before the fault reached the host exactly once and in order, and the
// reader's record store is left as it was unless every record was reported.
// All of it in the classic timing profile and in the fast one, where a fault
// must also put the rest of the exchange on the classic timing.
#include <algorithm>
#include <cctype>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialogs/MessageBox.h"
#include "sim/RecordStore.h"
#include "tests/engine/SessionFixture.h"

namespace sessiontest {
namespace {

using platform::kSecond;

// One talking exchange of a session: the commands a fault aims at.
struct Exchange {
  const char* name;  // for the test's name
  const char* commandClass;  // as the fault's on= names it
  int periodMs;  // the wait the sending state gives the reply
  bool checked;  // an R or W exchange, whose reply carries a checksum or sum
  int nth = 1;  // the first of its commands the fault hits
};

// The exchanges of each path through a session, in order.
const Exchange kUnlock{"Unlock", "unlock", 1000, false};
const Exchange kCount{"CountRead", "count-read", 700, true};
const Exchange kClock{"ClockRead", "clock-read", 700, true};
const Exchange kMap{"MapRead", "map-read", 2000, true};
// The second block: the first one's records have been reported by then.
const Exchange kBlock{"BlockRead", "block-read", 2000, true, 2};
const Exchange kChecksum{"ChecksumRead", "checksum-read", 700, true};
const Exchange kZ{"Z", "z", 500, false};
const Exchange kMapReset{"MapReset", "map-reset", 3000, true};
const Exchange kChecksumClear{"ChecksumClear", "checksum-clear", 700, true};
// Line 5 of the built-in program.
const Exchange kProgramLine{"ProgramLine", "program-line", 1500, true, 5};
const Exchange kClockSet{"ClockSet", "clock-set", 700, true};
const Exchange kIdWrite{"IdWrite", "id-write", 700, true};
const Exchange kRestart{"Restart", "restart", 700, false};

struct Path {
  const char* name;
  std::int16_t mode;
  std::int16_t loadProgram;
  std::vector<Exchange> exchanges;
};

const Path kPaths[] = {
    {"DownloadWithProgram", kDownload, 1,
     {kUnlock, kCount, kClock, kMap, kBlock, kChecksum, kZ, kChecksumClear, kProgramLine, kClockSet, kRestart}},
    {"DownloadWithoutProgram", kDownload, 0,
     {kUnlock, kCount, kClock, kMap, kBlock, kChecksum, kMapReset, kChecksumClear, kClockSet, kRestart}},
    {"InitializeWithProgram", kInitialize, 1,
     {kUnlock, kChecksum, kZ, kChecksumClear, kProgramLine, kClockSet, kIdWrite, kRestart}},
    {"InitializeWithoutProgram", kInitialize, 0,
     {kUnlock, kChecksum, kMapReset, kChecksumClear, kClockSet, kIdWrite, kRestart}},
};

enum class Kind {
  Silent,
  Garbage,
  BadChecksum,
  NoLineFeed,
  LateOnce,  // past the reply's period, once
  LaterOnce,  // past two periods, once: the command has been sent again
  RepeatSoon,  // the reply comes twice, the copy 1 s after it
  RepeatLater,  // ...the copy 2 s after it
  RepeatAhead,  // ...the copy ahead of the next command's reply
  PreviousOnce,  // once the reply to the command before instead of this one's
  HangUp,
  OverrunOnce,  // CE_OVERRUN with one reply
  FramingOnce,  // CE_FRAME with one reply
  OverflowOnce,  // CE_RXOVER with one reply
  OverrunAlways,  // CE_OVERRUN with every reply from then on
};

struct FaultCase {
  const char* name;
  Kind kind;
};

const FaultCase kFaults[] = {
    {"Silent", Kind::Silent},
    {"Garbage", Kind::Garbage},
    {"BadChecksum", Kind::BadChecksum},
    {"NoLineFeed", Kind::NoLineFeed},
    {"LateOnce", Kind::LateOnce},
    {"LaterOnce", Kind::LaterOnce},
    {"RepeatSoon", Kind::RepeatSoon},
    {"RepeatLater", Kind::RepeatLater},
    {"RepeatAhead", Kind::RepeatAhead},
    {"PreviousOnce", Kind::PreviousOnce},
    {"HangUp", Kind::HangUp},
    {"OverrunOnce", Kind::OverrunOnce},
    {"FramingOnce", Kind::FramingOnce},
    {"OverflowOnce", Kind::OverflowOnce},
    {"OverrunAlways", Kind::OverrunAlways},
};

struct MatrixCase {
  Path path;
  Exchange exchange;
  FaultCase fault;
  bool fast = false;  // the fast timing profile
};

std::string FaultSpec(const MatrixCase& c) {
  const Exchange& e = c.exchange;
  const std::string aim = std::string(",on=") + e.commandClass + ",nth=" + std::to_string(e.nth);
  switch (c.fault.kind) {
    case Kind::Silent: return "silent" + aim + ",times=all";
    case Kind::Garbage: return "garbage" + aim + ",times=all";
    case Kind::BadChecksum: return "badsum" + aim + ",times=all";
    case Kind::NoLineFeed: return "nolf" + aim + ",times=all";
    case Kind::LateOnce: return "late=" + std::to_string(e.periodMs + 300) + aim;
    case Kind::LaterOnce: return "late=" + std::to_string(2 * e.periodMs + 500) + aim;
    case Kind::RepeatSoon: return "repeat=1000" + aim;
    case Kind::RepeatLater: return "repeat=2000" + aim;
    case Kind::RepeatAhead: return "repeat=next" + aim;
    case Kind::PreviousOnce: return "previous" + aim;
    case Kind::HangUp: return "hangup" + aim;
    case Kind::OverrunOnce: return "errors=0x0002" + aim;
    case Kind::FramingOnce: return "errors=0x0008" + aim;
    case Kind::OverflowOnce: return "errors=0x0001" + aim;
    case Kind::OverrunAlways: return "errors=0x0002" + aim + ",times=all";
  }
  return "";
}

// What the exchange must come to.
struct Expected {
  std::optional<std::int16_t> error;  // the ComError code; nothing: a normal end
  std::vector<std::string> boxes;  // message boxes that must have been shown, in order (others may come between)
  // A normal end, or 255 when a stray reply reached the restart's wait after
  // everything else was done (the restarted reader answers no repeat).
  bool restartMayFail = false;
};

Expected ExpectedOutcome(const MatrixCase& c) {
  const std::string timeOut = "COM ERROR! Orvik reader time-out";
  const Expected failed{255, {timeOut}};
  // "G" restarts the reader, which then waits for an unlock and answers no
  // repeat: a restart whose only reply was spoilt runs out of sends.
  const bool restart = std::string(c.exchange.commandClass) == "restart";
  switch (c.fault.kind) {
    case Kind::Silent:
    case Kind::Garbage:
    case Kind::NoLineFeed: return failed;
    // The replies "*" carry no sum to spoil.
    case Kind::BadChecksum: return c.exchange.checked ? failed : Expected{};
    // Past the period, the reply's line feed finds the session back in the
    // sending state, which sends again; the repeat is answered.
    case Kind::LateOnce: return restart ? failed : Expected{};
    // The reply to the first send arrives while the repeat waits.
    case Kind::LaterOnce: return {};
    // The copy is the answer to an earlier command: the wait goes on, or
    // (when the flush before the next send cut it) its remainder is judged
    // invalid and the command sent again. Only a restart cannot be sent
    // again: when the copy reaches its wait, the exchange is complete but
    // ends with 255.
    case Kind::RepeatSoon:
    case Kind::RepeatLater: return {std::nullopt, {}, true};
    // The whole copy arrives in the next command's wait, just before that
    // command's reply: the wait goes on (a restart's too), or, for a copy
    // that echoes nothing ("*"), the command is sent again.
    case Kind::RepeatAhead: return {};
    // Answered with the reply to the command before: an echo of another
    // command, or no answer at all, so the command is sent again; the
    // restart has been carried out and gets no answer to its repeat.
    case Kind::PreviousOnce: return restart ? failed : Expected{};
    // The device has gone: the exchange ends at once with the device fault,
    // not after the command's allowance of repeats into a dead line.
    case Kind::HangUp: return {25, {"COM ERROR! Device fault"}};
    // A line-status error wakes the port, whose check reports it and flushes
    // the queues: the reply loses its first character and the repeat is
    // answered. A parity or framing error counts as none.
    case Kind::OverrunOnce:
      return restart ? Expected{255, {"COM ERROR! Device I/O error", timeOut}}
                     : Expected{std::nullopt, {"COM ERROR! Device I/O error"}};
    case Kind::FramingOnce: return restart ? failed : Expected{};
    // An overflow is no line-status event: the flush after the read finds
    // and reports it, and the reply stands.
    case Kind::OverflowOnce: return {std::nullopt, {"COM ERROR! Buffer overflow"}};
    // Every reply loses its first character. "W 0850.03:00" so cut still
    // passes: shorter than 11 characters, it is judged by its last one, 0,
    // the sum a checksum clear expects.
    case Kind::OverrunAlways:
      if (std::string(c.exchange.commandClass) == "checksum-clear") {
        return {std::nullopt, {"COM ERROR! Device I/O error"}};
      }
      return {255, {"COM ERROR! Device I/O error", timeOut}};
  }
  return {};
}

std::vector<MatrixCase> AllCases() {
  std::vector<MatrixCase> out;
  for (const Path& p : kPaths) {
    for (const Exchange& e : p.exchanges) {
      for (const FaultCase& f : kFaults) {
        out.push_back({p, e, f, false});
        out.push_back({p, e, f, true});
      }
    }
  }
  return out;
}

void PrintTo(const MatrixCase& c, std::ostream* os) {
  *os << c.path.name << " " << c.exchange.name << " " << c.fault.name << (c.fast ? " fast" : "");
}

std::string CaseName(const ::testing::TestParamInfo<MatrixCase>& info) {
  return std::string(info.param.path.name) + "_" + info.param.exchange.name + "_" + info.param.fault.name +
         (info.param.fast ? "_Fast" : "");
}

// Ten records of eight characters, ten bytes each, from page 13: the
// Download skips pages 0 to 12 and reads four blocks (32, 32, 32, 4 bytes),
// or two in the fast profile (64, 36).
constexpr int kRecords = 10;
constexpr int kRecordBytes = 10;
constexpr int kStartPage = 13;
constexpr int kBlockBytes = 32;
constexpr int kFastBlockBytes = 64;

// Whether the fault leaves a reply missing or bad, which in the fast
// profile must bring the classic timing back. (A hang-up ends the exchange
// instead; an overflow or a framing error leaves the reply standing.)
bool SpoilsAReply(const MatrixCase& c) {
  switch (c.fault.kind) {
    case Kind::Silent:
    case Kind::Garbage:
    case Kind::NoLineFeed:
    case Kind::LateOnce:
    case Kind::LaterOnce: return true;
    // "W 0850.03:00" cut by its first character is still judged good.
    case Kind::OverrunOnce:
    case Kind::OverrunAlways: return std::string(c.exchange.commandClass) != "checksum-clear";
    case Kind::BadChecksum: return c.exchange.checked;
    default: return false;
  }
}

class FaultMatrixTest : public SessionFixture, public ::testing::WithParamInterface<MatrixCase> {
 protected:
  FaultMatrixTest() : store(sim::RecordStore::Generate(kRecords, 8, ReaderClock())) {}

  // The records complete in the bytes the session had read when the fault
  // hit: a record is complete once the first byte of the next one is seen.
  int RecordsReadBeforeFault() const {
    const Exchange& e = GetParam().exchange;
    const std::string cls = e.commandClass;
    if (cls == "unlock" || cls == "count-read" || cls == "clock-read" || cls == "map-read") return 0;
    if (cls != "block-read") return kRecords;  // the record phase was over
    const int bytesRead = (e.nth - 1) * (GetParam().fast ? kFastBlockBytes : kBlockBytes);
    int complete = 0;
    for (int i = 0; i + 1 < kRecords; ++i) {
      if ((i + 1) * kRecordBytes < bytesRead) complete = i + 1;
    }
    return complete;
  }

  // Every ComInput as the host received it: type, date, time, record.
  std::vector<std::string> Inputs() const {
    std::vector<std::string> out;
    for (const Notification& n : notifications) {
      if (n.code == kNotifyInput) out.push_back(std::to_string(n.type) + " " + n.date + " " + n.time + " " + n.record);
    }
    return out;
  }

  std::vector<std::string> StoreData() const {
    std::vector<std::string> out;
    for (const sim::RecordStore::Record& r : store.Records()) out.push_back(r.data);
    return out;
  }

  // A failed case shows the end of what crossed the line.
  void TearDown() override {
    if (!HasFailure()) return;
    const std::string text = reader.Log().Text();
    std::size_t from = text.size();
    for (int lines = 0; from > 0 && lines < 40; --from) {
      if (text[from - 1] == '\n') ++lines;
    }
    std::cout << "... the line's last entries:\n" << text.substr(from) << "\n";
  }

  sim::RecordStore store;
};

TEST_P(FaultMatrixTest, ExchangeEndsOnceWithItsCodeAndLosesNoRecord) {
  const MatrixCase& c = GetParam();
  const std::string spec = FaultSpec(c);
  SCOPED_TRACE(spec);
  Control().readerId = 300;
  Control().loadProgram = c.path.loadProgram;
  if (c.fast) Control().timingProfile = TimingProfile::Fast;
  Expected expected = ExpectedOutcome(c);
  // What the host is told without the fault: the clock, then every record,
  // each with its date and time.
  LoadStore(store, kStartPage);
  Start(c.path.mode);
  ASSERT_TRUE(RunToEnd(600 * kSecond));
  const std::vector<std::string> clean = Inputs();
  ResetReader();
  platform::ClearCapturedMessageBoxes();

  LoadStore(store, kStartPage);
  AddFault(spec);
  Start(c.path.mode);
  // The longest a session can take: 66 unlock sends 2 s apart at most, and
  // a few seconds a command otherwise.
  ASSERT_TRUE(RunToEnd(600 * kSecond)) << "the exchange did not end; state " << Session().State();
  // Nothing follows the end: no tick, no further event.
  const std::size_t seenSteps = steps.size();
  Loop().RunFor(60 * kSecond);
  EXPECT_EQ(steps.size(), seenSteps) << "the session was stepped after its end";
  EXPECT_EQ(Session().State(), SessionState::Idle);
  EXPECT_FALSE(attachment->Line()->IsPortOpen());

  // ComEnd exactly once, last; ComError at most once, just before it.
  int ends = 0;
  int errors = 0;
  std::int16_t code = 0;
  for (const Notification& n : notifications) {
    if (n.code == kNotifyEnd) ++ends;
    if (n.code == kNotifyError) {
      ++errors;
      code = n.error;
    }
  }
  EXPECT_EQ(ends, 1);
  if (expected.restartMayFail && errors > 0) {
    const std::vector<std::string> commands = reader.Log().Commands();
    EXPECT_GT(std::count(commands.begin(), commands.end(), "G"), 1) << "the exchange failed before its restart";
    expected = {255, {"COM ERROR! Orvik reader time-out"}};
  }
  ASSERT_FALSE(notifications.empty());
  if (c.fault.kind == Kind::HangUp) {
    // The reader hangs up on receiving the aimed command.
    platform::Micros hungUpAt = 0;
    for (const sim::Transcript::Entry& e : reader.Log().Entries()) {
      if (e.direction == sim::Transcript::Direction::FromPc) hungUpAt = e.time;
    }
    EXPECT_LE(notifications.back().at - hungUpAt, 2 * kSecond) << "a vanished device must end the exchange promptly";
  }
  EXPECT_EQ(notifications.back().code, kNotifyEnd);
  if (expected.error) {
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(code, *expected.error);
    ASSERT_GE(notifications.size(), 2u);
    EXPECT_EQ(notifications[notifications.size() - 2].code, kNotifyError);
    EXPECT_EQ(Session().StatusText().Text(), std::string("Error"));
  } else {
    EXPECT_EQ(errors, 0) << "ComError " << code;
    EXPECT_EQ(Session().Percent(), 100);
  }

  // The boxes the user saw, in order.
  std::vector<std::string> shown;
  for (const platform::ShownMessageBox& box : platform::CapturedMessageBoxes()) shown.push_back(box.text);
  std::size_t at = 0;
  for (const std::string& box : expected.boxes) {
    while (at < shown.size() && shown[at] != box) ++at;
    EXPECT_LT(at, shown.size()) << "no box \"" << box << "\" (in order)";
  }
  if (expected.boxes.empty()) {
    EXPECT_TRUE(shown.empty()) << shown.front();
  }

  // The records: a prefix of the store, each once, in order, and with the
  // clock's event before them all exactly as without the fault.
  std::vector<std::string> reported;
  for (const Notification& n : Records()) reported.push_back(n.record);
  const std::vector<std::string> inputs = Inputs();
  if (c.path.mode == kInitialize) {
    EXPECT_TRUE(inputs.empty());
    return;
  }
  const std::vector<std::string> all = StoreData();
  ASSERT_LE(reported.size(), all.size()) << "more records than the reader holds";
  EXPECT_EQ(reported, std::vector<std::string>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(reported.size())));
  ASSERT_LE(inputs.size(), clean.size());
  EXPECT_EQ(inputs, std::vector<std::string>(clean.begin(), clean.begin() + static_cast<std::ptrdiff_t>(inputs.size())));
  const int mustHave = expected.error ? RecordsReadBeforeFault() : kRecords;
  EXPECT_GE(static_cast<int>(reported.size()), mustHave);

  if (c.fast && SpoilsAReply(c)) {
    EXPECT_EQ(Session().Timing(), TimingProfile::Classic) << "a spoilt reply leaves the fast timing on";
    // From the fault on, the record memory is read in classic blocks.
    bool faulted = false;
    for (const sim::Transcript::Entry& e : reader.Log().Entries()) {
      if (e.direction == sim::Transcript::Direction::Note && e.text.rfind("fault:", 0) == 0) faulted = true;
      if (faulted && e.direction == sim::Transcript::Direction::FromPc && e.text.rfind("R ", 0) == 0 &&
          e.text.compare(2, 2, "08") != 0 && e.text.compare(7, 2, "20") > 0) {
        ADD_FAILURE() << "a fast block read after the fault: " << e.text;
      }
    }
  }

  // The reader's store is untouched unless every record reached the host.
  if (reported.size() < all.size()) {
    EXPECT_EQ(sim::RecordStore::ReadFrom(reader.Model()).Records(), store.Records())
        << "the reader's store changed though records were not reported";
  }
}

INSTANTIATE_TEST_SUITE_P(EveryExchangeEveryFault, FaultMatrixTest, ::testing::ValuesIn(AllCases()), CaseName);

}  // namespace
}  // namespace sessiontest
