// A real PostgreSQL server for the tests, started from the installed server
// binaries into a fresh temporary folder: initdb there, listening only on a
// Unix socket in that folder (no TCP), password authentication for its one
// user, stopped and removed at the end. Run as root, the server runs as the
// unprivileged user nobody, which owns the folder.
#pragma once

#include <string>
#include <vector>

#include "platform/base/Result.h"
#include "tests/support/TempDir.h"


class PostgresServer {
 public:
  // Starts the server; Error() says why when it did not.
  PostgresServer();
  ~PostgresServer();
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  bool Running() const { return running_; }
  // Empty when the server binaries are not installed (the tests skip then).
  const std::string& BinDir() const { return binDir_; }
  const std::string& Error() const { return error_; }

  // The user and its password (given to the tests through PGPASSWORD).
  static constexpr const char* kUser = "orvik";
  static constexpr const char* kPassword = "pg-test-secret-7Qx";
  // A URI for database `name` on this server as `user`, without a password.
  std::string Uri(const std::string& name = "postgres", const std::string& user = kUser) const;
  // Creates an empty database.
  Result<void> CreateDatabase(const std::string& name);
  // Runs the test's own SQL (several statements at once) in `database` as
  // the server's user; the server's reason when it refuses.
  Result<void> Execute(const std::string& database, const std::string& sql);
  // Stops the server at once, as a crash or a lost network would.
  void Kill();
  // Starts it again on the same data after Kill.
  Result<void> Restart();
  // Freezes every process of the server (SIGSTOP), as a machine that
  // stopped answering; Resume lets them go on (SIGCONT).
  void Pause();
  void Resume();

 private:
  // Runs a server binary (as the server's user) and waits; its exit status.
  int RunTool(const std::string& tool, const std::vector<std::string>& args, std::string& output);
  // Sends the signal to the server's main process and every child of it.
  void SignalAll(int signal);

  std::string binDir_;
  TempDir folder_;
  std::string dir_;
  bool running_ = false;
  bool asNobody_ = false;
  std::string error_;
};

