// The watch's hooks: a command's words, and real programs run for a port's
// events on the real event loop: their environment, their output in the
// log, their time limit, one at a time per port, nothing of the watch
// leaked into them, and their ends noticed without the loop waiting.
#include "cli/watch/HookRunner.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cli/watch/CommandWords.h"
#include "platform/loop/EventLoop.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/ResultAssertions.h"

namespace cli {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;
using platform::kMillisecond;
using platform::kSecond;

struct WordsCase {
  const char* command;
  std::vector<std::string> words;  // empty: refused
  const char* refusal = "";
};

class CommandWordsTest : public ::testing::TestWithParam<WordsCase> {};

TEST_P(CommandWordsTest, SplitsAsAShellButRefusesWhatOnlyAShellWouldDo) {
  const WordsCase& c = GetParam();
  const Result<std::vector<std::string>> words = CommandWords(c.command);
  if (c.words.empty()) {
    EXPECT_TRUE(FailedWith(words, c.refusal)) << c.command;
  } else {
    ASSERT_TRUE(Succeeded(words)) << c.command;
    EXPECT_THAT(*words, ElementsAreArray(c.words)) << c.command;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CommandWordsTest,
    ::testing::Values(
        WordsCase{"notify", {"notify"}},
        WordsCase{"  mail\t-s 'orvik: a download'  ops@example.org ", {"mail", "-s", "orvik: a download", "ops@example.org"}},
        WordsCase{R"(sh -c "curl -fsS -d @- 'http://127.0.0.1/x?a=1&b=2' | tee -a /tmp/x")",
                  {"sh", "-c", "curl -fsS -d @- 'http://127.0.0.1/x?a=1&b=2' | tee -a /tmp/x"}},
        WordsCase{R"(sh -c 'echo "$ORVIK_DEVICE" >> log')", {"sh", "-c", R"(echo "$ORVIK_DEVICE" >> log)"}},
        WordsCase{R"(a\ b "c\"d\\" 'e\f' '' x""y "\$1")", {"a b", "c\"d\\", "e\\f", "", "xy", "$1"}},
        WordsCase{"one\\\ntwo", {"onetwo"}},
        WordsCase{"notify > /tmp/log", {}, "only to a shell"},
        WordsCase{"notify | mail", {}, "only to a shell"},
        WordsCase{"notify; rm x", {}, "only to a shell"},
        WordsCase{"echo $HOME", {}, "only to a shell"},
        WordsCase{"echo `id`", {}, "only to a shell"},
        WordsCase{R"(echo "$HOME")", {}, "expanded by a shell"},
        WordsCase{"echo 'open", {}, "' is not closed"},
        WordsCase{"echo \"open", {}, "\" is not closed"},
        WordsCase{"echo \\", {}, "lone \\"},
        WordsCase{"   ", {}, "empty"},
        WordsCase{"'' -x", {}, "names no program"}));

// The log written into a file of the test.
class HookRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::EventLoop::Current().UseRealClock();
    fd_ = open(dir.File("log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd_, 0);
  }
  void TearDown() override {
    close(fd_);
    // Every hook was reaped: no child of the test is left, not even a zombie.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  }

  std::string Log() const { return clitest::ReadFile(dir.File("log")); }
  static std::vector<std::string> Sh(const std::string& script) { return {"sh", "-c", script}; }
  static DownloadFacts Facts(const std::string& device, std::int64_t download) {
    DownloadFacts f;
    f.device = device;
    f.readerId = 300;
    f.download = download;
    f.result = "stored";
    f.recordsNew = 12;
    f.recordsHeld = 3;
    f.store = "postgresql://orvik:***@db.example.org/records";
    return f;
  }
  // Runs the loop until the runner is idle; false when the time ran out.
  static bool RunUntilIdle(const HookRunner& hooks, int timeoutMs) {
    return platform::EventLoop::Current().RunUntil([&] { return hooks.Idle(); },
                                                   static_cast<platform::Micros>(timeoutMs) * kMillisecond);
  }

  clitest::TempDir dir;
  int fd_ = -1;
  WatchLog FileLog() const { return WatchLog(true, fd_); }
};

TEST_F(HookRunnerTest, TheFactsAreInTheEnvironmentAndTheOutputInTheLog) {
  // An ORVIK_ variable of the watch's own never reaches a hook.
  setenv("ORVIK_CAUSE", "stale", 1);
  const WatchLog file = FileLog();
  HookRunner hooks("--on-download",
                   Sh("echo \"$ORVIK_DEVICE|$ORVIK_READER_ID|$ORVIK_DOWNLOAD_ID|$ORVIK_RESULT|$ORVIK_RECORDS_NEW|"
                      "$ORVIK_RECORDS_HELD|$ORVIK_STORE|${ORVIK_CAUSE-unset}\"; echo to-stderr >&2; "
                      "printf 'no line end\\033'"),
                   10 * kSecond, file);
  hooks.Run(Facts("/dev/serial/by-path/cradle-1", 42));
  ASSERT_TRUE(RunUntilIdle(hooks, 5000));
  unsetenv("ORVIK_CAUSE");
  const std::string log = Log();
  EXPECT_THAT(log, HasSubstr("<6>orvik watch: /dev/serial/by-path/cradle-1: --on-download: "
                             "/dev/serial/by-path/cradle-1|300|42|stored|12|3|postgresql://orvik:***@db.example.org/"
                             "records|unset\n"));
  EXPECT_THAT(log, HasSubstr("--on-download: to-stderr\n"));
  // The last line without its LF, its control character made harmless.
  EXPECT_THAT(log, HasSubstr("--on-download: no line end\\x1B\n"));
  EXPECT_THAT(log, HasSubstr("--on-download for download 42 done in"));
}

// The database's password is the watch's alone: a hook gets the store's
// name with it masked, and the paths libpq finds a password in.
TEST_F(HookRunnerTest, TheDatabasePasswordOfTheWatchNeverReachesAHook) {
  setenv("PGPASSWORD", "pg-secret-of-the-watch", 1);
  setenv("PGPASSFILE", "/etc/orvik/pgpass", 1);
  setenv("PGHOST", "db.example.org", 1);
  const WatchLog file = FileLog();
  HookRunner hooks("--on-download",
                   Sh("echo \"[${PGPASSWORD-unset}] [$PGPASSFILE] [$PGHOST] [$ORVIK_STORE]\"; env | grep -c secret"),
                   10 * kSecond, file);
  hooks.Run(Facts("a", 1));
  const bool idle = RunUntilIdle(hooks, 5000);
  for (const char* name : {"PGPASSWORD", "PGPASSFILE", "PGHOST"}) unsetenv(name);
  ASSERT_TRUE(idle);
  const std::string log = Log();
  EXPECT_THAT(log, HasSubstr("--on-download: [unset] [/etc/orvik/pgpass] [db.example.org] "
                             "[postgresql://orvik:***@db.example.org/records]\n"));
  EXPECT_THAT(log, HasSubstr("--on-download: 0\n"));
  EXPECT_THAT(log, Not(HasSubstr("pg-secret-of-the-watch")));
}

TEST_F(HookRunnerTest, AnAttentionHookIsToldTheCauseAndTheFailures) {
  const WatchLog file = FileLog();
  HookRunner hooks("--on-attention", Sh("echo \"[$ORVIK_RESULT] [$ORVIK_CAUSE] [$ORVIK_FAILURES] [$ORVIK_DOWNLOAD_ID]\""),
                   10 * kSecond, file);
  DownloadFacts f;
  f.device = "/dev/ttyUSB0";
  f.result = "needs attention";
  f.cause = "ComError 254: the reader's replies could not be read";
  f.failuresInARow = 3;
  hooks.Run(f);
  ASSERT_TRUE(RunUntilIdle(hooks, 5000));
  EXPECT_THAT(Log(), HasSubstr("[needs attention] [ComError 254: the reader's replies could not be read] [3] []"));
}

TEST_F(HookRunnerTest, NoDescriptorOfTheWatchReachesTheHookAndItsInputIsEmpty) {
  // A descriptor the watch opened without O_CLOEXEC, as a library may.
  const int open = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(open, 3);
  const WatchLog file = FileLog();
  // The shell's descriptors are listed by a command of its own with no
  // pipe or substitution around it: one would hold a pipe's descriptors in
  // the shell itself while the listing runs.
  HookRunner hooks("--on-download",
                   Sh("ls /proc/$$/fd; echo listed; readlink /proc/$$/fd/0; test -e /proc/$$/fd/" +
                      std::to_string(open) + " && echo leaked || echo closed"),
                   10 * kSecond, file);
  hooks.Run(Facts("a", 1));
  ASSERT_TRUE(RunUntilIdle(hooks, 5000));
  close(open);
  std::vector<std::string> output;
  for (const std::string& line : clitest::Lines(Log())) {
    const std::size_t at = line.find("--on-download: ");
    if (at != std::string::npos) output.push_back(line.substr(at + 15));
  }
  EXPECT_THAT(output, ElementsAreArray({"0", "1", "2", "listed", "/dev/null", "closed"}));
}

struct LimitCase {
  const char* script;
  const char* endedWith;
  int atLeastMs;
};

class HookLimitTest : public HookRunnerTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(HookLimitTest, AHookThatOutrunsItsLimitIsStoppedAndTheLoopNeverWaitsForIt) {
  const WatchLog file = FileLog();
  HookRunner hooks("--on-download", Sh(GetParam().script), 1 * kSecond, file);
  platform::EventLoop& loop = platform::EventLoop::Current();
  const platform::Micros start = loop.Now();
  hooks.Run(Facts("a", 7));
  // The loop goes on meanwhile: a task of its own runs every 100 ms.
  int ticks = 0;
  platform::EventLoop::TaskId next = 0;
  std::function<void()> tick = [&] {
    ++ticks;
    next = loop.ScheduleAfter(100 * kMillisecond, tick);
  };
  next = loop.ScheduleAfter(100 * kMillisecond, tick);
  EXPECT_LT(loop.Now() - start, 500 * kMillisecond);
  const bool idle = RunUntilIdle(hooks, 10000);
  loop.Cancel(next);
  ASSERT_TRUE(idle);
  const platform::Micros took = loop.Now() - start;
  EXPECT_GE(took, GetParam().atLeastMs * kMillisecond);
  EXPECT_LT(took, (GetParam().atLeastMs + 2000) * kMillisecond);
  EXPECT_GE(ticks, GetParam().atLeastMs / 200);
  EXPECT_THAT(Log(), HasSubstr(std::string("for download 7 ran out of its 1.0 s and was stopped with ") +
                               GetParam().endedWith + "; the download is not affected"));
  // The whole process group went: a child of the hook's own as well.
  EXPECT_THAT(Log(), Not(HasSubstr("survived")));
}

INSTANTIATE_TEST_SUITE_P(
    Hooks, HookLimitTest,
    ::testing::Values(LimitCase{"sleep 30; echo survived", "SIGTERM", 1000},
                      LimitCase{"trap '' TERM; (sleep 30; echo survived) & sleep 30", "SIGKILL", 6000}));

TEST_F(HookRunnerTest, OneHookAtATimeForAPortTheNextWaitingItsTurn) {
  const WatchLog file = FileLog();
  HookRunner hooks("--on-download", Sh("echo begin $ORVIK_DOWNLOAD_ID; sleep 0.3; echo end $ORVIK_DOWNLOAD_ID"),
                   10 * kSecond, file);
  hooks.Run(Facts("a", 1));
  hooks.Run(Facts("a", 2));
  hooks.Run(Facts("b", 3));
  for (std::size_t i = 0; i <= HookRunner::kMostWaiting; ++i) hooks.Run(Facts("b", 100 + static_cast<int>(i)));
  EXPECT_FALSE(hooks.Idle());
  // Ten hooks one after the other on a busy machine: the bound is generous,
  // the order is what is checked.
  ASSERT_TRUE(RunUntilIdle(hooks, 30000));
  // b's queue was full: the last one is dropped, and said so.
  EXPECT_THAT(Log(), HasSubstr("b: --on-download not run for this stored event: 8 are already waiting"));
  // a's second waits for its first; b's first runs beside a's: it started
  // at once, before a's first was done.
  const std::string log = Log();
  ASSERT_NE(log.find("b: --on-download started for download 3"), std::string::npos);
  EXPECT_LT(log.find("b: --on-download started for download 3"), log.find("a: --on-download for download 1 done"));
  std::vector<std::string> order;
  for (const std::string& line : clitest::Lines(log)) {
    const std::size_t at = line.find("--on-download: ");
    if (at != std::string::npos) order.push_back(line.substr(line.find(": ") + 2, 1) + " " + line.substr(at + 15));
  }
  const auto pos = [&](const std::string& s) { return std::find(order.begin(), order.end(), s) - order.begin(); };
  EXPECT_LT(pos("a begin 1"), pos("a end 1"));
  EXPECT_LT(pos("a end 1"), pos("a begin 2"));
  EXPECT_LT(pos("a begin 2"), static_cast<long>(order.size()));
  // Each of b's waiting ones came, in order, but for the one dropped.
  EXPECT_LT(pos("b end 3"), pos("b begin 100"));
  EXPECT_LT(pos("b end 106"), pos("b begin 107"));
  EXPECT_LT(pos("b begin 107"), static_cast<long>(order.size()));
  EXPECT_EQ(pos("b begin 108"), static_cast<long>(order.size()));
}

TEST_F(HookRunnerTest, AStoppingWatchLetsTheRunningHookEndAndDropsTheWaiting) {
  const WatchLog file = FileLog();
  HookRunner hooks("--on-download", Sh("sleep 0.3; echo end $ORVIK_DOWNLOAD_ID"), 10 * kSecond, file);
  hooks.Run(Facts("a", 1));
  hooks.Run(Facts("a", 2));
  hooks.Stop();
  hooks.Run(Facts("a", 3));
  ASSERT_TRUE(RunUntilIdle(hooks, 5000));
  const std::string log = Log();
  EXPECT_THAT(log, HasSubstr("--on-download: end 1\n"));
  EXPECT_THAT(log, HasSubstr("--on-download not run for the stored download 2: the watch is stopping"));
  EXPECT_THAT(log, HasSubstr("--on-download not run for this stored event: the watch is stopping"));
  EXPECT_THAT(log, Not(HasSubstr("end 2")));
  EXPECT_THAT(log, Not(HasSubstr("end 3")));
}

struct FailureCase {
  std::vector<std::string> argv;
  const char* logged;
};

class HookFailureTest : public HookRunnerTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(HookFailureTest, AFailingHookIsLoggedAndTheNextOneStillRuns) {
  const WatchLog file = FileLog();
  HookRunner hooks("--on-download", GetParam().argv, 10 * kSecond, file);
  hooks.Run(Facts("a", 1));
  hooks.Run(Facts("a", 2));
  ASSERT_TRUE(RunUntilIdle(hooks, 5000));
  const std::string log = Log();
  EXPECT_THAT(log, HasSubstr(GetParam().logged));
  // Said for both: a failed hook does not block the port's next one.
  const std::string second = std::string(GetParam().logged).find("cannot run") == 0 ? "cannot run" : "download 2";
  EXPECT_THAT(log.substr(log.find(GetParam().logged) + 1), HasSubstr(second));
}

INSTANTIATE_TEST_SUITE_P(
    Hooks, HookFailureTest,
    ::testing::Values(FailureCase{{"sh", "-c", "exit 3"}, "failed with exit status 3 after"},
                      FailureCase{{"sh", "-c", "kill -SEGV $$"}, "was ended by signal 11"},
                      FailureCase{{"orvik-no-such-hook-program"}, "cannot run --on-download orvik-no-such-hook-program: "
                                                                  "No such file or directory"},
                      FailureCase{{"/"}, "cannot run --on-download /: Permission denied"}));

}  // namespace
}  // namespace cli
