/*
 * Supplies the watch tests with cradles and answers their questions about the status file and
 * database. A test adds cradles, starts the watch on their links, then polls the status helpers
 * inside ServeUntil; these return neutral values while an entry is absent, so polling can begin
 * before the watch has written anything. SetUp selects the real clock because the child process
 * runs in real time.
 */
#include "tests/cli/WatchRigTest.h"

#include "platform/base/PlatformReset.h"
#include "platform/loop/EventLoop.h"
#include "store/Database.h"
#include "tests/support/ResultAssertions.h"

namespace clitest {

std::size_t Count(const std::string& text, const std::string& x) {
  std::size_t n = 0;
  // Resumes one character after each match's start, so overlapping matches count: "aa" occurs
  // twice in "aaa".
  for (std::size_t at = text.find(x); at != std::string::npos; at = text.find(x, at + 1)) ++n;
  return n;
}

std::vector<std::string> StoredInDatabase(const std::string& db) {
  std::vector<std::string> records;
  Result<std::unique_ptr<store::Database>> database = store::Database::Open(db, store::Access::ReadOnly);
  EXPECT_TRUE(Succeeded(database));
  if (!database) return records;
  EXPECT_TRUE(Succeeded((*database)->Records({}, [&](const store::StoredRecord& r) {
    records.push_back(r.data);
    return true;
  })));
  return records;
}

void WatchRigTest::SetUp() {
  platform::ResetPlatform();
  platform::EventLoop::Current().UseRealClock();
}

void WatchRigTest::TearDown() {
  // Cradles go before the reset, since their pseudo-terminals are served by the platform's event
  // loop.
  cradles.clear();
  platform::ResetPlatform();
}

Cradle& WatchRigTest::Add(const std::string& name, const std::string& prefix, int records) {
  // Held by pointer, so the references handed out stay valid when the vector grows.
  cradles.push_back(std::make_unique<Cradle>(dir, name, prefix, records));
  EXPECT_TRUE(cradles.back()->pty->IsOpen());
  return *cradles.back();
}

std::vector<std::string> WatchRigTest::Links() const {
  std::vector<std::string> links;
  for (const auto& c : cradles) links.push_back(c->link);
  return links;
}

nlohmann::json WatchRigTest::StatusNow() const {
  return nlohmann::json::parse(ReadFile(Status()), nullptr, /*allow_exceptions=*/false);
}

nlohmann::json WatchRigTest::Port(const Cradle& c) const {
  nlohmann::json p = PortStatus(Status(), c.link);
  // The empty object lets callers use value() with a default; on a null it would throw.
  return p.is_object() ? p : nlohmann::json::object();
}

std::string WatchRigTest::State(const std::string& device) const {
  const nlohmann::json p = PortStatus(Status(), device);
  return p.is_object() ? p.value("state", "") : "";
}

std::string WatchRigTest::Outcome(const Cradle& c) const {
  const nlohmann::json p = Port(c);
  return p.contains("last_download") ? p["last_download"].value("outcome", "") : "";
}

int WatchRigTest::Downloads(const Cradle& c) const { return Port(c).value("downloads", -1); }

void WatchRigTest::StopWatch(ChildProgram& watch, int signal) {
  watch.Signal(signal);
  // Keeps the readers answering while the watch winds down. An unreadable status counts as not yet
  // stopped, and running out of time is left for Finish to judge.
  ServeUntil(
      [&] {
        const nlohmann::json s = StatusNow();
        if (!s.is_object() || !s.contains("ports")) return false;
        for (const auto& p : s["ports"])
          if (p.value("state", "") != "stopped") return false;
        return true;
      },
      25000);
  ASSERT_TRUE(watch.Finish(10000));
}

}  // namespace clitest
