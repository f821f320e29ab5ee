// Dialog templates and modal dialogs of the platform: parsing, layout in
// dialog units, the commands buttons and keys send, nesting, and the end.
#include <gtest/gtest.h>

#include "platform/dialogs/DialogBox.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/gdi/Painting.h"
#include "platform/kernel/Modules.h"
#include "platform/loop/EventLoop.h"
#include "platform/user/User.h"

namespace {

// Parses a dialog template from text and runs it as a modal dialog against a procedure that logs
// its messages. The same template serves the parser checks and the fixture, which registers it
// under a module before each test. Run installs an observer that is called with the window of each
// dialog that opens; the observer posts the keys or clicks that end it, and the value given to
// EndDialog comes back as the result. The log is shared by all runs, so a test that opens several
// dialogs and counts messages has to clear it in between.
constexpr char kTemplate[] = R"(# a remark
DIALOG 10 20 100 60
STYLE WS_POPUP | WS_CAPTION | DS_MODALFRAME
CAPTION "Test, with a comma"
FONT 8 "MS Sans Serif"
LTEXT "Left" -1 4 4 40 8
CTEXT "Middle" -1 0 14 100 8
ICON "PICTURE" 5 4 24 16 16
PUSHBUTTON "Go" 3 10 40 30 14 WS_TABSTOP
DEFPUSHBUTTON "Fine" 4 50 40 30 14
)";

TEST(DialogTemplateTest, ParsesItemsStylesAndTexts) {
  const Result<platform::DialogTemplate> t = platform::ParseDialogTemplate(kTemplate);
  ASSERT_TRUE(t.Ok()) << t.Error();
  EXPECT_EQ(t->cx, 100);
  EXPECT_EQ(t->style, WS_POPUP | WS_CAPTION | DS_MODALFRAME);
  // The comma inside the quotes belongs to the text and does not split it.
  EXPECT_EQ(t->caption, "Test, with a comma");
  EXPECT_EQ(t->pointSize, 8);
  EXPECT_EQ(t->fontName, "MS Sans Serif");
  ASSERT_EQ(t->items.size(), 5u);
  // The keyword supplies this style, as it does for ICON and DEFPUSHBUTTON below; none is written
  // on those template lines.
  EXPECT_EQ(t->items[1].style, platform::SS_CENTER);
  EXPECT_EQ(t->items[2].style, platform::SS_ICON);
  EXPECT_EQ(t->items[2].text, "PICTURE");
  EXPECT_EQ(t->items[3].className, platform::kButtonClass);
  // The exact match shows that PUSHBUTTON adds nothing to the style written in the template.
  EXPECT_EQ(t->items[3].style, WS_TABSTOP);
  EXPECT_EQ(t->items[4].style, platform::BS_DEFPUSHBUTTON);
  EXPECT_EQ(t->items[4].id, 4);
}

TEST(DialogTemplateTest, RefusesWhatItCannotRead) {
  const char* const bad[] = {
      "",                                          // no DIALOG line
      "DIALOG 1 2 3",                              // a size missing
      "DIALOG 1 2 3 x",                            // not a number
      "DIALOG 1 2 3 4\nSTYLE WS_NOSUCH",           // unknown style
      "DIALOG 1 2 3 4\nCAPTION \"open",            // unterminated text
      "DIALOG 1 2 3 4\nPUSHBUTTON OK 1 0 0 1 1",   // the text must be quoted
      "DIALOG 1 2 3 4\nPUSHBUTTON \"OK\" 1 0 0 1", // a size missing
      "DIALOG 1 2 3 4\nLISTBOX \"x\" 1 0 0 1 1",   // an item the dialogs do not know
      "DIALOG 1 2 3 99999",                        // past 16 bits
  };
  for (const char* text : bad) {
    const Result<platform::DialogTemplate> t = platform::ParseDialogTemplate(text);
    EXPECT_FALSE(t.Ok()) << text;
    // A refusal must also come with a message, not just a failed result.
    EXPECT_FALSE(t.Error().empty()) << text;
  }
}

// Global because the dialog procedure is a plain function and cannot carry a test's own state.
std::vector<std::pair<UINT, WPARAM>> g_messages;

// Logs the two messages the tests look at and ends the dialog for button 4 or a cancel, with 100
// plus the identifier, so button 4 gives 104. Any other command is logged but answered with 0,
// which leaves the dialog open.
BOOL RecordingProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_INITDIALOG || msg == WM_COMMAND) g_messages.emplace_back(msg, wParam);
  if (msg == WM_INITDIALOG) return 1;
  if (msg == WM_COMMAND && (wParam == 4 || wParam == IDCANCEL)) {
    EndDialog(dialog, static_cast<std::int16_t>(100 + wParam));
    return 1;
  }
  (void)lParam;
  return 0;
}

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ResetPlatform();
    platform::SetMessageBoxMode(platform::MessageBoxMode::Captured);
    platform::EventLoop::Current().UseVirtualClock(platform::LocalTime{});
    module = RegisterModule("/test/dialogs.so");
    auto t = platform::ParseDialogTemplate(kTemplate);
    // Has to come before the template is dereferenced below; a failed parse holds no value to
    // register.
    ASSERT_TRUE(t.Ok()) << t.Error();
    platform::RegisterDialogTemplate(module, "Sample", *t);
    g_messages.clear();
  }
  void TearDown() override {
    // The observers capture locals of the test by reference, so none may stay installed once the
    // test has returned.
    platform::SetDialogObserver(nullptr);
    platform::ResetPlatform();
  }
  std::int16_t Run(std::function<void(HWND)> observer) {
    platform::SetDialogObserver(std::move(observer));
    // Registered as "Sample" and asked for as "sample": template names match whatever their case.
    return DialogBoxParam(module, "sample", 0, &RecordingProc, 0x1234);
  }
  HINSTANCE module = 0;
};

TEST_F(DialogTest, EnterPressesTheDefaultButtonAndEscapeSendsCancel) {
  struct Case {
    WPARAM key;
    std::int16_t result;
  };
  // Enter stands for button 4, the default one, and gives 104. Escape sends IDCANCEL although the
  // template has no button with that identifier.
  for (const Case& c : {Case{VK_RETURN, 104}, Case{VK_ESCAPE, 100 + IDCANCEL}}) {
    g_messages.clear();
    EXPECT_EQ(Run([&](HWND d) { PostMessage(d, WM_KEYDOWN, c.key, 0); }), c.result);
    ASSERT_EQ(g_messages.size(), 2u);
    EXPECT_EQ(g_messages[0].first, static_cast<UINT>(WM_INITDIALOG));
  }
}

TEST_F(DialogTest, AButtonSendsItsIdentifierAndOtherCommandsDoNotEndIt) {
  HWND go = 0;
  const std::int16_t result = Run([&](HWND d) {
    go = platform::DialogItem(d, 3);
    PostMessage(platform::DialogItem(d, 3), platform::BM_CLICK, 0, 0);  // not handled: stays open
    // Both clicks are queued before either is handled, so button 3 is dealt with while the dialog
    // is still open and button 4 then ends it.
    PostMessage(platform::DialogItem(d, 4), platform::BM_CLICK, 0, 0);
  });
  EXPECT_EQ(result, 104);
  ASSERT_EQ(g_messages.size(), 3u);
  // WM_INITDIALOG names the first tab stop, the Go button, for the focus.
  EXPECT_EQ(g_messages[0].first, static_cast<UINT>(WM_INITDIALOG));
  EXPECT_EQ(g_messages[0].second, go);
  EXPECT_EQ(g_messages[1], (std::pair<UINT, WPARAM>{WM_COMMAND, 3}));
  EXPECT_EQ(g_messages[2], (std::pair<UINT, WPARAM>{WM_COMMAND, 4}));
}

TEST_F(DialogTest, LaysItemsOutInDialogUnitsBelowTheCaption) {
  // A dialog unit is an eighth of the font's height and a quarter of its width, so 16 and 8 make
  // it 2 pixels both ways. This must be set before the dialog is laid out.
  platform::SetSystemFontMetrics(16, 8);
  RECT dialogRect{}, buttonRect{};
  Run([&](HWND d) {
    // The rectangles are read in the observer, while the windows still exist. Frame and caption
    // count as part of the size: 4 + 200 + 4 is 208, and 4 + 20 + 120 + 4 is 148.
    GetClientRect(d, &dialogRect);
    GetWindowRect(platform::DialogItem(d, 4), &buttonRect);
    PostMessage(d, WM_KEYDOWN, VK_RETURN, 0);
  });
  // 100 x 60 units at 2 pixels a unit, a 4-pixel frame and a 20-pixel caption.
  EXPECT_EQ(dialogRect, (RECT{0, 0, 208, 148}));
  // The button stands at 50, 40 and measures 30 by 14 units, which gives 104, 104, 164, 132.
  EXPECT_EQ(buttonRect, (RECT{4 + 100, 4 + 20 + 80, 4 + 100 + 60, 4 + 20 + 80 + 28}));
}

TEST_F(DialogTest, MissingTemplatesAndProceduresFailAtOnce) {
  EXPECT_EQ(DialogBoxParam(module, "NoSuchDialog", 0, &RecordingProc, 0), -1);
  EXPECT_EQ(DialogBoxParam(module, "Sample", 0, nullptr, 0), -1);
  EXPECT_EQ(DialogBoxParam(module, nullptr, 0, &RecordingProc, 0), -1);
  // The handle belongs to no dialog, so there is nothing to end.
  EXPECT_EQ(EndDialog(0x4321, 1), 0);
  EXPECT_TRUE(g_messages.empty());
}

TEST_F(DialogTest, ADialogInsideADialogEndsFirst) {
  std::vector<std::int16_t> results;
  int opened = 0;
  const std::int16_t outer = Run([&](HWND d) {
    // The observer is called for the inner dialog too, and the counter tells the two apart. The
    // first call opens the inner dialog and returns only after that has ended; the second, nested
    // in it, posts the Enter that ends it.
    if (++opened == 1) {
      results.push_back(DialogBoxParam(module, "Sample", d, &RecordingProc, 0));
      // With the inner dialog gone, the outer one is active again.
      EXPECT_EQ(platform::ActiveDialog(), d);
      PostMessage(d, WM_KEYDOWN, VK_ESCAPE, 0);
    } else {
      PostMessage(d, WM_KEYDOWN, VK_RETURN, 0);
    }
  });
  EXPECT_EQ(results, std::vector<std::int16_t>{104});
  EXPECT_EQ(outer, 100 + IDCANCEL);
  EXPECT_EQ(platform::ActiveDialog(), 0);
}

TEST_F(DialogTest, NonInteractiveDialogsAreAnsweredWithEnter) {
  platform::SetMessageBoxMode(platform::MessageBoxMode::NonInteractive);
  testing::internal::CaptureStderr();
  // No observer is installed here, so nothing posts a key; the result 104 shows that the default
  // button was pressed all the same.
  EXPECT_EQ(DialogBoxParam(module, "Sample", 0, &RecordingProc, 0), 104);
  const std::string shown = testing::internal::GetCapturedStderr();
  EXPECT_NE(shown.find("[Test, with a comma]"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Middle"), std::string::npos) << shown;
}

}  // namespace
