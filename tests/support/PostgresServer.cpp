/*
 * Runs a private PostgreSQL server through its own command-line tools and talks to it with libpq
 * over a Unix socket. The constructor finds the binaries, prepares the folder, creates the cluster
 * and starts the server; a step that fails leaves its reason in error_ and running_ false. RunTool
 * starts the tools as child processes, while Execute opens a connection of its own for each call.
 * Kill and Restart keep running_ in step, and the destructor stops the server only while it is
 * set. Pause and Resume go past the tools and signal the processes directly.
 */
#include "tests/support/PostgresServer.h"

#include <glob.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <libpq-fe.h>

#include "tests/support/ChildProgram.h"


namespace {

constexpr uid_t kNobody = 65534;
// The same number as kNobody, because ChildSetup::user runs the child in the group numbered like
// its user.
constexpr gid_t kNoGroup = 65534;

// The newest installed server's bin folder, or empty.
std::string FindBinDir() {
  glob_t g{};
  std::vector<std::string> dirs;
  if (glob("/usr/lib/postgresql/*/bin/initdb", 0, nullptr, &g) == 0)
    for (std::size_t i = 0; i < g.gl_pathc; ++i) dirs.push_back(std::filesystem::path(g.gl_pathv[i]).parent_path());
  globfree(&g);
  // Versions compare as numbers: as text "9" would sort after "10" and the older server would win.
  std::sort(dirs.begin(), dirs.end(), [](const std::string& a, const std::string& b) {
    return std::stoi(std::filesystem::path(a).parent_path().filename()) <
           std::stoi(std::filesystem::path(b).parent_path().filename());
  });
  return dirs.empty() ? std::string() : dirs.back();
}

}  // namespace

PostgresServer::PostgresServer() : binDir_(FindBinDir()) {
  if (binDir_.empty()) {
    error_ = "no PostgreSQL server binaries under /usr/lib/postgresql/*/bin (install the postgresql package)";
    return;
  }
  if (!folder_.Ok()) {
    error_ = "cannot make a temporary folder";
    return;
  }
  dir_ = folder_.Path();
  asNobody_ = geteuid() == 0;
  // initdb and the server refuse to run as root, so as root the tools run as nobody, who must then
  // own the folder to write in it.
  if (asNobody_ && chown(dir_.c_str(), kNobody, kNoGroup) != 0) {
    error_ = "cannot give " + dir_ + " to nobody";
    return;
  }
  const std::string pwfile = dir_ + "/pw";
  // The temporary stream closes at the end of this statement, so the password is on file before
  // initdb reads it.
  std::ofstream(pwfile) << kPassword << "\n";
  if (asNobody_ && chown(pwfile.c_str(), kNobody, kNoGroup) != 0) {
    error_ = "cannot give the password file to nobody";
    return;
  }
  std::string output;
  // The cluster gets a subfolder because initdb wants an empty directory, and the password file,
  // the log and the socket lie beside it.
  if (RunTool("initdb", {"-D", dir_ + "/data", "-U", kUser, "--pwfile=" + pwfile, "-A", "scram-sha-256",
                         "--no-sync", "--no-instructions", "-E", "UTF8", "--locale=C"},
              output) != 0) {
    error_ = "initdb failed: " + output;
    return;
  }
  std::filesystem::remove(pwfile);
  // No TCP: only the socket in our folder. fsync off: the tests do not
  // pull the plug on the server's machine.
  if (RunTool("pg_ctl", {"-D", dir_ + "/data", "-l", dir_ + "/log", "-w", "-t", "30", "-o",
                         "-c listen_addresses='' -k " + dir_ + " -c fsync=off -c max_connections=40", "start"},
              output) != 0) {
    error_ = "the server did not start: " + output;
    return;
  }
  // pg_ctl -w returned success, so the server already accepts connections.
  running_ = true;
}

// The body runs before folder_ is destroyed, so the server stops while its files still exist.
PostgresServer::~PostgresServer() {
  std::string output;
  if (running_) RunTool("pg_ctl", {"-D", dir_ + "/data", "-m", "immediate", "-w", "stop"}, output);
}

void PostgresServer::Kill() {
  std::string output;
  // An immediate stop skips the shutdown checkpoint, so the next start goes through crash
  // recovery.
  if (running_) RunTool("pg_ctl", {"-D", dir_ + "/data", "-m", "immediate", "-w", "stop"}, output);
  running_ = false;
}

Result<void> PostgresServer::Restart() {
  std::string output;
  // The -o options are not kept in the data folder, so they must match the constructor's. The log
  // file (-l) also keeps the server off pg_ctl's output pipes, which it would otherwise hold open
  // after pg_ctl exits.
  if (RunTool("pg_ctl", {"-D", dir_ + "/data", "-l", dir_ + "/log", "-w", "-t", "30", "-o",
                         "-c listen_addresses='' -k " + dir_ + " -c fsync=off -c max_connections=40", "start"},
              output) != 0)
    return Failure{"the server did not start again: " + output};
  running_ = true;
  return {};
}

void PostgresServer::Pause() { SignalAll(SIGSTOP); }
void PostgresServer::Resume() { SignalAll(SIGCONT); }

void PostgresServer::SignalAll(int signal) {
  // The first line of postmaster.pid is the main process's number; without the file nothing is
  // signalled.
  std::ifstream pidFile(dir_ + "/data/postmaster.pid");
  pid_t main = 0;
  if (!(pidFile >> main) || main <= 0) return;
  ::kill(main, signal);
  // The main process was signalled first, so that once stopped it forks no new children during
  // this scan.
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // pid (comm) state ppid ...: the command may hold blanks, not ")".
    const std::size_t close = line.rfind(')');
    // For "812 (postgres) S 800 ..." the rest gives state S and parent 800. The line is empty when
    // the process ended after it was listed.
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    pid_t parent = 0;
    if (rest >> state >> parent && parent == main) ::kill(static_cast<pid_t>(std::stoi(name)), signal);
  }
}

std::string PostgresServer::Uri(const std::string& name, const std::string& user) const {
  // The socket folder goes into the host parameter, since its slashes cannot stand in the host
  // part, which stays empty.
  return "postgresql:///" + name + "?host=" + dir_ + "&user=" + user;
}

Result<void> PostgresServer::CreateDatabase(const std::string& name) {
  // The name is the test's own constant, not outside input.
  return Execute("postgres", "CREATE DATABASE " + name);
}

Result<void> PostgresServer::Execute(const std::string& database, const std::string& sql) {
  const std::string conninfo = "host=" + dir_ + " user=" + std::string(kUser) + " password=" + kPassword +
                               " dbname=" + database;
  PGconn* c = PQconnectdb(conninfo.c_str());
  Result<void> done;
  if (PQstatus(c) == CONNECTION_OK) {
    PGresult* r = PQexec(c, sql.c_str());
    // A query that returns rows counts as success too; its rows are dropped.
    if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK)
      done = Failure{PQresultErrorMessage(r)};
    PQclear(r);
  } else {
    done = Failure{PQerrorMessage(c)};
  }
  // Needed after a failed connection as well, as PQconnectdb allocates the object either way.
  PQfinish(c);
  return done;
}

int PostgresServer::RunTool(const std::string& tool, const std::vector<std::string>& args, std::string& output) {
  std::vector<std::string> argv{binDir_ + "/" + tool};
  argv.insert(argv.end(), args.begin(), args.end());
  clitest::ChildSetup setup{.directory = dir_, .environment = {"LC_ALL=C"}};
  if (asNobody_) setup.user = kNobody;
  // pg_ctl waits at most 30 s for the server (-t 30).
  const clitest::RunResult run = clitest::RunProgram(argv, 60000, setup);
  output = run.out + run.err;
  // -1 is no exit status, so the callers' comparison with 0 also catches a tool that ran out of
  // time.
  return run.finished ? run.status : -1;
}
