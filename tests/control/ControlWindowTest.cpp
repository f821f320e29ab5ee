// The control window's handling of its messages: property values, start and
// cancel, serial notifications, fonts, painting requests, and its record's
// life from WM_NCCREATE to WM_NCDESTROY.
#include <functional>
#include <string>
#include <vector>

#include "platform/comm/Comm.h"
#include "platform/base/FarPointer.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/Painting.h"
#include "platform/user/Timers.h"
#include "sim/RecordStore.h"
#include "tests/control/ControlWindowFixture.h"

namespace windowtest {
namespace {

// Adds helpers on top of WindowFixture for reading the update region, filling the simulated reader
// and counting record events. Properties go through Set, and results are read from the control's
// record, its session and the collected `events`.
class ControlWindowTest : public WindowFixture {
 public:
  // Reports whether a repaint is pending and, if asked, whether it would erase the background.
  // Looking does not validate the region, so a Paint that follows still has it to draw.
  bool Invalid(BOOL* erase = nullptr) {
    RECT r;
    BOOL e = 0;
    const BOOL invalid = GetUpdateRect(control, &r, &e);
    if (erase != nullptr) *erase = e;
    return invalid != 0;
  }
  // Fills the reader from page 0 and sets up a download that skips the program load. An assertion
  // that fails here leaves only this helper, and the calling test goes on. Records hold 12
  // characters and take 14 bytes, so 40 of them make the reader's count 40 * 14 = 560.
  void LoadRecords(int count) {
    ASSERT_EQ(sim::RecordStore::Generate(count, 12, {1996, 1, 5, 14, 30, 0}).WriteTo(reader.Model(), 0).Error(), "");
    Set(ORVIK_PROP_LOADPROGRAM, 0);
    Set(ORVIK_PROP_ID, 300);
  }
  // Type 1 marks a stored record, so other input events, such as the clock report with type 0, are
  // left out. Clearing `events` starts the count afresh.
  int RecordEvents() const {
    int n = 0;
    for (const Event& e : events) n += e.code == kNotifyInput && e.type == 1 ? 1 : 0;
    return n;
  }
};

TEST_F(ControlWindowTest, NewRecordHoldsThePropertyDefaults) {
  const ControlInstance& c = Control();
  EXPECT_EQ(c.font, 0);
  EXPECT_EQ(c.backColor, RGB(255, 255, 255));
  EXPECT_EQ(c.borderStyle, 0);
  // A new record asks for a full repaint. The first Paint clears this to 0, which the background
  // test relies on.
  EXPECT_EQ(c.repaintAll, 1);
  EXPECT_EQ(c.startMode, 0);
  // The record counts ports from 1 while the property counts from 0, so this default matches
  // property value 0.
  EXPECT_EQ(c.portNumber, 1);
  EXPECT_EQ(c.readerId, 0);
  EXPECT_EQ(c.timeOutSeconds, 65);
  EXPECT_EQ(c.loadProgram, 1);
  EXPECT_EQ(c.showStatus, 1);
  EXPECT_EQ(c.showErrors, 1);
  EXPECT_EQ(c.errorCode, 0);
  EXPECT_TRUE(c.programFileName.IsEmpty() && c.dateText.IsEmpty() && c.timeText.IsEmpty() && c.recordText.IsEmpty());
  EXPECT_NE(c.session, nullptr);
  EXPECT_NE(c.status, nullptr);
  // Window long 0 is a far reference to the record.
  EXPECT_EQ(FarPointerTarget(static_cast<FARPTR>(GetWindowLong(control, 0))), &c);
}

// Painting comes first so that the status bar has created its brushes; without it the release of
// GDI objects would go untested.
TEST_F(ControlWindowTest, DestructionReleasesTheRecordAndItsObjects) {
  Paint();
  // Taken before the window goes, since the window long cannot be read afterwards. The reference
  // outlives the window as a plain number and must then resolve to null.
  const FARPTR ref = static_cast<FARPTR>(GetWindowLong(control, 0));
  EXPECT_EQ(platform::LiveGdiObjects().brushes, 2);  // the bar's two
  DestroyWindow(control);
  EXPECT_EQ(FarPointerTarget(ref), nullptr);
  EXPECT_EQ(platform::LiveGdiObjects(), platform::GdiCounts{});
}

// Runs the rows one after another on the same control, so each row starts from the values the
// earlier ones left. Conversions covered are port plus one, any nonzero flag to 1, and the low
// word alone, as in 0x10005 giving a time-out of 5.
TEST_F(ControlWindowTest, PropertyValuesAreStored) {
  struct Case {
    WPARAM index;
    LPARAM value;
    // The fields differ in type, so each row brings a reader that widens its field to 32 bits for
    // one common comparison.
    std::function<std::int32_t(const ControlInstance&)> read;
    std::int32_t expected;
  };
  auto port = [](const ControlInstance& c) { return static_cast<std::int32_t>(c.portNumber); };
  auto status = [](const ControlInstance& c) { return static_cast<std::int32_t>(c.showStatus); };
  auto errors = [](const ControlInstance& c) { return static_cast<std::int32_t>(c.showErrors); };
  auto load = [](const ControlInstance& c) { return static_cast<std::int32_t>(c.loadProgram); };
  auto id = [](const ControlInstance& c) { return c.readerId; };
  auto timeout = [](const ControlInstance& c) { return static_cast<std::int32_t>(c.timeOutSeconds); };
  auto date = [](const ControlInstance& c) { return static_cast<std::int32_t>(c.dateFormat); };
  auto time = [](const ControlInstance& c) { return static_cast<std::int32_t>(c.timeFormat); };
  const Case cases[] = {
      {ORVIK_PROP_COMMPORT, 0, port, 1},  // vCommPort 0 is COM1
      {ORVIK_PROP_COMMPORT, 3, port, 4},
      {ORVIK_PROP_SHOWSTATUS, -1, status, 1},  // the host's True
      {ORVIK_PROP_SHOWSTATUS, 0, status, 0},
      {ORVIK_PROP_SHOWSTATUS, 0x10000, status, 0},  // only the low word counts
      {ORVIK_PROP_SHOWERRORS, -1, errors, 1},
      {ORVIK_PROP_SHOWERRORS, 0, errors, 0},
      {ORVIK_PROP_LOADPROGRAM, 0, load, 0},
      {ORVIK_PROP_LOADPROGRAM, 5, load, 1},
      {ORVIK_PROP_ID, 70000, id, 70000},  // every bit kept, for the start to refuse
      {ORVIK_PROP_ID, -1, id, -1},
      {ORVIK_PROP_TIMEOUT, 0x10005, timeout, 5},
      {ORVIK_PROP_FORMATDATE, 8, date, 8},
      {ORVIK_PROP_FORMATTIME, 5, time, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "index " << c.index << " value " << c.value);
    EXPECT_EQ(Set(c.index, c.value), 0);
    EXPECT_EQ(c.read(Control()), c.expected);
  }
  // The session takes the port number at its start.
  Set(ORVIK_PROP_COMMPORT, 3);
  // Property value 3 is stored as port 4, and only the start hands it to the session, so the port
  // is checked after starting.
  Set(ORVIK_PROP_START, 2);
  EXPECT_EQ(Session().Port().PortNumber(), 4);
}

// Alters the caller's buffer and releases the far reference after setting the name. A record that
// kept the reference instead of the text would show "XEADER.PRG" or fail to resolve.
TEST_F(ControlWindowTest, ProgramFileNameIsCopied) {
  char name[] = "READER.PRG";
  const FARPTR ref = MakeFarPointer(name);
  Set(ORVIK_PROP_PROGFILENAME, static_cast<LPARAM>(ref));
  name[0] = 'X';
  ReleaseFarPointer(ref);
  EXPECT_EQ(std::string(Control().programFileName.Text()), "READER.PRG");
  // A null reference is accepted and empties the name.
  Set(ORVIK_PROP_PROGFILENAME, 0);
  EXPECT_TRUE(Control().programFileName.IsEmpty());
}

TEST_F(ControlWindowTest, OnlyAChangedBackgroundRepaintsButBorderStyleAlwaysDoes) {
  Paint();
  ASSERT_FALSE(Invalid());
  // White is the default, so this sets the colour the control already has. It must leave both the
  // update region and repaintAll as Paint left them.
  Set(ORVIK_PROP_BACKCOLOR, static_cast<LPARAM>(RGB(255, 255, 255)));
  EXPECT_FALSE(Invalid());
  EXPECT_EQ(Control().repaintAll, 0);

  BOOL erase = 0;
  Set(ORVIK_PROP_BACKCOLOR, static_cast<LPARAM>(RGB(255, 255, 0)));
  EXPECT_TRUE(Invalid(&erase));
  EXPECT_TRUE(erase);
  EXPECT_EQ(Control().repaintAll, 1);
  Paint();
  // The changed colour has to reach the screen too, not just the record.
  EXPECT_EQ(platform::PixelAt(control, 100, 5), RGB(255, 255, 0));

  Set(ORVIK_PROP_BORDERSTYLE, 0);  // the value it has
  EXPECT_TRUE(Invalid(&erase));
  EXPECT_TRUE(erase);
  EXPECT_EQ(Control().repaintAll, 1);
}

TEST_F(ControlWindowTest, FontsAndDialogCode) {
  // No font has been set yet, so the record holds 0 and the control answers with the system font
  // instead of 0.
  EXPECT_EQ(static_cast<HGDIOBJ>(SendMessage(control, WM_GETFONT, 0, 0)), GetStockObject(SYSTEM_FONT));
  EXPECT_EQ(SendMessage(control, WM_GETDLGCODE, 0, 0), DLGC_STATIC);
  Paint();
  // Without the redraw flag nothing is repainted.
  EXPECT_EQ(SendMessage(control, WM_SETFONT, 0x1234, 0), 0);
  EXPECT_FALSE(Invalid());
  EXPECT_EQ(SendMessage(control, WM_GETFONT, 0, 0), 0x1234);
  // With it, the window is painted at once.
  platform::ClearTextRuns(control);
  // The drawn text was cleared just before, so any run found now comes from this message. An empty
  // update region together with new runs shows that painting happened inside the call.
  SendMessage(control, WM_SETFONT, 0x1235, 1);
  EXPECT_FALSE(Invalid());
  EXPECT_FALSE(platform::TextRuns(control).empty());
  // The same font again changes nothing.
  platform::ClearTextRuns(control);
  SendMessage(control, WM_SETFONT, 0x1235, 1);
  EXPECT_TRUE(platform::TextRuns(control).empty());
}

TEST_F(ControlWindowTest, WindowTextIsNeverDrawn) {
  Paint();
  // Drops the runs of the first Paint, so that those checked below were all drawn after the text
  // changed.
  platform::ClearTextRuns(control);
  EXPECT_NE(SendMessage(control, WM_SETTEXT, 0, static_cast<LPARAM>(MakeFarPointer("Orvik1"))), 0);
  BOOL erase = 1;
  EXPECT_TRUE(Invalid(&erase));
  EXPECT_FALSE(erase);
  Paint();
  const std::vector<platform::TextRun> runs = platform::TextRuns(control);
  EXPECT_FALSE(runs.empty());  // the status display was drawn again
  for (const platform::TextRun& r : runs) EXPECT_EQ(r.text.find("Orvik1"), std::string::npos);
}

TEST_F(ControlWindowTest, StartWhileIdleAndValuesWhileBusy) {
  // 0 and negative values while idle do nothing.
  for (const LPARAM v : {0, -1, -2, 0xFFFF}) {
    // 0xFFFF belongs with the negative values: taken as a signed 16-bit number it is -1.
    Set(ORVIK_PROP_START, v);
    EXPECT_EQ(Control().startMode, 0);
    EXPECT_EQ(Session().State(), SessionState::Idle);
  }
  EXPECT_EQ(platform::LiveTimerCount(), 0);

  LoadRecords(3);
  Set(ORVIK_PROP_START, 2);
  EXPECT_EQ(Control().startMode, 2);
  // The message loop has not run yet, so the mode, state and status text must all be set inside
  // the call that starts the exchange.
  EXPECT_EQ(Session().State(), SessionState::SendUnlock);
  EXPECT_EQ(std::string(Session().StatusText().Text()), "Open comm");
  ASSERT_TRUE(RunUntilState(SessionState::AwaitMap));
  // Neither restarted nor switched to an Initialize.
  const std::size_t sent = Commands().size();
  // A start while busy is dropped whatever its mode. The command count taken before shows that
  // nothing extra was sent, and the three records at the end show that the first download carried
  // on.
  Set(ORVIK_PROP_START, 1);
  Set(ORVIK_PROP_START, 2);
  EXPECT_EQ(Control().startMode, 2);
  EXPECT_EQ(Session().State(), SessionState::AwaitMap);
  EXPECT_EQ(Commands().size(), sent);
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(RecordEvents(), 3);
}

TEST_F(ControlWindowTest, CancelAtZeroEndsAtOnce) {
  Set(ORVIK_PROP_START, 2);
  ASSERT_EQ(Session().Percent(), 0);
  Set(ORVIK_PROP_START, 0);
  // The end is reported from within the cancelling call, with no loop run in between. At 0 percent
  // no restart goes to the reader, unlike the halfway case in the next test.
  EXPECT_EQ(Codes(), std::vector<std::uint16_t>{kNotifyEnd});
  EXPECT_EQ(Control().startMode, 0);
  EXPECT_EQ(Session().State(), SessionState::Idle);
  EXPECT_EQ(std::string(Session().StatusText().Text()), "Idle");
  EXPECT_FALSE(attachment->Line()->IsPortOpen());
  EXPECT_EQ(platform::LiveTimerCount(), 0);
  // Gives any forgotten timer or queued step five virtual seconds to send a command, which would
  // then appear in the log.
  Loop().RunFor(5 * platform::kSecond);
  EXPECT_TRUE(Commands().empty());
}

TEST_F(ControlWindowTest, CancelHalfwayRestartsTheReaderFirst) {
  LoadRecords(40);
  Set(ORVIK_PROP_START, 2);
  ASSERT_TRUE(Loop().RunUntil([&] { return Session().Percent() >= 50; }, 600 * platform::kSecond));
  Set(ORVIK_PROP_START, 0);
  EXPECT_EQ(Control().startMode, 0);
  // The end must wait for the reader's answer to the restart, though startMode is already back to
  // 0. Events so far may be absent or be input events.
  EXPECT_TRUE(events.empty() || events.back().code != kNotifyEnd);
  EXPECT_EQ(Session().State(), SessionState::AwaitRestart);
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(Commands().back(), "G");
  EXPECT_EQ(Codes().back(), kNotifyEnd);
  EXPECT_TRUE(reader.Model().IsLocked());
  // The reader keeps its store.
  EXPECT_EQ(reader.Model().RecordCount(), 40 * 14);
}

TEST_F(ControlWindowTest, StartDuringACancelsRestartIsNotSwallowed) {
  LoadRecords(40);
  Set(ORVIK_PROP_START, 2);
  ASSERT_TRUE(Loop().RunUntil([&] { return Session().Percent() >= 50; }, 600 * platform::kSecond));
  Set(ORVIK_PROP_START, 0);  // the restart goes out; its answer is still to come
  ASSERT_EQ(Session().State(), SessionState::AwaitRestart);
  // Cleared so that the front event below is the first one the new start causes.
  events.clear();
  Set(ORVIK_PROP_START, 2);
  // The cancelled exchange ends now, the new one runs to its own end.
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front().code, kNotifyEnd);
  EXPECT_EQ(Control().startMode, 2);
  // Removes the cancelled exchange's end, so the events that follow belong to the new download
  // alone.
  events.clear();
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(RecordEvents(), 40);
  // A download that completes empties the reader, whereas the cancelled one before it left all 40
  // records to be fetched again.
  EXPECT_EQ(reader.Model().RecordCount(), 0);
}

TEST_F(ControlWindowTest, OnlyALineFeedStepsTheSession) {
  Set(ORVIK_PROP_LOADPROGRAM, 0);
  Set(ORVIK_PROP_START, 1);
  ASSERT_TRUE(RunUntilState(SessionState::SendUnlock));
  ASSERT_TRUE(RunUntilState(SessionState::AwaitUnlock));
  // The reply is still on the line: nothing has been received yet.
  SendMessage(control, WM_COMMNOTIFY, 0, CN_RECEIVE);
  EXPECT_EQ(Session().State(), SessionState::AwaitUnlock);
  SendMessage(control, WM_COMMNOTIFY, 0, CN_TRANSMIT);
  EXPECT_EQ(Session().State(), SessionState::AwaitUnlock);
  SendMessage(control, WM_COMMNOTIFY, 0, CN_EVENT);  // no event pending
  EXPECT_EQ(Session().State(), SessionState::AwaitUnlock);
  // The exchange still finishes normally, so the stray notifications did no lasting harm to it.
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(Codes(), std::vector<std::uint16_t>{kNotifyEnd});
}

TEST_F(ControlWindowTest, StartInsideComErrorIsIgnoredInsideComEndItWorks) {
  Set(ORVIK_PROP_ID, 70000);
  int starts = 0;
  // Runs inside the Set call that causes the event, so a start made here is nested in the
  // control's own handling of the first start.
  onEvent = [&](const Event& e) {
    if (e.code == kNotifyError) {
      Set(ORVIK_PROP_START, 2);
      EXPECT_EQ(Control().startMode, 0);
    }
    // The counter lets only the first end start another exchange; without it each end would start
    // the next and the test would not finish.
    if (e.code == kNotifyEnd && starts++ == 0) {
      Set(ORVIK_PROP_ID, 300);
      Set(ORVIK_PROP_LOADPROGRAM, 0);
      Set(ORVIK_PROP_START, 2);
      EXPECT_EQ(Control().startMode, 2);
    }
  };
  Set(ORVIK_PROP_START, 2);
  ASSERT_TRUE(RunToEnd());
  ASSERT_TRUE(RunToEnd());
  // The refused ID gives one error and one end, and the download begun in the handler gives the
  // second end.
  EXPECT_EQ(Codes(), (std::vector<std::uint16_t>{kNotifyError, kNotifyEnd, kNotifyEnd}));
  EXPECT_EQ(events[0].error, 250);
  EXPECT_EQ(Commands().back(), "G");
}

TEST_F(ControlWindowTest, WindowDestroyedInsideARecordEvent) {
  LoadRecords(5);
  onEvent = [&](const Event& e) {
    // Destroying the form takes its child control along while the control is still in the middle
    // of reporting a record.
    if (e.type == 1) DestroyWindow(form);
  };
  Set(ORVIK_PROP_START, 2);
  // Runs for a fixed time, since a destroyed window has no end event to wait for. A timer or
  // message left behind would get its chance to fire here.
  Loop().RunFor(120 * platform::kSecond);
  EXPECT_FALSE(IsWindow(control));
  EXPECT_EQ(RecordEvents(), 1);
  EXPECT_FALSE(attachment->Line()->IsPortOpen());
  EXPECT_EQ(platform::LiveTimerCount(), 0);
  EXPECT_EQ(platform::LiveGdiObjects(), platform::GdiCounts{});
  // The reader keeps its store.
  EXPECT_EQ(reader.Model().RecordCount(), 5 * 14);
}

TEST_F(ControlWindowTest, FullDownloadLeaksNothing) {
  // LoadRecords is not used because these records are longer and start on page 13. Each takes 30 +
  // 2 bytes, 408 * 32 = 13056 in all.
  ASSERT_EQ(sim::RecordStore::Generate(408, 30, {1996, 1, 5, 14, 30, 0}).WriteTo(reader.Model(), 13).Error(), "");
  Set(ORVIK_PROP_LOADPROGRAM, 0);
  Set(ORVIK_PROP_ID, 300);
  Set(ORVIK_PROP_BORDERSTYLE, 3);
  Set(ORVIK_PROP_START, 2);
  // The limit is an hour of virtual time, well above the 590 seconds the download takes.
  ASSERT_TRUE(RunToEnd(3600 * platform::kSecond));
  EXPECT_EQ(RecordEvents(), 408);
  Paint();
  // Only the bar's own two brushes live; every device context and region
  // taken during the 590 s was given back.
  EXPECT_EQ(platform::LiveGdiObjects(), (platform::GdiCounts{0, 2, 0, 0}));
  EXPECT_EQ(std::string(Session().StatusText().Text()), "Idle");
  const std::vector<platform::TextRun> runs = platform::TextRuns(control);
  ASSERT_FALSE(runs.empty());
  // The status text has gone back to idle, but the bar keeps showing the finished percentage.
  EXPECT_EQ(runs.back().text, "100%");
  DestroyWindow(control);
  EXPECT_EQ(platform::LiveGdiObjects(), platform::GdiCounts{});
  EXPECT_EQ(platform::LiveTimerCount(), 0);
}

}  // namespace
}  // namespace windowtest
