// The About popup and dialog, and help through the help file beside the
// library, as the loaded library serves them to the host at design time;
// and the toolbox images and icon the library carries.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>

#include "control/HelpFile.h"
#include "control/Library.h"
#include "platform/dialogs/DialogBox.h"
#include "platform/dialogs/Help.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/gdi/Painting.h"
#include "platform/kernel/Modules.h"
#include "platform/kernel/Resources.h"
#include "platform/loop/EventLoop.h"
#include "platform/user/User.h"
#include "tests/control/LoadedControl.h"
#include "tests/support/PngImage.h"
#include "tests/support/ResultAssertions.h"
#include "tests/support/TempDir.h"

namespace {

using controltest::LoadedControl;

// Both constants are built in order of definition, so the library's path has to stay above the
// help file's, which is cut from it.
const std::string kLibrary = ORVIK_LIBRARY_PATH;
// Cuts at the last dot of the whole path, so the library's file name needs an extension; without
// one, a dot in a directory name would be taken instead. HelpPathFor has to cope with that case,
// this shortcut does not.
const std::string kHelpFile = kLibrary.substr(0, kLibrary.rfind('.')) + ".HLP";

// HelpPathFor works on the text alone, so the paths need not exist. Both slash and backslash paths
// are tried, and the empty path still gets the extension.
TEST(HelpPathTest, TheLibrarysPathWithTheExtensionHlp) {
  struct Case {
    const char* library;
    const char* help;
  };
  const Case cases[] = {
      {"/opt/orvik/liborvik.so", "/opt/orvik/liborvik.HLP"},
      {"C:\\VB\\ORVIK.VBX", "C:\\VB\\ORVIK.HLP"},
      {"/opt/orvik/liborvik.so.1", "/opt/orvik/liborvik.so.HLP"},  // only the last extension goes
      {"/opt/orvik.d/liborvik", "/opt/orvik.d/liborvik.HLP"},      // a dot in the directory is kept
      {"liborvik.so", "liborvik.HLP"},
      {"", ".HLP"},
  };
  // EXPECT rather than ASSERT lets the remaining paths be tried after one fails; the library path
  // is printed to tell which.
  for (const Case& c : cases) EXPECT_EQ(HelpPathFor(c.library), c.help) << c.library;
}

// Registers two modules in turn and asks for the path after each. The platform is not reset in
// between, so a path worked out afresh on each call would come back as /elsewhere/other.HLP the
// second time.
TEST(HelpPathTest, IsBuiltOnceFromTheLibrarysOwnFileName) {
  platform::ResetPlatform();
  // This program's own copy of the library's code, as a module at a path.
  SetLibraryInstance(RegisterModule("/opt/orvik/liborvik.so"));
  EXPECT_STREQ(HelpFilePath(), "/opt/orvik/liborvik.HLP");
  SetLibraryInstance(RegisterModule("/elsewhere/other.so"));
  EXPECT_STREQ(HelpFilePath(), "/opt/orvik/liborvik.HLP");
  // Takes the two made-up modules away again, so that later tests in this process do not meet
  // them.
  platform::ResetPlatform();
}

// gtest builds a new fixture for each test, so a test may remove the control from its form without
// spoiling the next one.
class HelpRequestTest : public ::testing::Test {
 protected:
  LoadedControl c{false};
};

// Sends each kind and index to the control and checks who answered. Either the library made one
// help call and the host's list stayed as it was, or the library made none and the host's list
// grew by one.
TEST_F(HelpRequestTest, PropertiesAndEventsOfTheControlAreAnsweredByName) {
  struct Case {
    BYTE kind;
    BYTE index;
    UINT command;     // 0: left to the host
    const char* key;  // for HELP_KEY
  };
  // The help file is read here directly, apart from the library, to have the expected index and
  // topics. The ASSERT must come before the loop, which uses them without asking again.
  const Result<platform::HelpFile> help = platform::ReadHelpFile(kHelpFile);
  ASSERT_TRUE(help.Ok()) << help.Error();
  const Case cases[] = {
      {VBHELP_PROPERTY, 22, HELP_KEY, "vStart"},
      {VBHELP_PROPERTY, 18, HELP_KEY, "vFormatDate"},
      {VBHELP_PROPERTY, 28, HELP_KEY, "(About)"},
      {VBHELP_PROPERTY, 29, HELP_KEY, "vProgFileName"},
      {VBHELP_PROPERTY, 2, 0, nullptr},    // the host's background colour
      {VBHELP_PROPERTY, 0, 0, nullptr},
      {VBHELP_PROPERTY, 30, 0, nullptr},   // the list's terminator, not a property
      {VBHELP_PROPERTY, 200, 0, nullptr},  // far past the list
      {VBHELP_EVENT, 4, HELP_KEY, "ComEnd"},
      {VBHELP_EVENT, 2, HELP_KEY, "ComInput"},
      {VBHELP_EVENT, 3, HELP_KEY, "ComError"},
      {VBHELP_EVENT, 0, 0, nullptr},  // the host's events
      {VBHELP_EVENT, 1, 0, nullptr},
      {VBHELP_EVENT, 5, 0, nullptr},
      {VBHELP_CONTROL, 0, HELP_INDEX, nullptr},
      {0, 0, 0, nullptr},  // unknown kinds
      {4, 1, 0, nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << int(k.kind) << " index " << int(k.index));
    // Forgets the calls of the case before, so that a size of 1 below means this request alone.
    platform::ClearHelpCalls();
    // The host's list is not cleared between cases, so its length is noted here and compared after
    // the request.
    const std::size_t hostHelp = c.host->DefaultHelpRequests().size();
    // The result is 0 whether the library answers or leaves the request to the host, so it cannot
    // tell the two apart; the two lists do.
    EXPECT_EQ(c.control->RequestHelp(k.kind, k.index), 0);
    // The index has no key to look up, so its text is checked here. The case then goes on to the
    // common checks of window, file and command below.
    if (k.command == HELP_INDEX) {
      ASSERT_EQ(platform::HelpCalls().size(), 1u);
      EXPECT_NE(platform::HelpCalls()[0].shown.find(help->index), std::string::npos);
    }
    if (k.command == 0) {
      EXPECT_TRUE(platform::HelpCalls().empty());
      // One request more than before: the control passed it on once, neither swallowing it nor
      // repeating it.
      EXPECT_EQ(c.host->DefaultHelpRequests().size(), hostHelp + 1);
      continue;
    }
    EXPECT_EQ(c.host->DefaultHelpRequests().size(), hostHelp);
    ASSERT_EQ(platform::HelpCalls().size(), 1u);
    const platform::HelpCall& call = platform::HelpCalls()[0];
    EXPECT_EQ(call.hwnd, c.control->Window());
    EXPECT_EQ(call.file, kHelpFile);
    EXPECT_EQ(call.command, k.command);
    if (k.key != nullptr) {
      EXPECT_EQ(call.key, k.key);
      // The installed help file's topic for the key is what was shown.
      const std::string& topic = help->topics.at(k.key);
      // Guards the subtraction on the next line: the sizes are unsigned, so a shown text shorter
      // than the topic would wrap to a huge offset and substr would throw.
      ASSERT_GE(call.shown.size(), topic.size());
      // Compares the end of the shown text, as other text may stand before the topic. With 120
      // characters shown and a topic of 100, the comparison starts at offset 20.
      EXPECT_EQ(call.shown.substr(call.shown.size() - topic.size()), topic);
    }
  }
}

// Checks both directions: each name in the model has its topic, and the total at the end leaves no
// room for a topic that belongs to nothing.
TEST_F(HelpRequestTest, TheHelpFileHasATopicForEveryPropertyAndEventOfTheControl) {
  const Result<platform::HelpFile> help = platform::ReadHelpFile(kHelpFile);
  ASSERT_TRUE(help.Ok()) << help.Error();
  EXPECT_FALSE(help->index.empty());
  std::size_t own = 0;
  for (const vbhost::PropertyInfo& p : c.model->properties) {
    // The host's own properties are skipped here and not counted, as their help is left to the
    // host.
    if (p.hostProperty) continue;
    ++own;
    EXPECT_EQ(help->topics.count(p.name), 1u) << p.name;
  }
  for (const vbhost::EventInfo& e : c.model->events) {
    if (e.hostEvent) continue;
    EXPECT_EQ(help->topics.count(e.name), 1u) << e.name;
  }
  // The 3 are the control's own events: ComInput, ComError and ComEnd. An event added to the
  // control needs its topic and a new number here.
  EXPECT_EQ(help->topics.size(), own + 3);
}

// Each property's topic lists its values and names its default as the
// model holds them; each event's topic names its parameters.
TEST_F(HelpRequestTest, TopicsNameTheValuesDefaultsAndParametersOfTheModel) {
  // The expected words come from the loaded model, not from a list in the test, so a changed
  // default or value text fails here until the help file follows.
  const Result<platform::HelpFile> help = platform::ReadHelpFile(kHelpFile);
  ASSERT_TRUE(help.Ok()) << help.Error();
  for (const vbhost::PropertyInfo& p : c.model->properties) {
    if (p.hostProperty || p.name == "(About)") continue;  // (About) holds no value
    SCOPED_TRACE(p.name);
    const auto topic = help->topics.find(p.name);
    ASSERT_NE(topic, help->topics.end());
    // A property without a list of values has no texts here, and the loop then checks nothing.
    for (const std::string& value : p.enumTexts) EXPECT_NE(topic->second.find(value), std::string::npos) << value;
    std::string defaultText = "Default: ";
    // Builds the wording the topic must contain. A yes/no property with default 0 gives "Default:
    // False", a text property gives "Default: empty" whatever its default value holds, and other
    // types give the number, as in "Default: 0".
    if (p.type == PROP_TYPE_BOOL)
      defaultText += p.defaultValue != 0 ? "True" : "False";
    else if (p.type == PROP_TYPE_TEXT)
      defaultText += "empty";
    else
      defaultText += std::to_string(p.defaultValue);
    EXPECT_NE(topic->second.find(defaultText), std::string::npos) << defaultText << " in\n" << topic->second;
  }
  for (const vbhost::EventInfo& e : c.model->events) {
    if (e.hostEvent) continue;
    SCOPED_TRACE(e.name);
    const auto topic = help->topics.find(e.name);
    ASSERT_NE(topic, help->topics.end());
    // "vDate As String, vTime As String, ...": each parameter as declared.
    std::size_t from = 0;
    // Walks the parameters from comma to comma. In "vDate As String, vTime As String" the first
    // comma is at 15, so the first parameter is characters 0 to 14 and the next search starts at
    // 17. An event without parameters skips the loop.
    while (from < e.profile.size()) {
      const std::size_t comma = e.profile.find(", ", from);
      const std::string parameter = e.profile.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
      EXPECT_NE(topic->second.find(parameter), std::string::npos) << parameter;
      // No further comma means the last parameter was just checked, and moving to the end stops
      // the loop. Otherwise the step of 2 passes the comma and its blank.
      from = comma == std::string::npos ? e.profile.size() : comma + 2;
    }
  }
}

TEST_F(HelpRequestTest, ADestroyedControlWindowQuitsItsHelp) {
  // The handle is kept before the removal, since the help call is compared with it once the
  // control is off the form.
  const HWND window = c.control->Window();
  // Leaves just the calls made by the removal to be counted.
  platform::ClearHelpCalls();
  ASSERT_TRUE(Succeeded(c.form->RemoveControl(c.control)));
  ASSERT_EQ(platform::HelpCalls().size(), 1u);
  EXPECT_EQ(platform::HelpCalls()[0].hwnd, window);
  EXPECT_EQ(platform::HelpCalls()[0].command, HELP_QUIT);
  EXPECT_EQ(platform::HelpCalls()[0].file, kHelpFile);
}

// ---- the library's images ----------------------------------------------------

// The 16 colours of the standard palette; a monochrome image uses the first
// and the last.
const COLORREF kSixteenColours[16] = {
    RGB(0, 0, 0),       RGB(128, 0, 0),   RGB(0, 128, 0),   RGB(128, 128, 0), RGB(0, 0, 128),   RGB(128, 0, 128),
    RGB(0, 128, 128),   RGB(192, 192, 192), RGB(128, 128, 128), RGB(255, 0, 0), RGB(0, 255, 0), RGB(255, 255, 0),
    RGB(0, 0, 255),     RGB(255, 0, 255), RGB(0, 255, 255), RGB(255, 255, 255)};

// Loads each image from the library's resources and collects the colours it uses. The fixture
// object lives to the end of the test, keeping the library loaded while its module handle is used.
TEST(LibraryImagesTest, ToolboxImagesAndIconHaveTheirSizesAndColours) {
  LoadedControl c;
  struct Case {
    WORD type;
    WORD id;
    const char* name;  // nullptr: found by its identifier
    std::int16_t width;
    std::int16_t height;
    bool monochrome;
  };
  const Case cases[] = {
      {platform::RT_BITMAP, 8000, nullptr, 28, 28, false},
      {platform::RT_BITMAP, 8001, nullptr, 28, 28, false},
      {platform::RT_BITMAP, 8003, nullptr, 28, 28, true},
      {platform::RT_BITMAP, 8006, nullptr, 28, 22, true},
      {platform::RT_ICON, 0, "MAIN", 32, 32, false},
  };
  const HINSTANCE module = c.library->Instance();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name != nullptr ? std::string(k.name) : std::to_string(k.id));
    // Resources are found by number or by name; the icon is the one case with a name, and its id
    // of 0 is not used.
    const Result<platform::Image> image = k.name != nullptr ? platform::LoadImageResource(module, k.type, k.name)
                                                            : platform::LoadImageResource(module, k.type, k.id);
    ASSERT_TRUE(image) << image.Error();
    EXPECT_EQ(image->width, k.width);
    EXPECT_EQ(image->height, k.height);
    std::set<COLORREF> used;
    for (const COLORREF pixel : image->pixels) {
      // Transparent pixels are no colour of the palette, so they are left out before the colours
      // are counted and checked.
      if (pixel != platform::kTransparent) used.insert(pixel);
    }
    // Drawn, not blank, and only in the colours the image may hold.
    EXPECT_GE(used.size(), 2u);
    for (const COLORREF colour : used) {
      // A monochrome image may hold just entries 0 and 15, black and white. RGB(128, 0, 0) would
      // pass in the icon but fail in bitmap 8003.
      const bool allowed = k.monochrome ? (colour == kSixteenColours[0] || colour == kSixteenColours[15])
                                        : std::find(std::begin(kSixteenColours), std::end(kSixteenColours),
                                                    colour) != std::end(kSixteenColours);
      EXPECT_TRUE(allowed) << std::hex << colour;
    }
  }
  // No other toolbox image: the host finds the four from the base 8000.
  for (const WORD other : {WORD{8002}, WORD{8004}, WORD{8005}, WORD{8007}})
    EXPECT_TRUE(FailedWith(platform::LoadImageResource(module, platform::RT_BITMAP, other),
                           "the module has no resource " + std::to_string(other) + " of type 2"));
}

// ---- the About box ---------------------------------------------------------

using testpng::PngImage;

// Running the dialog blocks the test until it ends, so whatever looks at it or closes it must be
// installed as the dialog observer beforehand.
class AboutBoxTest : public ::testing::Test {
 protected:
  // The observers capture locals of the test by reference, so they must not outlive it. The
  // destructor also runs after a failed ASSERT, and its body comes before the loaded control is
  // torn down.
  ~AboutBoxTest() override { platform::SetDialogObserver(nullptr); }

  // The library's own dialog procedure, as the popup runs it.
  std::int16_t RunAbout() {
    // Fetches the procedure by its exported name, which tests the export as well; the cast gives
    // the plain address its type. The return value is the result the dialog ended with.
    auto proc = reinterpret_cast<DialogProc>(c.library->Export("ABOUTDLGPROC"));
    return VBDialogBoxParam(c.library->Instance(), "About", proc, 0);
  }
  void After(platform::Micros delay, std::function<void()> task) {
    // The task runs while the modal loop is turning, which lets a test act on the dialog some time
    // after it has opened.
    platform::EventLoop::Current().ScheduleAfter(delay, std::move(task));
  }

  LoadedControl c{false};
};

TEST_F(AboutBoxTest, OkEndsTheDialogWithOneAndEnterPressesIt) {
  struct Case {
    const char* how;
    UINT msg;
    WPARAM wParam;
    bool toButton;
  };
  const Case cases[] = {
      {"click OK", platform::BM_CLICK, 0, true},
      {"Enter", WM_KEYDOWN, VK_RETURN, false},
      {"Enter on the button", WM_KEYDOWN, VK_RETURN, true},
  };
  for (const Case& k : cases) {
    platform::SetDialogObserver([&](HWND dialog) {
      // Enter is sent once to the dialog itself and once to the button, as the key has to work
      // from either; the click goes to the button.
      const HWND target = k.toButton ? platform::DialogItem(dialog, IDOK) : dialog;
      // Posted, not sent: the message waits in the queue for the modal loop, as real input would.
      PostMessage(target, k.msg, k.wParam, 0);
    });
    EXPECT_EQ(RunAbout(), 1) << k.how;
    // A dialog still active here would also disturb the next case of the loop.
    EXPECT_EQ(platform::ActiveDialog(), 0) << k.how;
  }
}

TEST_F(AboutBoxTest, EscapeAndOtherCommandsLeaveTheDialogOpen) {
  HWND shown = 0;
  bool openAfterEscape = false;
  platform::SetDialogObserver([&](HWND dialog) {
    // Kept in a local of the test for the delayed task, which captures by reference: the
    // observer's own parameter is gone by the time the task runs.
    shown = dialog;
    PostMessage(dialog, WM_KEYDOWN, VK_ESCAPE, 0);
    PostMessage(dialog, WM_COMMAND, 7, 0);
    PostMessage(dialog, WM_CLOSE, 0, 0);
    // The delay gives the three messages posted above time to be handled first. The click at the
    // end is needed, as nothing else would end the dialog.
    After(10 * platform::kMillisecond, [&] {
      openAfterEscape = IsWindow(shown) && platform::ActiveDialog() == shown;
      PostMessage(platform::DialogItem(shown, IDOK), platform::BM_CLICK, 0, 0);
    });
  });
  EXPECT_EQ(RunAbout(), 1);
  // Stays false if the delayed task did not run, so the test cannot pass without having looked.
  EXPECT_TRUE(openAfterEscape);
  EXPECT_FALSE(IsWindow(shown));
}

TEST_F(AboutBoxTest, ADialogNobodyCanEndDoesNotHang) {
  // On the virtual clock with nothing left to happen the modal loop gives up.
  platform::SetDialogObserver([](HWND) {});
  // -1 sets this apart from the 1 that OK gives.
  EXPECT_EQ(RunAbout(), -1);
  EXPECT_EQ(platform::ActiveDialog(), 0);
}

// Notes how deeply the event loop is nested each time the dialog opens. A second dialog opened
// inside the first would show a greater depth.
TEST_F(AboutBoxTest, ShowingThePopupTwiceOpensTheDialogTwiceOneAfterTheOther) {
  std::vector<int> depths;
  platform::SetDialogObserver([&](HWND dialog) {
    depths.push_back(platform::EventLoop::Current().Depth());
    char caption[64] = "";
    GetWindowText(dialog, caption, sizeof caption);
    EXPECT_STREQ(caption, "About Orvik Custom Control");
    // The handle is captured by value, because the observer has returned when the click is posted.
    After(5 * platform::kMillisecond,
          [dialog] { PostMessage(platform::DialogItem(dialog, IDOK), platform::BM_CLICK, 0, 0); });
  });
  // The host asks for a popup at every click on the property and shows it;
  // the user can click again once the modal dialog is closed.
  const HWND first = c.control->ShowPropertyPopup("(About)");
  ASSERT_NE(first, 0);
  EXPECT_TRUE(depths.empty()) << "the dialog waits for the posted message";
  // Both conditions are needed: the depth is noted when the dialog opens, while it is still
  // active, and the second click on the property must come after it has closed.
  c.host->RunUntil([&] { return depths.size() == 1 && platform::ActiveDialog() == 0; }, platform::kSecond);
  const HWND second = c.control->ShowPropertyPopup("(About)");
  ASSERT_NE(second, 0);
  EXPECT_NE(first, second);
  c.host->RunUntil([&] { return depths.size() == 2 && platform::ActiveDialog() == 0; }, platform::kSecond);
  // Guards the two element accesses that follow, in case a wait ran out before its dialog
  // appeared.
  ASSERT_EQ(depths.size(), 2u);
  EXPECT_EQ(depths[0], depths[1]) << "the second dialog is not inside the first";
  // The library leaves its popups to the host.
  EXPECT_TRUE(IsWindow(first) && IsWindow(second));
}

// Covers one property of the control and one of the host; a result of 0 means no popup window.
TEST_F(AboutBoxTest, OnlyAboutHasAPopup) {
  EXPECT_EQ(c.control->ShowPropertyPopup("vFormatDate"), 0);
  EXPECT_EQ(c.control->ShowPropertyPopup("BackColor"), 0);
}

TEST_F(AboutBoxTest, TheDialogLooksAsItsReferenceImage) {
  TempDir temp;
  ASSERT_TRUE(temp.Ok());
  const std::string dir = temp.Path();
  const std::string reference = std::string(ORVIK_SOURCE_DIR) + "/tests/control/about_dialog.png";
  // Merely having the variable set counts, whatever its value. The reference is then rewritten in
  // the source tree and compared with itself, so such a run records the look and does not test it.
  const bool update = std::getenv("ORVIK_UPDATE_REFERENCE") != nullptr;
  // Starts as a failure, so a dialog that did not reach the observer is reported with this text.
  Result<void> saved = Failure{"the About box was not shown"};
  platform::SetDialogObserver([&](HWND dialog) {
    // The picture has to be taken before the click is posted, while the dialog's window still
    // exists.
    saved = platform::SaveWindowPng(dialog, update ? reference : dir + "/about.png");
    PostMessage(platform::DialogItem(dialog, IDOK), platform::BM_CLICK, 0, 0);
  });
  EXPECT_EQ(RunAbout(), 1);
  ASSERT_TRUE(saved) << saved.Error();
  const PngImage expected = testpng::ReadPng(reference);
  const PngImage got = testpng::ReadPng(update ? reference : dir + "/about.png");
  ASSERT_FALSE(expected.Empty()) << reference;
  ASSERT_FALSE(got.Empty());
  // 192 x 124 dialog units on the 8 x 16 system font, its frame and caption.
  ASSERT_EQ(got.width, expected.width);
  // The sizes must agree before the pixels are compared, as the loops run over the new image and
  // read the reference at the same places.
  ASSERT_EQ(got.height, expected.height);
  int differing = 0;
  for (int y = 0; y < got.height; ++y)
    for (int x = 0; x < got.width; ++x) differing += got.At(x, y) != expected.At(x, y) ? 1 : 0;
  // No tolerance: a single pixel of another colour fails the test.
  EXPECT_EQ(differing, 0);
}

TEST_F(AboutBoxTest, TheDialogShowsTheIconTheVersionAndTheOkButton) {
  std::vector<std::string> texts;
  COLORREF iconTip = 0, iconBar = 0;
  HWND icon = 0;
  platform::SetDialogObserver([&](HWND dialog) {
    for (const platform::TextRun& t : platform::TextRuns(dialog)) texts.push_back(t.text);
    // Finds the dialog's children by trying the handle values up to 0x7FFE and keeping the windows
    // whose parent is the dialog.
    for (HWND item = 1; item < 0x7FFF; ++item) {
      if (!IsWindow(item) || GetParent(item) != dialog) continue;
      for (const platform::TextRun& t : platform::TextRuns(item)) texts.push_back(t.text);
      char text[16] = "";
      GetWindowText(item, text, sizeof text);
      // The icon's control is recognised by its text, which is the name of the icon resource.
      if (std::strcmp(text, "MAIN") == 0) icon = item;
    }
    // Pixels are read here, before OK ends the dialog and its windows go.
    if (icon != 0) {
      iconTip = platform::PixelAt(icon, 12, 15);  // the wand's red tip
      iconBar = platform::PixelAt(icon, 4, 20);   // the first bar of the code
    }
    PostMessage(platform::DialogItem(dialog, IDOK), platform::BM_CLICK, 0, 0);
  });
  EXPECT_EQ(RunAbout(), 1);
  for (const char* expected : {"About Orvik Custom Control", "Version 1.1", "OK"})
    EXPECT_NE(std::find(texts.begin(), texts.end(), expected), texts.end()) << expected;
  // Must come before the colour checks: iconBar starts as 0, which is also black, and would match
  // without having been read.
  ASSERT_NE(icon, 0);
  EXPECT_EQ(iconTip, RGB(255, 0, 0));
  EXPECT_EQ(iconBar, RGB(0, 0, 0));
}

}  // namespace
