// `orvik watch --on-download` end to end, in real time, on a pseudo-terminal
// cradle served by this test: the hook's environment tells the committed
// download, its output reaches the log, its failure changes nothing, and a
// stopping watch waits for it.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "platform/loop/EventLoop.h"
#include "sim/Fault.h"
#include "tests/cli/WatchRig.h"

namespace clitest {
namespace {

using ::testing::HasSubstr;

class WatchHookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ResetPlatform();
    platform::EventLoop::Current().UseRealClock();
  }
  void TearDown() override {
    cradle.reset();
    platform::ResetPlatform();
  }
  std::string Status() const { return dir.File("status.json"); }
  int Downloads() const {
    const nlohmann::json p = PortStatus(Status(), cradle->link);
    return p.is_object() ? p.value("downloads", 0) : -1;
  }
  // NAME=value lines of a file, by name.
  static std::map<std::string, std::string> Variables(const std::string& file) {
    std::map<std::string, std::string> vars;
    for (const std::string& line : Lines(ReadFile(file))) {
      const std::size_t eq = line.find('=');
      if (eq != std::string::npos) vars[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return vars;
  }

  TempDir dir;
  std::unique_ptr<Cradle> cradle;
};

TEST_F(WatchHookTest, TheHookIsToldTheCommittedDownloadAndItsFailureChangesNothing) {
  sim::ReaderSettings reader;
  reader.id = 300;
  reader.acceptAnyId = true;
  cradle = std::make_unique<Cradle>(dir, "dock1", "H1", 3, reader);
  const std::string db = dir.File("records.db");
  const std::string facts = dir.File("facts.env");
  auto watch = StartWatch(dir, {cradle->link},
                          {"--db", db, "--on-download",
                           "sh -c 'env | grep ^ORVIK_ > " + facts + "; echo hook says hi; exit 5'"});
  ASSERT_TRUE(watch->Started());
  ASSERT_TRUE(ServeUntil([&] { return Downloads() == 1 && !ReadFile(facts).empty(); }, 25000));
  // Left docked, the reader is only probed: no second download, no second hook.
  ServeUntil([] { return false; }, 4000);
  watch->Signal(SIGTERM);
  ServeUntil([&] { return watch->HasEnded(); }, 25000);
  ASSERT_TRUE(watch->Finish(5000));
  EXPECT_EQ(watch->Status(), 0) << watch->Err();

  const std::map<std::string, std::string> vars = Variables(facts);
  EXPECT_EQ(vars.at("ORVIK_DEVICE"), cradle->link);
  EXPECT_EQ(vars.at("ORVIK_READER_ID"), "300");
  EXPECT_EQ(vars.at("ORVIK_RESULT"), "stored");
  EXPECT_EQ(vars.at("ORVIK_RECORDS_NEW"), "3");
  EXPECT_EQ(vars.at("ORVIK_RECORDS_HELD"), "0");
  EXPECT_EQ(vars.at("ORVIK_STORE"), db);
  EXPECT_THAT(watch->Err(), HasSubstr(cradle->link + ": 3 records stored (0 already held), download " +
                                      vars.at("ORVIK_DOWNLOAD_ID")));
  EXPECT_THAT(watch->Err(), HasSubstr(cradle->link + ": --on-download: hook says hi"));
  EXPECT_THAT(watch->Err(), HasSubstr("--on-download for download " + vars.at("ORVIK_DOWNLOAD_ID") +
                                      " failed with exit status 5"));
  EXPECT_EQ(PortStatus(Status(), cradle->link)["last_download"].value("outcome", ""), "stored");
  EXPECT_EQ(Downloads(), 1);
  EXPECT_EQ(cradle->Heard("W 0800.42"), 1);
  std::size_t started = 0;
  for (std::size_t at = watch->Err().find("--on-download started"); at != std::string::npos;
       at = watch->Err().find("--on-download started", at + 1))
    ++started;
  EXPECT_EQ(started, 1u);
}

TEST_F(WatchHookTest, AStoppingWatchWaitsForTheHookRunning) {
  cradle = std::make_unique<Cradle>(dir, "dock1", "S1", 2);
  auto watch = StartWatch(dir, {cradle->link}, {"--on-download", "sh -c 'sleep 2; echo slow hook done'"});
  ASSERT_TRUE(watch->Started());
  // The hook starts as the download's end is recorded, before the status says so.
  ASSERT_TRUE(ServeUntil([&] { return Downloads() == 1; }, 25000));
  watch->Signal(SIGTERM);
  ServeUntil([&] { return watch->HasEnded(); }, 25000);
  ASSERT_TRUE(watch->Finish(5000));
  EXPECT_EQ(watch->Status(), 0) << watch->Err();
  const std::string& log = watch->Err();
  ASSERT_THAT(log, HasSubstr("--on-download: slow hook done"));
  EXPECT_LT(log.find("slow hook done"), log.find("orvik watch: stopped"));
}

// Whether the process runs: it is there and no zombie.
bool Alive(pid_t pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
}

// A second signal stops the watch at once: its running hook goes with it,
// the hook's own children too (its process group), and the hook is reaped
// by the watch, not left to whoever inherits it. This test inherits what
// the watch leaves (a subreaper), so a hook the watch did not reap is its.
TEST_F(WatchHookTest, ASecondSignalKillsTheRunningHookAndItsChildren) {
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  cradle = std::make_unique<Cradle>(dir, "dock1", "K1", 2);
  const std::string pids = dir.File("hook.pids");
  auto watch = StartWatch(dir, {cradle->link},
                          {"--on-download", "sh -c 'echo $$ > " + pids + "; sleep 60 & echo $! >> " + pids +
                                                "; wait'"});
  ASSERT_TRUE(watch->Started());
  ASSERT_TRUE(ServeUntil([&] { return Lines(ReadFile(pids)).size() == 2; }, 25000));
  const std::vector<std::string> lines = Lines(ReadFile(pids));
  const pid_t hook = std::stoi(lines[0]);
  const pid_t child = std::stoi(lines[1]);
  ASSERT_TRUE(Alive(hook) && Alive(child));

  watch->Signal(SIGTERM);
  ASSERT_TRUE(ServeUntil([&] { return ReadFile(Status()).find("\"stopping\": true") != std::string::npos; }, 10000));
  // The first stop waits for the hook, within its limit.
  ServeUntil([] { return false; }, 300);
  EXPECT_TRUE(Alive(hook));
  watch->Signal(SIGTERM);
  ASSERT_TRUE(watch->Finish(10000));
  EXPECT_EQ(watch->Status(), 128 + SIGTERM) << watch->Err();
  // SIGKILL is sent to the whole group before the watch ends; the child
  // ends a moment later.
  EXPECT_FALSE(Alive(hook));
  EXPECT_TRUE(ServeUntil([&] { return !Alive(child); }, 5000)) << "the hook's child survived the watch";
  EXPECT_EQ(waitpid(hook, nullptr, WNOHANG), -1) << "the watch left its hook unreaped";
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

// A reader that answers only noise: after its third failed download in a
// row the port needs attention, and the attention hook runs, once, told why.
TEST_F(WatchHookTest, APortThatNeedsAttentionRunsTheAttentionHookOnce) {
  cradle = std::make_unique<Cradle>(dir, "dock1", "G1", 3);
  const auto fault = sim::Fault::Parse("garbage,times=all");
  ASSERT_TRUE(fault) << fault.Error();
  cradle->reader.Faults().Add(*fault);
  const std::string told = dir.File("attention");
  auto watch = StartWatch(
      dir, {cradle->link},
      {"--fast", "--on-attention",
       "sh -c 'echo \"$ORVIK_RESULT|$ORVIK_FAILURES|$ORVIK_DEVICE|$ORVIK_CAUSE\" >> " + told + "'"});
  ASSERT_TRUE(watch->Started());
  ASSERT_TRUE(ServeUntil([&] { return !ReadFile(told).empty(); }, 90000));
  ServeUntil([] { return false; }, 1000);
  const nlohmann::json port = PortStatus(Status(), cradle->link);
  EXPECT_EQ(port.value("state", ""), "needs attention") << port;
  watch->Signal(SIGTERM);
  ServeUntil([&] { return watch->HasEnded(); }, 25000);
  ASSERT_TRUE(watch->Finish(5000));
  EXPECT_EQ(watch->Status(), 0) << watch->Err();
  const std::vector<std::string> lines = Lines(ReadFile(told));
  ASSERT_EQ(lines.size(), 1u) << watch->Err();
  EXPECT_THAT(lines[0], HasSubstr("needs attention|3|" + cradle->link + "|ComError "));
  // The reader was never reset.
  EXPECT_EQ(cradle->Heard("W 0800.42"), 0);
}

}  // namespace
}  // namespace clitest
