// The orvik program with --window on a real X server (Xvfb, started here),
// driven as a person would: windows found by title, real clicks and keys
// through XTEST. Without a display --window is bad usage; an error box
// waits for its OK and the exchange then goes on to its error end; the
// About box closes with its OK button, and F1 on the design-time form
// shows the control's help; a live download shows its window and
// writes the same rows as one without it, and finishes when the display
// goes away; closing the window stops it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProgram.h"
#include "tests/support/PngImage.h"
#include "tests/support/XUser.h"
#include "tests/support/XvfbServer.h"

namespace {

using clitest::ChildProgram;
using clitest::RunOrvik;
using xtest::XUser;
using xtest::XvfbServer;

constexpr std::uint32_t kReturn = 0xff0d;
constexpr std::uint32_t kEscape = 0xff1b;
constexpr std::uint32_t kF1 = 0xffbe;

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::vector<std::string> Orvik(std::vector<std::string> args) {
  args.insert(args.begin(), clitest::OrvikPath());
  return args;
}

// DISPLAY as the children see it, put back afterwards.
class DisplayVariable {
 public:
  explicit DisplayVariable(const char* value) {
    if (const char* old = getenv("DISPLAY")) old_ = old, had_ = true;
    if (value != nullptr)
      setenv("DISPLAY", value, 1);
    else
      unsetenv("DISPLAY");
  }
  ~DisplayVariable() {
    if (had_)
      setenv("DISPLAY", old_.c_str(), 1);
    else
      unsetenv("DISPLAY");
  }

 private:
  std::string old_;
  bool had_ = false;
};

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!XvfbServer::Shared().Started()) GTEST_SKIP() << "no X server for this test: " << XvfbServer::Shared().Reason();
    display_ = std::make_unique<DisplayVariable>(XvfbServer::Shared().Display().c_str());
    user_ = std::make_unique<XUser>(XvfbServer::Shared().Display());
    ASSERT_TRUE(user_->Connected());
  }
  std::unique_ptr<DisplayVariable> display_;
  std::unique_ptr<XUser> user_;
};

TEST(WindowWithoutDisplayTest, WindowIsBadUsageWithOneLineAndNoRows) {
  struct Case {
    const char* display;  // nullptr: unset
    std::vector<std::string> args;
    const char* says;
  };
  const Case cases[] = {
      {nullptr, {"download", "--simulate", "--instant", "--window"}, "--window: no display: DISPLAY is not set"},
      {nullptr, {"init", "--simulate", "--instant", "--window", "--keep-open"}, "--window: no display"},
      {nullptr, {"about", "--window"}, "--window: no display"},
      // A display that nobody serves.
      {":4711", {"download", "--simulate", "--instant", "--window"}, "--window: cannot open the display :4711"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.display ? std::string(" on ") + c.display : std::string(" without DISPLAY")));
    DisplayVariable display(c.display);
    const clitest::RunResult r = RunOrvik(c.args, 20000);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");  // not even the CSV header
    EXPECT_EQ(clitest::Lines(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

TEST(WindowWithoutDisplayTest, AboutSnapshotNeedsNoDisplay) {
  DisplayVariable display(nullptr);
  clitest::TempDir dir;
  const std::string png = dir.File("about.png");
  const clitest::RunResult r = RunOrvik({"about", "--snapshot", png}, 20000);
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.status, 0) << r.err;
  const testpng::PngImage got = testpng::ReadPng(png);
  const testpng::PngImage want = testpng::ReadPng(std::string(ORVIK_SOURCE_DIR) + "/tests/control/about_dialog.png");
  ASSERT_FALSE(want.Empty());
  EXPECT_EQ(got.width, want.width);
  EXPECT_EQ(got.height, want.height);
  EXPECT_TRUE(got.rgb == want.rgb) << "the About box differs from tests/control/about_dialog.png";
  // A file that cannot be written is the program's failure.
  const clitest::RunResult bad = RunOrvik({"about", "--snapshot", dir.File("no/such/dir/about.png")}, 20000);
  EXPECT_EQ(bad.status, 1) << bad.err;
  EXPECT_NE(bad.err.find("cannot write " + dir.File("no/such/dir/about.png") + ": No such file or directory"),
            std::string::npos)
      << bad.err;
}

TEST(WindowWithoutDisplayTest, KeepOpenNeedsWindow) {
  const clitest::RunResult r = RunOrvik({"download", "--simulate", "--instant", "--keep-open"}, 20000);
  EXPECT_EQ(r.status, 2) << r.err;
}

TEST_F(WindowTest, AnErrorBoxWaitsForItsOkAndTheExchangeGoesOnToItsErrorEnd) {
  ChildProgram orvik(Orvik({"download", "--window", "--device", "/dev/null"}));
  ASSERT_TRUE(orvik.Started());
  const std::uint32_t box = user_->FindWindow("ERROR", 10000);
  ASSERT_NE(box, 0u) << "no error box";
  // The exchange waits for the box, as the control always did.
  Pause(500);
  EXPECT_TRUE(user_->Shows(box));
  user_->Key(box, kReturn);
  ASSERT_TRUE(orvik.Finish(10000));
  EXPECT_EQ(orvik.Status(), 68) << orvik.Err();
  EXPECT_NE(orvik.Err().find("ComError 68"), std::string::npos) << orvik.Err();
  EXPECT_FALSE(user_->Shows(box));
}

TEST_F(WindowTest, TheAboutBoxStaysOnEscapeAndClosesWithAClickOnOk) {
  ChildProgram orvik(Orvik({"about", "--window"}));
  ASSERT_TRUE(orvik.Started());
  const std::uint32_t about = user_->FindWindow("About Orvik Custom Control", 10000);
  ASSERT_NE(about, 0u);
  user_->Key(about, kEscape);
  Pause(300);
  EXPECT_TRUE(user_->Shows(about));
  // OK at (73, 101), 45 x 15 dialog units, a unit 2 pixels either way with
  // the 8 x 16 system font, under the 4-pixel frame and 20-pixel caption.
  user_->Click(about, 4 + 2 * (73 + 45 / 2), 4 + 20 + 2 * (101 + 15 / 2));
  ASSERT_TRUE(orvik.Finish(10000));
  EXPECT_EQ(orvik.Status(), 0) << orvik.Err();
}

TEST_F(WindowTest, F1OnTheDesignTimeFormShowsTheControlsHelp) {
  ChildProgram orvik(Orvik({"about", "--window", "--keep-open"}));
  ASSERT_TRUE(orvik.Started());
  const std::uint32_t about = user_->FindWindow("About Orvik Custom Control", 10000);
  ASSERT_NE(about, 0u);
  user_->Key(about, kReturn);  // OK has the focus
  ASSERT_TRUE(user_->WaitGone(about, 5000));
  const std::uint32_t form = user_->FindWindow("Orvik - design", 5000);
  ASSERT_NE(form, 0u) << "the form stays with --keep-open";
  user_->Key(form, kF1);
  Pause(300);
  user_->Close(form);
  ASSERT_TRUE(orvik.Finish(10000));
  EXPECT_EQ(orvik.Status(), 0) << orvik.Err();
  EXPECT_NE(orvik.Out().find(" - Contents"), std::string::npos) << orvik.Out();
}

TEST_F(WindowTest, KeepOpenLeavesTheWindowUntilItIsClosed) {
  clitest::TempDir dir;
  const std::string rows = dir.File("rows.csv");
  ChildProgram orvik(Orvik({"download", "--simulate", "--instant", "--window", "--keep-open", "--output", rows}));
  ASSERT_TRUE(orvik.Started());
  const std::uint32_t form = user_->FindWindow("Orvik download", 10000);
  ASSERT_NE(form, 0u);
  // Every row written and the bar full: the exchange is over. The control
  // sits at (10, 10) of the form, its bar from x = 8 to 192 of it; only
  // 100 % fills its last column like its first.
  auto barFull = [&] {
    const xtest::XImageRgb got = user_->Grab(form);
    if (got.width < 220) return false;
    auto at = [&](int x, int y) { return &got.rgb[(static_cast<std::size_t>(y) * got.width + x) * 3]; };
    return std::equal(at(10 + 8, 10 + 44), at(10 + 8, 10 + 44) + 3, at(10 + 191, 10 + 44));
  };
  ASSERT_TRUE(clitest::WaitFor(
      [&] { return clitest::Lines(clitest::ReadFile(rows)).size() == 9 && barFull(); }, 30000));
  Pause(500);
  EXPECT_TRUE(user_->Shows(form));
  // Under the control the form says how many records came: text in the
  // window text's colour where the form is otherwise plain.
  const xtest::XImageRgb shown = user_->Grab(form);
  ASSERT_GE(shown.height, 94);
  int textPixels = 0;
  for (int y = 76; y < 94; ++y)
    for (int x = 10; x < 210; ++x) {
      const std::uint8_t* p = &shown.rgb[(static_cast<std::size_t>(y) * shown.width + x) * 3];
      if (p[0] < 64 && p[1] < 64 && p[2] < 64) ++textPixels;
    }
  EXPECT_GT(textPixels, 20) << "no record count under the control";
  user_->Close(form);
  ASSERT_TRUE(orvik.Finish(10000));
  EXPECT_EQ(orvik.Status(), 0) << orvik.Err();
  EXPECT_NE(orvik.Err().find("close the window to quit"), std::string::npos) << orvik.Err();
}

// `orvik simulate` serving generated records; its terminal's path is its
// first line.
struct Simulator {
  explicit Simulator(std::vector<std::string> flags)
      : program(Orvik([&] {
          flags.insert(flags.begin(), "simulate");
          return flags;
        }())) {
    path = program.FirstLine(5000);
  }
  ~Simulator() { program.Signal(SIGTERM); }
  ChildProgram program;
  std::string path;
};

TEST_F(WindowTest, ALiveDownloadWithTheWindowWritesTheRowsOfOneWithout) {
  const std::vector<std::string> store{"--generate", "12", "--clock", "9601051430"};
  std::string withWindow;
  {
    Simulator reader(store);
    ASSERT_FALSE(reader.path.empty());
    ChildProgram orvik(Orvik({"download", "--device", reader.path, "--window"}));
    const std::uint32_t form = user_->FindWindow("Orvik download", 10000);
    EXPECT_NE(form, 0u) << "no window during the download";
    ASSERT_TRUE(orvik.Finish(60000));
    EXPECT_EQ(orvik.Status(), 0) << orvik.Err();
    withWindow = orvik.Out();
    EXPECT_FALSE(user_->Shows(form)) << "the window stays after the end";
  }
  std::vector<std::string> instant = store;
  instant.push_back("--instant");
  Simulator reader(instant);
  ASSERT_FALSE(reader.path.empty());
  const clitest::RunResult without = RunOrvik({"download", "--device", reader.path}, 60000);
  ASSERT_EQ(without.status, 0) << without.err;
  EXPECT_EQ(clitest::Lines(withWindow).size(), 14u);  // the header, the clock, 12 records
  EXPECT_EQ(withWindow, without.out);
}

TEST(WindowLostTest, ADisplayThatGoesAwayLeavesTheDownloadToFinish) {
  XvfbServer own;  // a server of its own, to stop in the middle
  if (!own.Started()) GTEST_SKIP() << "no X server for this test: " << own.Reason();
  DisplayVariable display(own.Display().c_str());
  clitest::TempDir dir;
  const std::string rows = dir.File("rows.csv");
  ChildProgram orvik(Orvik({"download", "--simulate", "--window", "--output", rows}));
  {
    XUser user(own.Display());
    ASSERT_NE(user.FindWindow("Orvik download", 10000), 0u);
  }
  // The clock and a record are on disk: the exchange has begun.
  ASSERT_TRUE(clitest::WaitFor([&] { return clitest::Lines(clitest::ReadFile(rows)).size() >= 3; }, 30000));
  own.Stop();
  ASSERT_TRUE(orvik.Finish(30000)) << orvik.Err();
  EXPECT_EQ(orvik.Status(), 0) << orvik.Err();
  EXPECT_NE(orvik.Err().find("the display went away"), std::string::npos) << orvik.Err();
  EXPECT_EQ(clitest::Lines(clitest::ReadFile(rows)).size(), 9u);  // the header, the clock, 7 records
}

TEST_F(WindowTest, ClosingTheWindowStopsTheExchangeAsCtrlCDoes) {
  clitest::TempDir dir;
  const std::string rows = dir.File("rows.csv");
  Simulator reader({"--generate", "40", "--clock", "9601051430"});
  ASSERT_FALSE(reader.path.empty());
  ChildProgram orvik(Orvik({"download", "--device", reader.path, "--window", "--output", rows}));
  const std::uint32_t form = user_->FindWindow("Orvik download", 10000);
  ASSERT_NE(form, 0u);
  // The clock and two records are on disk: the exchange has begun.
  ASSERT_TRUE(clitest::WaitFor([&] { return clitest::Lines(clitest::ReadFile(rows)).size() >= 4; }, 30000));
  user_->Close(form);
  ASSERT_TRUE(orvik.Finish(20000)) << orvik.Err();
  EXPECT_EQ(orvik.Status(), 130) << orvik.Err();
  EXPECT_NE(orvik.Err().find("the window was closed"), std::string::npos) << orvik.Err();
  EXPECT_LT(clitest::Lines(clitest::ReadFile(rows)).size(), 42u) << "stopped before the end";
}

// A record longer than the control's texts warn about raises the same box
// once a character. On the screen the first waits for its OK; the rest of
// the run goes by unshown (the terminal counts it), so the download keeps
// the pace it has without the window instead of waiting for thousands of
// answers.
TEST_F(WindowTest, ALongRecordsRunOfBoxesWaitsForOneOkAndTheDownloadKeepsItsPace) {
  clitest::TempDir dir;
  const std::string records = dir.File("long.txt");
  {
    std::ofstream file(records);
    file << "1996-01-05 09:30:00," << std::string(2990, 'A') << "\n";
  }
  auto download = [&](const std::string& rows, bool window) {
    std::vector<std::string> args{"download", "--simulate", "--instant", "--fast", "--records", records,
                                  "--output", rows};
    if (window) args.push_back("--window");
    return Orvik(args);
  };
  using Clock = std::chrono::steady_clock;
  auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };

  const Clock::time_point plainStart = Clock::now();
  ChildProgram plain(download(dir.File("plain.csv"), false));
  ASSERT_TRUE(plain.Finish(60000));
  const double plainSeconds = seconds(Clock::now() - plainStart);
  ASSERT_EQ(plain.Status(), 0) << plain.Err();

  const Clock::time_point start = Clock::now();
  ChildProgram orvik(download(dir.File("window.csv"), true));
  ASSERT_TRUE(orvik.Started());
  const std::uint32_t box = user_->FindWindow("", 20000);  // the control's warning has no caption
  ASSERT_NE(box, 0u) << "no warning box";
  user_->Key(box, kReturn);
  ASSERT_TRUE(orvik.Finish(static_cast<int>(3000 * plainSeconds) + 20000))
      << "the download waits for box after box";
  const double windowSeconds = seconds(Clock::now() - start);
  EXPECT_EQ(orvik.Status(), 0) << orvik.Err();
  EXPECT_LT(windowSeconds, 3 * plainSeconds) << "with the window " << windowSeconds << " s, without it "
                                             << plainSeconds << " s";
  EXPECT_EQ(clitest::ReadFile(dir.File("window.csv")), clitest::ReadFile(dir.File("plain.csv")));
  EXPECT_NE(orvik.Err().find("STRLEN ERROR i > 3000 ("), std::string::npos) << "the repeats are counted";
  EXPECT_FALSE(user_->Shows(box));
}

}  // namespace
