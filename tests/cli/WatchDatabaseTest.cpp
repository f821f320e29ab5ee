// `orvik watch` with a real PostgreSQL server that the test freezes
// (SIGSTOP) and lets go on, in real time on pseudo-terminals: while the
// database does not answer, a reader docked in another cradle is still
// unlocked and read, and waits before its reset; SIGTERM ends the watch
// within 2 s whatever the database does; once the server answers again,
// every docked reader is downloaded once and every record stored once.
#include <signal.h>
#include <stdlib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "platform/loop/EventLoop.h"
#include "sim/RecordStore.h"
#include "store/Database.h"
#include "tests/cli/WatchRigTest.h"
#include "tests/support/PostgresServer.h"
#include "tests/support/ResultAssertions.h"

namespace clitest {
namespace {

using ::testing::HasSubstr;

// Whether the control library beside the program exports the reset hold
// (its name is in the library's table of exported names).
bool LibraryHoldsResets() {
  const std::string program = OrvikPath();
  const std::string library = ReadFile(program.substr(0, program.rfind('/')) + "/liborvik.so");
  return library.find(std::string("ORVIKSETRECORDSSAFE") + '\0') != std::string::npos;
}

class WatchDatabaseTest : public WatchRigTest {
 protected:
  void SetUp() override {
    if (!LibraryHoldsResets()) GTEST_SKIP() << "the control library cannot hold a reader's reset";
    WatchRigTest::SetUp();
    if (server.BinDir().empty()) GTEST_SKIP() << server.Error();
    ASSERT_TRUE(server.Running()) << server.Error();
    ASSERT_TRUE(Succeeded(server.CreateDatabase("scans")));
    setenv("PGPASSWORD", PostgresServer::kPassword, 1);  // the watch inherits it
  }
  void TearDown() override {
    server.Resume();
    WatchRigTest::TearDown();
  }
  // Every record of the database, by its text.
  std::vector<std::string> Stored() { return StoredInDatabase(server.Uri("scans")); }

  PostgresServer server;
};

TEST_F(WatchDatabaseTest, AFrozenDatabaseHoldsOnlyTheResetsOfTheReadersWaitingForIt) {
  Cradle& a = Add("dockA", "A1", 5);
  // B reaches its reset well within a statement's bound (one record, fast
  // timing): only the hold keeps it from being reset.
  Cradle& b = Add("dockB", "B1", 1);
  b.pty->SetDocked(false);
  auto watch = StartWatch(dir, {a.link, b.link}, {"--db", server.Uri("scans"), "--fast"});
  ASSERT_TRUE(watch->Started());
  ASSERT_TRUE(ServeUntil([&] { return Downloads(a) == 1 && a.Heard("G") >= 1; }, 30000)) << watch->Err();

  // The database stops answering once B's download is under way: B is
  // read on meanwhile, and its reset waits for the database.
  b.pty->SetDocked(true);
  ASSERT_TRUE(ServeUntil([&] { return b.Heard("R 0845.05") >= 1; }, 20000)) << watch->Err();
  server.Pause();
  ASSERT_TRUE(ServeUntil([&] { return b.Heard("R 0800.42") >= 1; }, 20000)) << watch->Err();
  // Longer than a statement may take: the connection is given up, and B's
  // download with it, its reader restarted as it was.
  ServeUntil([] { return false; }, 8000);
  EXPECT_EQ(b.Heard("W 0800.42"), 0) << "reset before its records were stored";

  server.Resume();
  ASSERT_TRUE(ServeUntil([&] { return b.Heard("W 0800.42") >= 1 && b.Heard("G") >= 1; }, 60000)) << watch->Err();
  ServeUntil([] { return false; }, 2000);
  watch->Signal(SIGTERM);
  ServeUntil([&] { return watch->HasEnded(); }, 10000);
  ASSERT_TRUE(watch->Finish(5000));

  // Each reader reset once, after its records were stored; each record once.
  EXPECT_EQ(a.Heard("W 0800.42"), 1);
  EXPECT_EQ(b.Heard("W 0800.42"), 1);
  for (const auto& c : cradles) EXPECT_TRUE(sim::RecordStore::ReadFrom(c->reader.Model()).Records().empty());
  std::vector<std::string> stored = Stored();
  std::sort(stored.begin(), stored.end());
  std::vector<std::string> all = RecordNames("A1", 5);
  for (const std::string& r : RecordNames("B1", 1)) all.push_back(r);
  std::sort(all.begin(), all.end());
  EXPECT_EQ(stored, all);
  const std::string& log = watch->Err();
  // The loss and the return are told once each.
  EXPECT_EQ(Count(log, "readers are not reset until their records are stored again"), 1u) << log;
  EXPECT_EQ(Count(log, "is back"), 1u) << log;
}

TEST_F(WatchDatabaseTest, SigtermEndsTheWatchWithinTwoSecondsWhileTheDatabaseIsFrozen) {
  Cradle& a = Add("dockA", "A1", 5);
  a.pty->SetDocked(false);
  auto watch = StartWatch(dir, {a.link}, {"--db", server.Uri("scans")});
  ASSERT_TRUE(watch->Started());
  ASSERT_TRUE(ServeUntil([&] { return Count(watch->Err(), "watching") >= 1 || Downloads(a) == 0; }, 20000));
  server.Pause();
  a.pty->SetDocked(true);
  ASSERT_TRUE(ServeUntil([&] { return a.Heard("R 0800.42") >= 1; }, 20000)) << watch->Err();
  const auto before = std::chrono::steady_clock::now();
  watch->Signal(SIGTERM);
  ServeUntil([&] { return watch->HasEnded(); }, 10000);
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
  ASSERT_TRUE(watch->Finish(5000));
  EXPECT_LT(took, 2.0) << watch->Err();
  EXPECT_EQ(a.Heard("W 0800.42"), 0);
  EXPECT_EQ(sim::RecordStore::ReadFrom(a.reader.Model()).Records().size(), 5u);
  EXPECT_THAT(watch->Err(), HasSubstr("SIGTERM"));
}

}  // namespace
}  // namespace clitest
