// Every way a session fails ends in the one error end, in its order: the
// message box when vShowErrors is set, then ComError with the code, then
// ComEnd; the port is closed, the status reads "Error" at 0 %.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/comm/DeviceTable.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/comm/ScriptedComm.h"
#include "platform/user/Timers.h"
#include "tests/engine/SessionFixture.h"

namespace sessiontest {
namespace {

using platform::kMillisecond;
using platform::Micros;

struct FailureCase {
  const char* name;
  // Runs once the defaults are back, so it sets only what differs. The class is declared in place
  // because its definition comes further down.
  std::function<void(class SessionFailureTest&)> setUp;
  std::int16_t code;
  const char* box;  // the session's message, shown when vShowErrors is set
  bool portOpened;
  Micros errorAfter;  // from the start; -1: not checked
};

class SessionFailureTest : public SessionFixture {
 public:
  std::shared_ptr<platform::ScriptedComm> script = std::make_shared<platform::ScriptedComm>();

  // Moves the session to port 2 and leaves the virtual line on port 1. It attaches the script
  // current at the call, so a new script must be made first.
  void UseScriptedPort() {
    platform::AttachScriptedComm(2, script);
    Control().portNumber = 2;
  }

 protected:
  // Runs one Download that must fail. The cases share one fixture, so what a setUp may have
  // changed is put back first, then setUp runs, then the session.
  void Run(const FailureCase& c, bool showErrors) {
    SCOPED_TRACE(std::string(c.name) + (showErrors ? ", errors shown" : ", errors not shown"));
    ResetReader();
    platform::ClearCapturedMessageBoxes();
    // A fresh script forgets the calls and results of the last case, and port 2 stays empty unless
    // setUp asks for it.
    script = std::make_shared<platform::ScriptedComm>();
    platform::AttachScriptedComm(2, nullptr);
    // Two cases set this limit to 0, which would otherwise carry over into the next run.
    platform::SetTimerLimit(32);
    Control().portNumber = 1;
    Control().readerId = 0;
    Control().programFileName.Clear();
    Control().showErrors = showErrors ? 1 : 0;
    // The last run's handler refers to that run's boxesAtError, so it goes before setUp may
    // install its own.
    onNotify = nullptr;
    c.setUp(*this);
    std::size_t boxesAtError = 0;
    // Wraps the handler setUp may have installed and notes how many boxes had been captured when
    // ComError came.
    onNotify = [&, inner = onNotify](const Notification& n) {
      if (inner) inner(n);
      if (n.code == kNotifyError) boxesAtError = platform::CapturedMessageBoxes().size();
    };
    // Taken before Start, so an error raised before the clock moves counts as 0.
    const Micros start = Now();
    Start(kDownload);
    // A failed ASSERT leaves only Run; the loop over the cases goes on with the next one.
    ASSERT_TRUE(RunToEnd());

    // Values read before the failure may have been reported; then the error
    // and the end, nothing after.
    std::vector<std::uint16_t> codes = Codes();
    ASSERT_GE(codes.size(), 2u);
    EXPECT_EQ(std::vector<std::uint16_t>(codes.end() - 2, codes.end()),
              (std::vector<std::uint16_t>{kNotifyError, kNotifyEnd}));
    // For input, error, end this checks index 0 alone; for error, end it checks nothing.
    for (std::size_t i = 0; i + 2 < codes.size(); ++i) EXPECT_EQ(codes[i], kNotifyInput);
    const Notification& error = notifications[codes.size() - 2];
    EXPECT_EQ(error.error, c.code);
    if (c.errorAfter >= 0) {
      EXPECT_EQ(error.at - start, c.errorAfter);
    }
    std::vector<std::string> shown;
    for (const platform::ShownMessageBox& box : platform::CapturedMessageBoxes()) {
      shown.push_back(box.text);
      EXPECT_EQ(box.caption, "ERROR");
      EXPECT_EQ(box.owner, 0);
    }
    EXPECT_EQ(shown, showErrors ? std::vector<std::string>{c.box} : std::vector<std::string>{});
    // Every box had been closed before ComError was raised.
    EXPECT_EQ(boxesAtError, shown.size());
    // A refused open counts as well: with IE_OPEN the script has recorded calls though the port
    // never opened. On the virtual line the transcript tells.
    const bool opened = reader.Log().Text().find("port opened") != std::string::npos || !script->calls.empty();
    EXPECT_EQ(opened, c.portOpened);
    EXPECT_FALSE(attachment->Line()->IsPortOpen());
    EXPECT_FALSE(script->isOpen);
    EXPECT_EQ(Session().StatusText().Text(), std::string("Error"));
    EXPECT_EQ(Session().Percent(), 0);
    EXPECT_EQ(Session().State(), SessionState::Idle);
    EXPECT_EQ(Control().startMode, 0);
    EXPECT_EQ(platform::LiveTimerCount(), 0);
  }
};

// Bad settings are reported after 300 ms with the port untouched, a port that cannot be opened or
// configured after 700 ms.
const FailureCase kCases[] = {
    {"program file missing",
     [](SessionFailureTest& t) { t.Control().programFileName.Assign("/nonexistent/PROGRAM.TXT"); }, 248,
     "ORVIK ERROR! Program file not found or invalid", false, 300 * kMillisecond},
    {"reader ID above 65535", [](SessionFailureTest& t) { t.Control().readerId = 70000; }, 250,
     "ORVIK ERROR! Invalid wand ID. Valid are 0-65535", false, 300 * kMillisecond},
    {"reader ID below 0", [](SessionFailureTest& t) { t.Control().readerId = -1; }, 250,
     "ORVIK ERROR! Invalid wand ID. Valid are 0-65535", false, 300 * kMillisecond},
    {"port already open",
     [](SessionFailureTest& t) {
       t.UseScriptedPort();
       t.script->openResult = IE_OPEN;
     },
     254, "COM ERROR! Comm port already opened", true, 700 * kMillisecond},
    {"no memory for the queues",
     [](SessionFailureTest& t) {
       t.UseScriptedPort();
       t.script->openResult = IE_MEMORY;
     },
     252, "COM ERROR! Unable to allocate memory queues", true, 700 * kMillisecond},
    {"hardware not there",
     [](SessionFailureTest& t) {
       t.UseScriptedPort();
       t.script->openResult = IE_HARDWARE;
     },
     68, "COM ERROR! Device unavailable", true, 700 * kMillisecond},
    {"baud rate not supported",
     [](SessionFailureTest& t) {
       t.UseScriptedPort();
       t.script->openResult = IE_BAUDRATE;
     },
     253, "COM ERROR! Unsupported baud rate selected", true, 700 * kMillisecond},
    {"device cannot be configured",
     [](SessionFailureTest& t) {
       t.UseScriptedPort();
       // The open succeeds here and only the configuring fails, so Run's checks also prove that
       // the session closes the port again.
       t.script->setStateResult = -1;
     },
     25, "COM ERROR! Device fault", true, 700 * kMillisecond},
    {"reader silent", [](SessionFailureTest& t) { t.AddFault("silent,on=any,times=all"); }, 255,
     "COM ERROR! Orvik reader time-out", true, -1},
    {"timer refused at the start", [](SessionFailureTest&) { platform::SetTimerLimit(0); }, 249,
     "ORVIK ERROR! Unknown Orvik COM Error", true, 0},
    {"timer refused during the exchange",
     [](SessionFailureTest& t) {
       // The first notification carries the reader's clock; from then on no timer is granted.
       t.onNotify = [](const Notification&) { platform::SetTimerLimit(0); };
       // Without a record Download would go straight to the restart, and ComEnd would be its only
       // notification.
       t.LoadStore(sim::RecordStore::Generate(1, 3, ReaderClock()), 0);
     },
     249, "ORVIK ERROR! Unknown Orvik COM Error", true, -1},
};

TEST_F(SessionFailureTest, EachFailureEndsInTheErrorEnd) {
  for (const FailureCase& c : kCases) {
    Run(c, true);
    Run(c, false);
  }
}

TEST_F(SessionFailureTest, PortReadFailureReportsWhatThePortLeft) {
  // The read fails with a receive overflow: the port shows its line error
  // (whatever vShowErrors says) and its flushes leave no code, so the
  // session reports 0.
  for (const bool shown : {true, false}) {
    SCOPED_TRACE(shown);
    ResetReader();
    platform::ClearCapturedMessageBoxes();
    script = std::make_shared<platform::ScriptedComm>();
    UseScriptedPort();
    Control().showErrors = shown ? 1 : 0;
    Start(kDownload);
    // The script sends no reply, so the session can be caught waiting for the answer to its unlock
    // command.
    ASSERT_TRUE(RunUntilState(SessionState::AwaitUnlock, 10 * platform::kSecond));
    // The event, the error bits and the read result must stand before Notify sets off the read. A
    // negative result means that the read met an error.
    script->eventWord = EV_RXFLAG;
    script->errorBits = CE_RXOVER;
    script->readResults.push_back(-3);
    ASSERT_TRUE(script->Notify(CN_EVENT));
    ASSERT_TRUE(RunToEnd());
    ASSERT_EQ(Codes(), (std::vector<std::uint16_t>{kNotifyError, kNotifyEnd}));
    EXPECT_EQ(notifications[0].error, 0);
    std::vector<std::string> shownTexts;
    for (const platform::ShownMessageBox& box : platform::CapturedMessageBoxes()) shownTexts.push_back(box.text);
    // The port's own box comes first and in both passes. The session's box follows only when
    // errors are shown, with the text that code 249 also gets.
    std::vector<std::string> expected = {"COM ERROR! Buffer overflow"};
    if (shown) expected.emplace_back("ORVIK ERROR! Unknown Orvik COM Error");
    EXPECT_EQ(shownTexts, expected);
    EXPECT_FALSE(script->isOpen);
  }
}

}  // namespace
}  // namespace sessiontest
