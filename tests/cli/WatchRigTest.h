// The watch tests' fixture: cradles of the rig (WatchRig) in a temporary
// directory, the platform reset around each test on the real clock, and
// what the watch's status file and database say of them.
#pragma once

#include <signal.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/cli/WatchRig.h"

namespace clitest {

// How often `x` occurs in `text`.
std::size_t Count(const std::string& text, const std::string& x);

// The text of every record the database `db` holds.
std::vector<std::string> StoredInDatabase(const std::string& db);

class WatchRigTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A docked cradle whose reader holds `records` records, prefix-001 ...
  Cradle& Add(const std::string& name, const std::string& prefix, int records);
  // Every cradle's link, in the order added.
  std::vector<std::string> Links() const;
  std::string Status() const { return dir.File("status.json"); }
  // The whole status file; null while it cannot be read.
  nlohmann::json StatusNow() const;
  // The cradle's entry; an empty object while there is none.
  nlohmann::json Port(const Cradle& c) const;
  // A port's state, "" while there is none.
  std::string State(const std::string& device) const;
  // How the port's last download ended, "" before it had one.
  std::string Outcome(const Cradle& c) const;
  // The port's downloads so far; -1 while the status does not say.
  int Downloads(const Cradle& c) const;
  // Stops the watch with `signal`, serving the readers while every port
  // comes to "stopped", and waits for its end.
  void StopWatch(ChildProgram& watch, int signal = SIGTERM);

  TempDir dir;
  std::vector<std::unique_ptr<Cradle>> cradles;
};

}  // namespace clitest
