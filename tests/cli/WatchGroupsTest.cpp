// `orvik watch` past four cradles, in real time on pseudo-terminals served
// by this test: the cradles in groups of four, a process each, under one
// watch with one status file; a group's process that dies is started again
// without a record stored twice; a watch whose first group cannot start
// says so once and ends.
#include <signal.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/loop/EventLoop.h"
#include "sim/RecordStore.h"
#include "store/Database.h"
#include "tests/cli/WatchRigTest.h"
#include "tests/support/ResultAssertions.h"

namespace clitest {
namespace {

using ::testing::HasSubstr;

// The processes a process started, as the kernel lists them.
std::vector<pid_t> ChildrenOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::vector<pid_t> pids;
  for (pid_t p = 0; in >> p;) pids.push_back(p);
  return pids;
}

class WatchGroupsTest : public WatchRigTest {
 protected:
  Cradle& Add(const std::string& name, const std::string& prefix, int records, bool docked) {
    Cradle& c = WatchRigTest::Add(name, prefix, records);
    c.pty->SetDocked(docked);
    return c;
  }
  bool Stored(const Cradle& c) const { return Outcome(c) == "stored"; }
};

// 32 cradles under one watch, 16 of them with a reader docked (every other
// one, so that every group has readers and empty cradles): each reader is
// downloaded once and reset once however often it is probed afterwards,
// every record is stored once in the database and once in its port's row
// file, the empty cradles are probed and never downloaded, and the one
// status file holds all 32 ports.
TEST_F(WatchGroupsTest, ThirtyTwoCradlesSixteenDockedEachReaderDownloadedOnce) {
  constexpr int kRecords = 3;
  for (int i = 0; i < 32; ++i) {
    const std::string name = "dock" + std::to_string(i + 1);
    Add(name, "R" + std::to_string(i + 1), kRecords, i % 2 == 0);
  }
  const std::string db = dir.File("records.db");
  auto watch = StartWatch(dir, Links(), {"--db", db, "--fast"});
  ASSERT_TRUE(watch->Started());

  ASSERT_TRUE(ServeUntil(
      [&] {
        for (const auto& c : cradles)
          if (c->pty->Docked() && !Stored(*c)) return false;
        return true;
      },
      60000))
      << ReadFile(Status()) << watch->Err();
  // Every docked reader is probed again (3 s apart) but not downloaded again.
  ServeUntil([] { return false; }, 8000);

  const nlohmann::json status = StatusNow();
  ASSERT_TRUE(status.is_object());
  EXPECT_EQ(status.value("pid", 0L), static_cast<long>(watch->Pid()));
  ASSERT_EQ(status["ports"].size(), 32u);
  std::map<int, int> perGroup;
  for (std::size_t i = 0; i < 32; ++i) {
    const nlohmann::json& p = status["ports"][i];
    EXPECT_EQ(p.value("device", ""), cradles[i]->link);
    EXPECT_EQ(p.value("group", 0), static_cast<int>(i / 4) + 1);
    EXPECT_EQ(p.value("state", ""), cradles[i]->pty->Docked() ? "docked" : "empty") << p;
    ++perGroup[p.value("group", 0)];
  }
  EXPECT_EQ(perGroup.size(), 8u);
  EXPECT_EQ(ChildrenOf(watch->Pid()).size(), 8u);

  StopWatch(*watch);
  EXPECT_EQ(watch->Status(), 0) << watch->Err();

  std::vector<std::string> expected;
  for (std::size_t i = 0; i < cradles.size(); ++i) {
    const auto& c = cradles[i];
    EXPECT_EQ(Downloads(*c), c->pty->Docked() ? 1 : 0) << c->link;
    const std::vector<std::string> names = RecordNames("R" + std::to_string(i + 1), kRecords);
    if (c->pty->Docked()) {
      EXPECT_EQ(c->StoredRecords(), names) << c->link;
      EXPECT_EQ(c->Heard("W 0800.42"), 1) << c->link;
      EXPECT_EQ(c->Heard("R 0800.42"), 1) << c->link;
      EXPECT_TRUE(sim::RecordStore::ReadFrom(c->reader.Model()).Records().empty()) << c->link;
      expected.insert(expected.end(), names.begin(), names.end());
    } else {
      EXPECT_TRUE(c->StoredRecords().empty()) << c->link;
    }
  }
  std::vector<std::string> inStore = StoredInDatabase(db);
  std::sort(inStore.begin(), inStore.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(inStore, expected);

  const std::string& log = watch->Err();
  EXPECT_EQ(Count(log, "watching 32 ports in 8 groups"), 1u) << log;
  EXPECT_EQ(Count(log, "stopping on SIGTERM"), 1u) << log;
  EXPECT_EQ(Count(log, ": stopped\n"), 1u) << log;
  EXPECT_EQ(Count(log, "ComError"), 0u) << log;
}

// A group's process killed outright: its ports say so in the status file,
// it is started again after 5 s, a reader docked meanwhile is downloaded
// then, and the reader it had downloaded before keeps its records stored
// once. The other group never noticed.
TEST_F(WatchGroupsTest, AGroupWhoseProcessDiesIsStartedAgainWithoutARecordStoredTwice) {
  for (int i = 0; i < 4; ++i) Add("a" + std::to_string(i + 1), "A" + std::to_string(i + 1), 2, i == 0);
  Cradle& first = Add("b1", "B1", 3, true);
  Cradle& later = Add("b2", "B2", 2, false);
  const std::string db = dir.File("records.db");
  auto watch = StartWatch(dir, Links(), {"--db", db, "--fast"});
  ASSERT_TRUE(ServeUntil([&] { return Stored(first) && Stored(*cradles[0]); }, 30000)) << ReadFile(Status());

  std::vector<pid_t> groups = ChildrenOf(watch->Pid());
  ASSERT_EQ(groups.size(), 2u);
  // The group started second serves b1 and b2.
  std::sort(groups.begin(), groups.end());
  ASSERT_EQ(kill(groups[1], SIGKILL), 0);
  ASSERT_TRUE(ServeUntil([&] { return Port(first).value("state", "") == "unavailable"; }, 5000)) << Port(first);
  EXPECT_THAT(Port(first).value("problem", ""), HasSubstr("starting it again in 5 s"));
  later.pty->SetDocked(true);
  ASSERT_TRUE(ServeUntil([&] { return Stored(later); }, 30000)) << Port(later) << watch->Err();
  EXPECT_EQ(ChildrenOf(watch->Pid()).size(), 2u);
  StopWatch(*watch);
  EXPECT_EQ(watch->Status(), 0) << watch->Err();

  // The first group was never restarted: its reader was downloaded once.
  EXPECT_EQ(Downloads(*cradles[0]), 1);
  std::vector<std::string> inStore = StoredInDatabase(db);
  std::vector<std::string> expected = RecordNames("A1", 2);
  for (const auto& names : {RecordNames("B1", 3), RecordNames("B2", 2)})
    expected.insert(expected.end(), names.begin(), names.end());
  std::sort(inStore.begin(), inStore.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(inStore, expected);
  EXPECT_EQ(first.Heard("W 0800.42"), 1);
  EXPECT_EQ(later.Heard("W 0800.42"), 1);
  const std::string& log = watch->Err();
  EXPECT_EQ(Count(log, "group 2 (" + first.link + ", " + later.link + "): its process ended (signal 9)"), 1u)
      << log;
  EXPECT_EQ(Count(log, "group 2 (" + first.link + ", " + later.link + ") started again"), 1u) << log;
}

// A command line every group would refuse the same way: the first group's
// reason is told once, and the watch ends with its status before any other
// group is started.
TEST_F(WatchGroupsTest, AWatchWhoseFirstGroupCannotStartSaysSoOnceAndEnds) {
  std::vector<std::string> devices;
  for (int i = 0; i < 6; ++i) devices.push_back(dir.File("none" + std::to_string(i)));
  auto watch = StartWatch(dir, devices, {"--library", dir.File("missing.so")});
  ASSERT_TRUE(watch->Finish(20000));
  EXPECT_EQ(watch->Status(), 1);
  const std::string& log = watch->Err();
  EXPECT_EQ(Count(log, "cannot load the control library"), 1u) << log;
  EXPECT_THAT(log, HasSubstr("group 1 (" + devices[0]));
  EXPECT_THAT(log, HasSubstr("did not start (exit status 1)"));
  EXPECT_EQ(Count(log, "group 2"), 0u) << log;
}

}  // namespace
}  // namespace clitest
