// What reaches a terminal: a record's control characters shown escaped
// (never a command to the terminal), the exact bytes everywhere else; and
// a run of identical warning lines folded into one line with a count.
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/RecordWriter.h"
#include "cli/terminal/RepeatedLines.h"
#include "cli/terminal/TerminalText.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/ResultAssertions.h"

namespace {

TEST(EscapeForTerminal, ControlCharactersAreShownNotObeyed) {
  struct Case {
    const char* line;
    const char* shown;
  } const cases[] = {
      {"1,d,t,4006381333931\r\n", "1,d,t,4006381333931\r\n"},  // the line end stays a line end
      {"{\"record\":\"x\"}\n", "{\"record\":\"x\"}\n"},
      {"1,d,t,\x1b]0;owned\x07\r\n", "1,d,t,\\x1B]0;owned\\x07\r\n"},  // would retitle the window
      {"1,d,t,\x1b[2J\r\n", "1,d,t,\\x1B[2J\r\n"},  // would clear the screen
      {"1,d,t,\"a\rb\nc\"\r\n", "1,d,t,\"a\\rb\\nc\"\r\n"},  // breaks inside a quoted field
      {"1,d,t,tab\there\x7f\r\n", "1,d,t,tab\\there\\x7F\r\n"},
      {"1,d,t,back\\slash ~\r\n", "1,d,t,back\\slash ~\r\n"},  // printable characters are left alone
      {"no line end\x1b", "no line end\\x1B"},
      {"\r\n\r\n", "\\r\\n\r\n"},  // only the last line end is the row's
  };
  for (const Case& c : cases) EXPECT_EQ(cli::EscapeForTerminal(c.line), c.shown) << c.line;
}

// Standard output on a pseudo-terminal, then on a pipe: the same row.
class StandardOutputOn {
 public:
  explicit StandardOutputOn(int fd) : saved_(dup(STDOUT_FILENO)) { dup2(fd, STDOUT_FILENO); }
  ~StandardOutputOn() {
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }

 private:
  int saved_;
};

std::string ReadAvailable(int fd) {
  std::string text;
  char buf[512];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  return text;
}

TEST(RecordWriterOutput, ATerminalSeesEscapesAPipeTheExactBytes) {
  const store::RecordRow row{1, "2025-06-02", "08:30:00", "\x1b]0;owned\x07" "ABC"};
  // The terminal's own line discipline would turn LF into CR LF: raw.
  PseudoTerminal pty(O_NONBLOCK);
  ASSERT_FALSE(pty.Path().empty());
  const int master = pty.Master();
  const int terminal = pty.OpenTerminal();
  ASSERT_GE(terminal, 0);
  termios raw{};
  ASSERT_EQ(tcgetattr(terminal, &raw), 0);
  cfmakeraw(&raw);
  ASSERT_EQ(tcsetattr(terminal, TCSANOW, &raw), 0);
  {
    StandardOutputOn on(terminal);
    Result<std::unique_ptr<store::RecordWriter>> opened =
        store::RecordWriter::ToStandardOutput(store::RecordFormat::Csv, &cli::EscapeForTerminal);
    ASSERT_TRUE(Succeeded(opened));
    store::RecordWriter* w = opened->get();
    EXPECT_TRUE(w->IsTerminal());
    ASSERT_TRUE(Succeeded(w->Write(row)));
  }
  usleep(50 * 1000);
  EXPECT_EQ(ReadAvailable(master), store::CsvHeader() + "1,2025-06-02,08:30:00,\\x1B]0;owned\\x07ABC\r\n");
  close(terminal);

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  {
    StandardOutputOn on(fds[1]);
    Result<std::unique_ptr<store::RecordWriter>> opened =
        store::RecordWriter::ToStandardOutput(store::RecordFormat::Csv, &cli::EscapeForTerminal);
    ASSERT_TRUE(Succeeded(opened));
    store::RecordWriter* w = opened->get();
    EXPECT_FALSE(w->IsTerminal());
    ASSERT_TRUE(Succeeded(w->Write(row)));
  }
  close(fds[1]);
  EXPECT_EQ(ReadAvailable(fds[0]), store::CsvHeader() + store::CsvLine(row));
  close(fds[0]);
}

TEST(RepeatedLines, ARunOfIdenticalLinesIsOneLineAndACount) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;  // Show each, then Flush
    std::vector<std::string> shown;
  } const cases[] = {
      {"a long record's warnings",
       std::vector<std::string>(1008, "STRLEN ERROR i > 3000"),
       {"STRLEN ERROR i > 3000", "STRLEN ERROR i > 3000 (1007 more times)"}},
      {"one repeat", {"A", "A"}, {"A", "A (1 more time)"}},
      {"different lines are all shown", {"A", "B", "A"}, {"A", "B", "A"}},
      {"a run ends at another line", {"A", "A", "A", "B", "B"}, {"A", "A (2 more times)", "B", "B (1 more time)"}},
      {"nothing", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> shown;
    cli::RepeatedLines lines([&](const std::string& line) { shown.push_back(line); });
    for (const std::string& l : c.lines) lines.Show(l);
    lines.Flush();
    EXPECT_EQ(shown, c.shown);
  }
  // After a flush the same line starts a new run.
  std::vector<std::string> shown;
  cli::RepeatedLines lines([&](const std::string& line) { shown.push_back(line); });
  EXPECT_TRUE(lines.Show("A"));
  EXPECT_FALSE(lines.Show("A"));
  lines.Flush();
  EXPECT_TRUE(lines.Show("A"));
  lines.Flush();
  EXPECT_EQ(shown, (std::vector<std::string>{"A", "A (1 more time)", "A"}));
}

}  // namespace
