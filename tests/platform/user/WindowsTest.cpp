// Window classes, windows, their data and the messages between them.

#include <cstring>
#include <string>

#include "platform/base/FarPointer.h"
#include "platform/user/WindowManager.h"
#include "tests/platform/user/WindowFixture.h"

namespace {

using testwin::CurrentBehaviour;
using testwin::Log;
using testwin::MessagesOf;
using testwin::WindowTest;

// ---- classes ----

TEST_F(WindowTest, ClassNamesAreUniqueWithoutRegardToCase) {
  WNDCLASS wc;
  wc.lpfnWndProc = testwin::RecordingProc;
  // The fixture has already registered "Recorder", so this spelling collides with it and
  // registration answers 0.
  wc.lpszClassName = "RECORDER";
  EXPECT_EQ(RegisterClass(&wc), 0);
  EXPECT_TRUE(IsClassRegistered("recorder"));
  wc.lpszClassName = "";
  EXPECT_EQ(RegisterClass(&wc), 0);
  EXPECT_EQ(RegisterClass(nullptr), 0);
}

TEST_F(WindowTest, ClassCannotBeUnregisteredWhileItHasWindows) {
  const HWND hwnd = MakeTop();
  ASSERT_NE(hwnd, 0);
  // The live window holds the class. Once it is destroyed the same call succeeds, and creating
  // another window then fails with 0.
  EXPECT_FALSE(UnregisterClass(testwin::kClassName, 0x0400));
  DestroyWindow(hwnd);
  EXPECT_TRUE(UnregisterClass(testwin::kClassName, 0x0400));
  EXPECT_FALSE(IsClassRegistered(testwin::kClassName));
  EXPECT_EQ(MakeTop(), 0);
}

TEST_F(WindowTest, ClassWordsGiveTheBrushAndStyle) {
  const HWND hwnd = MakeTop();
  EXPECT_EQ(GetClassWord(hwnd, GCW_HBRBACKGROUND), COLOR_WINDOW + 1);
  EXPECT_EQ(GetClassWord(hwnd, GCW_STYLE), CS_HREDRAW | CS_VREDRAW);
  // Handle 0 names no window, and the answer is 0 rather than a failure.
  EXPECT_EQ(GetClassWord(0, GCW_HBRBACKGROUND), 0);
}

// ---- creation and destruction ----

TEST_F(WindowTest, CreationAndDestructionSendTheirMessagesInOrder) {
  const HWND hwnd = MakeTop();
  ASSERT_NE(hwnd, 0);
  EXPECT_TRUE(IsWindow(hwnd));
  // WM_SHOWWINDOW closes the list because MakeTop asks for WS_VISIBLE by default; the next test
  // passes style 0 and expects the same list without it.
  EXPECT_EQ(MessagesOf(hwnd), (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE, WM_SHOWWINDOW}));
  Log().clear();
  EXPECT_TRUE(DestroyWindow(hwnd));
  EXPECT_EQ(MessagesOf(hwnd), (std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}));
  EXPECT_FALSE(IsWindow(hwnd));
  // The handle died with the first call, so a second destruction reports false.
  EXPECT_FALSE(DestroyWindow(hwnd));
}

TEST_F(WindowTest, HiddenWindowGetsNoShowMessage) {
  const HWND hwnd = MakeTop(0);
  EXPECT_EQ(MessagesOf(hwnd), (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE}));
  EXPECT_FALSE(IsWindowVisible(hwnd));
}

TEST_F(WindowTest, CreationFailsWhenNcCreateOrCreateRefuses) {
  // One refusal: the message that is answered, the answer that means no, and the full list of
  // messages the window should have seen by the end.
  struct Case {
    UINT refusing;
    LRESULT answer;
    std::vector<UINT> expected;
  };
  // A refusal at WM_NCCREATE is 0 and is followed by WM_NCDESTROY alone. A refusal at WM_CREATE is
  // -1 and is followed by both destruction messages, since the window had got further.
  const Case cases[] = {
      {WM_NCCREATE, 0, {WM_NCCREATE, WM_NCDESTROY}},
      {WM_CREATE, -1, {WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}},
  };
  for (const Case& c : cases) {
    Log().clear();
    CurrentBehaviour() = [&c](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
      if (msg == c.refusing) return c.answer;
      return std::nullopt;
    };
    EXPECT_EQ(MakeTop(), 0);
    ASSERT_FALSE(Log().empty());
    // MakeTop returned 0, so the handle of the failed window can only be learned from the first
    // message it received.
    const HWND tried = Log().front().hwnd;
    EXPECT_EQ(MessagesOf(tried), c.expected);
    EXPECT_FALSE(IsWindow(tried));
    EXPECT_EQ(platform::WindowCount(), 0);
  }
  CurrentBehaviour() = nullptr;
  // Nothing of the class is left in use.
  EXPECT_TRUE(UnregisterClass(testwin::kClassName, 0x0400));
}

TEST_F(WindowTest, CreateStructReachesNcCreateAndCreate) {
  int marker = 0;
  std::vector<CREATESTRUCT> seen;
  CurrentBehaviour() = [&](HWND, UINT msg, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
    if (msg == WM_NCCREATE || msg == WM_CREATE) {
      // lParam carries a far reference and not an address, so it has to be resolved through
      // FarPointerAs. The structure is copied, because the checks run only after CreateWindow has
      // returned.
      const auto* cs = FarPointerAs<CREATESTRUCT>(static_cast<FARPTR>(lParam));
      EXPECT_NE(cs, nullptr);
      if (cs) seen.push_back(*cs);
    }
    return std::nullopt;
  };
  const HWND parent = MakeTop();
  // Creating the parent recorded its own two structures. Without this the size check below would
  // find four instead of the child's two.
  seen.clear();
  const HWND child =
      CreateWindow(testwin::kClassName, "name", WS_CHILD, 3, 4, 30, 40, parent, 77, 0x0400, &marker);
  ASSERT_NE(child, 0);
  ASSERT_EQ(seen.size(), 2u);
  for (const CREATESTRUCT& cs : seen) {
    // The creation parameter must arrive as the same pointer that was passed in, not as a copy of
    // what it points to.
    EXPECT_EQ(cs.lpCreateParams, &marker);
    EXPECT_EQ(cs.hwndParent, parent);
    EXPECT_EQ(cs.hMenu, 77);
    EXPECT_EQ(cs.hInstance, 0x0400);
    EXPECT_EQ(cs.x, 3);
    EXPECT_EQ(cs.y, 4);
    EXPECT_EQ(cs.cx, 30);
    EXPECT_EQ(cs.cy, 40);
    EXPECT_EQ(cs.style, static_cast<LONG>(WS_CHILD));
    EXPECT_STREQ(cs.lpszName, "name");
    EXPECT_STREQ(cs.lpszClass, testwin::kClassName);
  }
}

TEST_F(WindowTest, BadCreationArgumentsGiveNoWindow) {
  // Four ways to be refused: an unknown class, no class name, a child without a parent, and a
  // child whose parent handle names no window. The empty log shows that each is turned down before
  // any message is sent.
  EXPECT_EQ(CreateWindow("NoSuchClass", "", 0, 0, 0, 10, 10, 0, 0, 0, nullptr), 0);
  EXPECT_EQ(CreateWindow(nullptr, "", 0, 0, 0, 10, 10, 0, 0, 0, nullptr), 0);
  EXPECT_EQ(CreateWindow(testwin::kClassName, "", WS_CHILD, 0, 0, 10, 10, 0, 1, 0, nullptr), 0);
  EXPECT_EQ(CreateWindow(testwin::kClassName, "", WS_CHILD, 0, 0, 10, 10, 0x7777, 1, 0, nullptr), 0);
  EXPECT_TRUE(Log().empty());
}

TEST_F(WindowTest, DestroyingAParentDestroysItsChildrenBeforeItIsFreed) {
  const HWND parent = MakeTop();
  const HWND child = MakeChild(parent, 1);
  const HWND grandchild = MakeChild(child, 2);
  Log().clear();
  DestroyWindow(parent);
  // The pairs keep the order across all three windows, which a list for each window would lose.
  std::vector<std::pair<HWND, UINT>> order;
  for (const auto& s : Log()) order.emplace_back(s.hwnd, s.msg);
  // WM_DESTROY travels from the parent down and WM_NCDESTROY from the innermost child up, so a
  // parent is still there while its children go.
  const std::vector<std::pair<HWND, UINT>> expected = {
      {parent, WM_DESTROY},       {child, WM_DESTROY},  {grandchild, WM_DESTROY},
      {grandchild, WM_NCDESTROY}, {child, WM_NCDESTROY}, {parent, WM_NCDESTROY},
  };
  EXPECT_EQ(order, expected);
  EXPECT_FALSE(IsWindow(child));
  EXPECT_FALSE(IsWindow(grandchild));
}

TEST_F(WindowTest, WindowDataIsStillThereAtNcDestroy) {
  const HWND hwnd = MakeTop();
  SetWindowLong(hwnd, 0, 0x12345678);
  LONG atNcDestroy = 0;
  CurrentBehaviour() = [&](HWND h, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    // WM_NCDESTROY is the last message a window gets, so a handler that keeps its state in the
    // extra bytes must still be able to read it here.
    if (msg == WM_NCDESTROY) atNcDestroy = GetWindowLong(h, 0);
    return std::nullopt;
  };
  DestroyWindow(hwnd);
  EXPECT_EQ(atNcDestroy, 0x12345678);
}

TEST_F(WindowTest, HandlesAreSixteenBitNonZeroAndNotReusedSoon) {
  std::vector<HWND> handles;
  for (int i = 0; i < 50; ++i) {
    const HWND hwnd = MakeTop(0);
    ASSERT_NE(hwnd, 0);
    // Each window is destroyed before the next is made, so a freed handle could come back at once;
    // the new one is compared with all the earlier ones.
    EXPECT_EQ(std::count(handles.begin(), handles.end(), hwnd), 0);
    handles.push_back(hwnd);
    DestroyWindow(hwnd);
  }
}

TEST_F(WindowTest, DestroyedWindowsReachTheObservers) {
  // Both are static because the observer can be called after this test has returned, when locals
  // would be gone. The flag keeps a repeated run in the same process from registering a second
  // observer.
  static std::vector<HWND> gone;
  static bool registered = false;
  if (!registered) {
    platform::OnWindowDestroyed([](HWND h) { gone.push_back(h); });
    registered = true;
  }
  // Other tests destroy windows too, so handles collected before this point are dropped.
  gone.clear();
  const HWND hwnd = MakeTop();
  DestroyWindow(hwnd);
  EXPECT_EQ(gone, (std::vector<HWND>{hwnd}));
}

// ---- window data ----

TEST_F(WindowTest, WindowLongsAndWordsLiveInTheExtraBytes) {
  const HWND hwnd = MakeTop();
  struct Case {
    std::int16_t index;
    bool fits;
  };
  // Four extra bytes: a long fits at 0 only, a word at 0 to 2.
  for (const Case& c : {Case{0, true}, Case{1, false}, Case{4, false}, Case{-1, false}}) {
    // The setter returns the previous value, which is 0 each time because the loop writes 0 back.
    // At index 1 a long would need bytes 1 to 4, one past the end, so nothing is stored and the
    // read gives 0.
    EXPECT_EQ(SetWindowLong(hwnd, c.index, 0x11223344), 0) << c.index;
    EXPECT_EQ(GetWindowLong(hwnd, c.index), c.fits ? 0x11223344 : 0) << c.index;
    SetWindowLong(hwnd, c.index, 0);
  }
  // A word at 2 takes bytes 2 and 3 and just fits; at 3 it would need a fifth byte.
  for (const Case& c : {Case{0, true}, Case{2, true}, Case{3, false}}) {
    SetWindowWord(hwnd, c.index, 0xBEEF);
    EXPECT_EQ(GetWindowWord(hwnd, c.index), c.fits ? 0xBEEF : 0) << c.index;
  }
  // Words and longs share the bytes, low byte first.
  SetWindowLong(hwnd, 0, 0x11223344);
  EXPECT_EQ(GetWindowWord(hwnd, 0), 0x3344);
  // The upper half of 0x11223344 sits in the upper two bytes.
  EXPECT_EQ(GetWindowWord(hwnd, 2), 0x1122);
  EXPECT_EQ(SetWindowLong(hwnd, 0, 5), 0x11223344);
  EXPECT_EQ(GetWindowLong(0x7777, 0), 0);
}

TEST_F(WindowTest, ChildKnowsItsParentAndIdentifier) {
  const HWND parent = MakeTop();
  const HWND child = MakeChild(parent, 42);
  EXPECT_EQ(GetParent(child), parent);
  EXPECT_EQ(GetParent(parent), 0);
  // For a child the menu argument of CreateWindow serves as its identifier, so the 42 given to
  // MakeChild comes back here.
  EXPECT_EQ(GetWindowWord(child, GWW_ID), 42);
  EXPECT_EQ(GetWindowWord(parent, GWW_ID), 0);
  // The mask limits the check to the two bits asked for.
  EXPECT_EQ(GetWindowLong(child, GWL_STYLE) & static_cast<LONG>(WS_CHILD | WS_VISIBLE),
            static_cast<LONG>(WS_CHILD | WS_VISIBLE));
}

TEST_F(WindowTest, WindowTextGoesThroughTheTextMessages) {
  const HWND hwnd = MakeTop();
  char buffer[32];
  // DefWindowProc took the name at WM_NCCREATE.
  EXPECT_EQ(GetWindowText(hwnd, buffer, sizeof buffer), 3);
  EXPECT_STREQ(buffer, "top");
  Log().clear();
  EXPECT_TRUE(SetWindowText(hwnd, "Hello world"));
  EXPECT_EQ(MessagesOf(hwnd), (std::vector<UINT>{WM_SETTEXT}));
  // The length leaves out the terminator: "Hello world" is 11 characters.
  EXPECT_EQ(SendMessage(hwnd, WM_GETTEXTLENGTH, 0, 0), 11);
  struct Case {
    std::int16_t size;
    const char* expected;
  };
  // The size counts the terminator. Size 6 leaves room for the 5 characters of "Hello", and size 1
  // for the terminator alone, so the result is 0.
  for (const Case& c : {Case{32, "Hello world"}, Case{6, "Hello"}, Case{1, ""}}) {
    // Filling the buffer first makes a missing terminator show up, as the comparison would run on
    // into the x characters.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(GetWindowText(hwnd, buffer, c.size), static_cast<std::int16_t>(std::strlen(c.expected)));
    EXPECT_STREQ(buffer, c.expected);
  }
  // A buffer with no room and a handle with no window both report 0 characters.
  EXPECT_EQ(GetWindowText(hwnd, buffer, 0), 0);
  EXPECT_EQ(GetWindowText(0x7777, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "");
}

TEST_F(WindowTest, CloseDestroysTheWindow) {
  const HWND hwnd = MakeTop();
  // No behaviour is set, so DefWindowProc answers WM_CLOSE, and it is what destroys the window.
  SendMessage(hwnd, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(hwnd));
}

// ---- messages ----

TEST_F(WindowTest, SendMessageIsReentrant) {
  const HWND a = MakeTop();
  const HWND b = MakeTop();
  Log().clear();
  std::vector<std::string> trace;
  CurrentBehaviour() = [&](HWND h, UINT msg, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
    if (msg != WM_USER) return std::nullopt;
    trace.push_back("enter " + std::to_string(wParam));
    LRESULT result = static_cast<LRESULT>(wParam);
    // Each level below 3 sends to the other window before it returns, so the calls nest four deep.
    // The results add up on the way back: 3, then 2+3=5, then 1+5=6, then 0+6=6.
    if (wParam < 3) result += SendMessage(h == a ? b : a, WM_USER, static_cast<WPARAM>(wParam + 1), 0);
    trace.push_back("leave " + std::to_string(wParam));
    return result;
  };
  EXPECT_EQ(SendMessage(a, WM_USER, 0, 0), 0 + 1 + 2 + 3);
  EXPECT_EQ(trace, (std::vector<std::string>{"enter 0", "enter 1", "enter 2", "enter 3", "leave 3", "leave 2",
                                             "leave 1", "leave 0"}));
  // The windows take turns, so a handles the levels 0 and 2.
  EXPECT_EQ(MessagesOf(a), (std::vector<UINT>{WM_USER, WM_USER}));
  EXPECT_EQ(SendMessage(0x7777, WM_USER, 0, 0), 0);
}

TEST_F(WindowTest, PostedMessagesWaitForTheLoopAndKeepTheirOrder) {
  // Hidden, so that no paint message gets into the log; the check below takes wParam from every
  // entry without a filter.
  const HWND hwnd = MakeTop(0);
  Log().clear();
  CurrentBehaviour() = [&](HWND h, UINT msg, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
    if (msg == WM_USER && wParam == 1) {
      EXPECT_TRUE(PostMessage(h, WM_USER, 3, 0));  // queued behind 2
      return 0;
    }
    return std::nullopt;
  };
  EXPECT_TRUE(PostMessage(hwnd, WM_USER, 1, 0));
  EXPECT_TRUE(PostMessage(hwnd, WM_USER, 2, 0));
  // Posting only queues. A direct call of the procedure would already have left an entry here.
  EXPECT_TRUE(Log().empty());
  // The condition never holds, so the time limit ends the run.
  loop().RunUntil([] { return false; }, platform::kSecond);
  std::vector<WPARAM> order;
  for (const auto& s : Log()) order.push_back(s.wParam);
  EXPECT_EQ(order, (std::vector<WPARAM>{1, 2, 3}));
}

TEST_F(WindowTest, MessagesForAGoneWindowAreRefusedOrDropped) {
  const HWND hwnd = MakeTop(0);
  // Accepted, since the window still exists, but it has to be dropped when the loop gets to it.
  // The later post at 2 is refused right away.
  PostMessage(hwnd, WM_USER, 1, 0);
  DestroyWindow(hwnd);
  Log().clear();
  EXPECT_FALSE(PostMessage(hwnd, WM_USER, 2, 0));
  loop().RunFor(platform::kSecond);
  EXPECT_TRUE(Log().empty());
}

TEST_F(WindowTest, WindowDestroyedInsideItsOwnHandler) {
  const HWND hwnd = MakeTop();
  // A value other than 0, so that reading 0 after the destruction shows the data is gone and not
  // that it was never set.
  SetWindowLong(hwnd, 0, 99);
  // Both start at -1, so the expected 0 can only come from the calls inside the handler.
  LONG afterDestroy = -1;
  LRESULT defAfterDestroy = -1;
  CurrentBehaviour() = [&](HWND h, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (msg != WM_USER) return std::nullopt;
    EXPECT_TRUE(DestroyWindow(h));
    // The handler goes on using its handle: it is no longer valid, but
    // nothing breaks.
    afterDestroy = GetWindowLong(h, 0);
    defAfterDestroy = DefWindowProc(h, WM_GETTEXTLENGTH, 0, 0);
    InvalidateRect(h, nullptr, 1);
    SetWindowText(h, "late");
    // The handler's own answer must still reach the sender although the window no longer exists.
    return 5;
  };
  EXPECT_EQ(SendMessage(hwnd, WM_USER, 0, 0), 5);
  EXPECT_EQ(afterDestroy, 0);
  EXPECT_EQ(defAfterDestroy, 0);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(platform::WindowCount(), 0);
}

TEST_F(WindowTest, WindowDestroyedInsideAPostedMessageAndInsideItsDestroyMessage) {
  const HWND hwnd = MakeTop();
  int destroyCalls = 0;
  CurrentBehaviour() = [&](HWND h, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (msg == WM_USER) {
      DestroyWindow(h);
      return 0;
    }
    if (msg == WM_DESTROY) {
      ++destroyCalls;
      // The nested call is refused and sends nothing, which keeps WM_DESTROY from calling itself
      // without end and leaves the count at 1.
      EXPECT_FALSE(DestroyWindow(h));  // already on its way
    }
    return std::nullopt;
  };
  PostMessage(hwnd, WM_USER, 0, 0);
  // Still queued when the first message destroys the window, so it must not reach the procedure.
  PostMessage(hwnd, WM_USER, 1, 0);
  loop().RunFor(platform::kSecond);
  EXPECT_EQ(destroyCalls, 1);
  EXPECT_FALSE(IsWindow(hwnd));
}

// The host puts its own procedure in front of the window's.
LRESULT HostProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// The procedure that HostProc passes messages on to. It must be set before the first message goes
// through HostProc.
WindowProc g_previous = nullptr;
std::vector<std::string> g_hostSaw;

LRESULT HostProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Noted before passing on, so messages sent from inside the window's procedure come after the
  // one that caused them.
  g_hostSaw.push_back("host " + std::to_string(msg));
  if (msg == WM_USER + 1) return 111;  // the host consumes this one
  const LRESULT result = CallWindowProc(g_previous, hwnd, msg, wParam, lParam);
  // After the window's own procedure, the window may be gone.
  GetWindowLong(hwnd, 0);
  return result;
}

TEST_F(WindowTest, SubclassProcedureSeesMessagesFirstAndCanPassThemOn) {
  const HWND hwnd = MakeTop();
  EXPECT_EQ(GetWindowProc(hwnd), &testwin::RecordingProc);
  // SubclassWindow returns the procedure it replaced, and HostProc needs that to reach the
  // recorder.
  g_previous = SubclassWindow(hwnd, HostProc);
  g_hostSaw.clear();
  EXPECT_EQ(g_previous, &testwin::RecordingProc);
  EXPECT_EQ(GetWindowProc(hwnd), &HostProc);
  Log().clear();
  EXPECT_EQ(SendMessage(hwnd, WM_USER + 1, 0, 0), 111);
  // The host answered 111 without passing the message on, so the recorder saw nothing.
  EXPECT_TRUE(Log().empty());
  CurrentBehaviour() = [](HWND h, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (msg == WM_USER + 2) {
      // The window goes while HostProc is still waiting for CallWindowProc. HostProc then reads
      // window data through the dead handle and must still return 222.
      DestroyWindow(h);
      return 222;
    }
    return std::nullopt;
  };
  EXPECT_EQ(SendMessage(hwnd, WM_USER + 2, 0, 0), 222);
  EXPECT_FALSE(IsWindow(hwnd));
  // The destruction's own messages went through the host procedure too.
  EXPECT_EQ(g_hostSaw, (std::vector<std::string>{"host " + std::to_string(WM_USER + 1),
                                                 "host " + std::to_string(WM_USER + 2),
                                                 "host " + std::to_string(WM_DESTROY),
                                                 "host " + std::to_string(WM_NCDESTROY)}));
  // With the window gone there is no procedure to replace, and the answer is null.
  EXPECT_EQ(SubclassWindow(hwnd, HostProc), nullptr);
}

// ---- visibility and geometry ----

TEST_F(WindowTest, ShowWindowSendsShowMessageOnlyWhenVisibilityChanges) {
  const HWND hwnd = MakeTop(0);
  Log().clear();
  // ShowWindow returns whether the window was visible before the call, not whether it worked, so
  // the first show of a hidden window gives false.
  EXPECT_FALSE(ShowWindow(hwnd, SW_SHOW));
  EXPECT_TRUE(ShowWindow(hwnd, SW_SHOWNORMAL));
  EXPECT_TRUE(IsWindowVisible(hwnd));
  EXPECT_TRUE(ShowWindow(hwnd, SW_HIDE));
  EXPECT_FALSE(IsWindowVisible(hwnd));
  std::vector<WPARAM> shows;
  for (const auto& s : Log()) {
    if (s.msg == WM_SHOWWINDOW) shows.push_back(s.wParam);
  }
  // Three calls but two messages: the second show found the window visible already, so only the
  // first show (1) and the hide (0) are reported.
  EXPECT_EQ(shows, (std::vector<WPARAM>{1, 0}));
}

TEST_F(WindowTest, WindowThatHidesItselfWhileBeingShownStaysHidden) {
  // A pop-up that only opens something else hides again from inside its own
  // WM_SHOWWINDOW; that nested call decides the outcome.
  const HWND hwnd = MakeTop(0);
  CurrentBehaviour() = [](HWND h, UINT msg, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
    // The test on wParam matters: hiding sends WM_SHOWWINDOW with 0, and the handler must not
    // react to that one.
    if (msg == WM_SHOWWINDOW && wParam != 0) ShowWindow(h, SW_HIDE);
    return std::nullopt;
  };
  ShowWindow(hwnd, SW_SHOW);
  EXPECT_FALSE(IsWindowVisible(hwnd));
  CurrentBehaviour() = nullptr;
  // The false confirms that the window was left hidden. With the behaviour removed, the same call
  // now shows it.
  EXPECT_FALSE(ShowWindow(hwnd, SW_SHOW));
  EXPECT_TRUE(IsWindowVisible(hwnd));
}

TEST_F(WindowTest, ChildOfAHiddenParentIsNotVisible) {
  const HWND parent = MakeTop(0);
  const HWND child = MakeChild(parent, 1);
  // The child has WS_VISIBLE itself, but visibility also depends on the parent. Showing the parent
  // is enough, with no call for the child.
  EXPECT_FALSE(IsWindowVisible(child));
  ShowWindow(parent, SW_SHOW);
  EXPECT_TRUE(IsWindowVisible(child));
}

TEST_F(WindowTest, RectanglesAndPointMapping) {
  const HWND top = MakeTop(WS_VISIBLE, 300, 200);  // at (10, 20) on the screen
  const HWND child = MakeChild(top, 1, 30, 40, 100, 80);
  const HWND inner = MakeChild(child, 2, 5, 6, 20, 10);
  RECT r;
  GetClientRect(child, &r);
  EXPECT_EQ(r, (RECT{0, 0, 100, 80}));
  GetWindowRect(child, &r);
  // A child's rectangle is expected in its parent's coordinates: from (30, 40) to 30+100=130 and
  // 40+80=120. The top window's is in screen coordinates.
  EXPECT_EQ(r, (RECT{30, 40, 130, 120}));
  GetWindowRect(top, &r);
  EXPECT_EQ(r, (RECT{10, 20, 310, 220}));
  struct Case {
    HWND from;
    HWND to;
    POINT in;
    POINT out;
  };
  // Offsets add up along the parents. From inner to top, x is 1+5+30=36 and y is 2+6+40=48. Handle
  // 0 stands for the screen, which adds the top window's (10, 20): 10+30+5=45 and 20+40+6=66.
  const Case cases[] = {
      {inner, top, {1, 2}, {36, 48}},
      {top, inner, {36, 48}, {1, 2}},
      {inner, 0, {0, 0}, {45, 66}},
      {0, child, {45, 66}, {5, 6}},
      {child, child, {7, 8}, {7, 8}},
  };
  for (const Case& c : cases) {
    // MapWindowPoints changes the point in place, so it works on a copy.
    POINT p = c.in;
    MapWindowPoints(c.from, c.to, &p, 1);
    EXPECT_EQ(p, c.out) << c.from << " to " << c.to;
  }
}

TEST_F(WindowTest, MoveWindowReportsOnlyWhatChanged) {
  const HWND hwnd = MakeTop(WS_VISIBLE, 200, 100);
  struct Case {
    std::int16_t x, y, w, h;
    std::vector<UINT> expected;
  };
  // The cases build on each other, as each move starts from where the last one left the window.
  // The first repeats the position and size from MakeTop and so reports nothing; the third keeps
  // the 150 by 100 of the second and only moves.
  const Case cases[] = {
      {10, 20, 200, 100, {}},
      {10, 20, 150, 100, {WM_SIZE}},
      {0, 0, 150, 100, {WM_MOVE}},
      {5, 5, 160, 90, {WM_SIZE, WM_MOVE}},
  };
  for (const Case& c : cases) {
    Log().clear();
    EXPECT_TRUE(MoveWindow(hwnd, c.x, c.y, c.w, c.h, 0));
    // The filter leaves only size and move messages, so others caused by the move don't matter.
    EXPECT_EQ(MessagesOf(hwnd, {WM_SIZE, WM_MOVE}), c.expected) << c.x << "," << c.y << " " << c.w << "x" << c.h;
  }
  RECT r;
  GetClientRect(hwnd, &r);
  EXPECT_EQ(r, (RECT{0, 0, 160, 90}));
  // The last move's WM_SIZE carried the new client size.
  EXPECT_EQ(Log().front().lParam, MAKELPARAM(160, 90));
}

// ---- far references and system colours ----

TEST(FarPointerTest, ReferencesResolveUntilReleased) {
  // This test has no fixture, so it resets the platform itself at the start.
  platform::ResetPlatform();
  int a = 1;
  // Null and 0 stand for each other in both directions.
  EXPECT_EQ(MakeFarPointer(nullptr), 0u);
  EXPECT_EQ(FarPointerTarget(0), nullptr);
  const FARPTR r1 = MakeFarPointer(&a);
  const FARPTR r2 = MakeFarPointer(&a);
  EXPECT_NE(r1, 0u);
  // Two references to one address must differ, so that releasing r1 leaves r2 working.
  EXPECT_NE(r1, r2);
  EXPECT_EQ(FarPointerAs<int>(r1), &a);
  ReleaseFarPointer(r1);
  EXPECT_EQ(FarPointerTarget(r1), nullptr);
  EXPECT_EQ(FarPointerAs<int>(r2), &a);
  // A released reference is not handed out again soon.
  const FARPTR r3 = MakeFarPointer(&a);
  EXPECT_NE(r3, r1);
  platform::ResetPlatform();
  // A reset ends the references that were never released.
  EXPECT_EQ(FarPointerTarget(r2), nullptr);
}

TEST(SysColorTest, DefaultTableAndChanges) {
  platform::ResetPlatform();
  struct Case {
    std::int16_t index;
    COLORREF color;
  };
  const Case defaults[] = {
      {COLOR_WINDOW, RGB(255, 255, 255)},       {COLOR_WINDOWTEXT, RGB(0, 0, 0)},
      {COLOR_ACTIVECAPTION, RGB(0, 0, 128)},    {COLOR_CAPTIONTEXT, RGB(255, 255, 255)},
      {COLOR_BTNFACE, RGB(192, 192, 192)},      {COLOR_BTNSHADOW, RGB(128, 128, 128)},
      {COLOR_BTNHIGHLIGHT, RGB(255, 255, 255)}, {COLOR_BTNTEXT, RGB(0, 0, 0)},
      {COLOR_WINDOWFRAME, RGB(0, 0, 0)},        {-1, 0}, {21, 0},
  };
  for (const Case& c : defaults) EXPECT_EQ(GetSysColor(c.index), c.color) << c.index;
  // Index 99 is outside the table. It must not keep the valid entry beside it from being applied.
  const std::int16_t indexes[] = {COLOR_WINDOW, 99};
  const COLORREF values[] = {RGB(1, 2, 3), RGB(4, 5, 6)};
  SetSysColors(2, indexes, values);
  EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(1, 2, 3));
  // Brings back the default colours, so the change doesn't carry over into other tests.
  platform::ResetPlatform();
  EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(255, 255, 255));
}

}  // namespace
