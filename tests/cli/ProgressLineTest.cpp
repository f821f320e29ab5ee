// The progress line: which texts the control drew are its percentage, how
// the line is laid out, and what reaches the terminal.
#include "cli/terminal/ProgressLine.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using cli::ProgressLine;

TEST(ProgressLineParse, OnlyThePercentageTextCounts) {
  struct Case {
    const char* text;
    int percent;  // -1: not a percentage
  } const cases[] = {
      {"0%", 0},   {"2%", 2},       {"100%", 100},
      {"101%", -1},  // the control never draws more than 100
      {"%", -1},   {"", -1},        {"Idle", -1},
      {"50", -1},  {"5 0%", -1},    {"1000%", -1},
      {"-1%", -1}, {"Load 50%", -1},  // a program file may be called anything
  };
  for (const Case& c : cases) {
    const auto p = ProgressLine::ParsePercent(c.text);
    if (c.percent < 0)
      EXPECT_FALSE(p.has_value()) << c.text;
    else
      EXPECT_EQ(p.value_or(-1), c.percent) << c.text;
  }
}

TEST(ProgressLineRender, BarFollowsThePercentageAndFitsTheWidth) {
  EXPECT_EQ(ProgressLine::Render("Idle", 0, 80), "Idle                [--------------------]   0%");
  EXPECT_EQ(ProgressLine::Render("Request records", 52, 80), "Request records     [##########----------]  52%");
  EXPECT_EQ(ProgressLine::Render("", 100, 80), "                    [####################] 100%");
  // A long status is cut so the line never wraps.
  const std::string longStatus = "Load " + std::string(200, 'x');
  for (int width : {80, 40, 31}) EXPECT_LT(ProgressLine::Render(longStatus, 73, width).size(), std::size_t(width));
  // Too narrow for any status: the bar alone.
  EXPECT_EQ(ProgressLine::Render("Send time", 94, 30), "[##################--]  94%");
  // The records so far and the time left go after the bar, before the
  // status: the status is cut first, and the words go only where they fit
  // whole.
  const std::string detail = "112 records, 1 min 05 s left";
  EXPECT_EQ(ProgressLine::Render("Request records", 52, 100, detail),
            "Request records     [##########----------]  52%  " + detail);
  EXPECT_EQ(ProgressLine::Render("Request records", 52, 70, detail),
            "Request re  [##########----------]  52%  " + detail);
  EXPECT_EQ(ProgressLine::Render("Request records", 52, 58, detail), "[##########----------]  52%  " + detail);
  EXPECT_EQ(ProgressLine::Render("Request records", 52, 40, detail), "Request re  [##########----------]  52%");
}

// The terminal's side, through a pipe standing in for it.
class ProgressLineOutput : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(pipe2(fds_, O_NONBLOCK), 0); }
  void TearDown() override {
    close(fds_[0]);
    close(fds_[1]);
  }
  std::string Drain() {
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds_[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    return text;
  }
  int fds_[2] = {-1, -1};
};

TEST_F(ProgressLineOutput, RedrawsInPlaceOnlyWhenSomethingChanged) {
  ProgressLine line(fds_[1], true);
  line.Redraw();
  EXPECT_EQ(Drain(), "") << "nothing before the control has drawn";
  line.OnControlText("Unlock reader");
  line.OnControlText("2%");
  line.OnControlText("2%");  // the control draws its percentage twice above 0 %
  const std::string out = Drain();
  EXPECT_EQ(out, "\r\x1b[KUnlock reader       [--------------------]   0%"
                 "\r\x1b[KUnlock reader       [--------------------]   2%");
  line.Clear();
  EXPECT_EQ(Drain(), "\r\x1b[K");
  line.Clear();
  EXPECT_EQ(Drain(), "") << "already clear";
  line.Redraw();
  EXPECT_NE(Drain().find("2%"), std::string::npos) << "drawn again after a clear";
}

TEST_F(ProgressLineOutput, DisabledWritesNothingButStillFollows) {
  ProgressLine line(fds_[1], false);
  line.OnControlText("Request time");
  line.OnControlText("4%");
  line.Redraw();
  line.Clear();
  EXPECT_EQ(Drain(), "");
  EXPECT_EQ(line.Status(), "Request time");
  EXPECT_EQ(line.Percent(), 4);
}

TEST_F(ProgressLineOutput, AnEmptyStatusLineIsAStatusToo) {
  // With vShowStatus off the control draws an empty status line.
  ProgressLine line(fds_[1], false);
  line.OnControlText("Unlock reader");
  line.OnControlText("");
  EXPECT_EQ(line.Status(), "");
}

}  // namespace
