// `orvik simulate` as another program sees it: the terminal path on the
// first line of output, a reader served through it with plain termios, a
// clean exit on SIGTERM with the transcript and dump written, and bad usage
// refused with exit status 2.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

int MillisLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Reads from fd until `done` holds for what was read, the fd ends, or the
// time is up.
template <typename Done>
std::string ReadUntil(int fd, int timeoutMs, Done done) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string text;
  while (!done(text)) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, MillisLeft(deadline)) <= 0) break;
    char buf[512];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  return text;
}

// The orvik program running as a child, its output on pipes.
class Program {
 public:
  explicit Program(std::vector<std::string> args) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    args.insert(args.begin(), ORVIK_PROGRAM);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, ORVIK_PROGRAM, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  ~Program() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
    if (err_ >= 0) close(err_);
  }

  bool Started() const { return pid_ > 0; }
  std::string FirstLine(int timeoutMs = 5000) {
    std::string line = ReadUntil(out_, timeoutMs, [](const std::string& t) { return t.find('\n') != std::string::npos; });
    return line.substr(0, line.find('\n'));
  }
  std::string Stdout(int timeoutMs = 5000) { return ReadUntil(out_, timeoutMs, [](const std::string&) { return false; }); }
  std::string Stderr(int timeoutMs = 5000) { return ReadUntil(err_, timeoutMs, [](const std::string&) { return false; }); }
  void Signal(int sig) { kill(pid_, sig); }
  // The exit status, or -1 if it did not end normally within the time.
  int Wait(int timeoutMs = 5000) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (MillisLeft(deadline) == 0) return -1;
      usleep(10000);
    }
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  bool reaped_ = false;
};

// A program's end of the terminal: raw, and each exchange bounded.
class Terminal {
 public:
  explicit Terminal(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {
    termios tio{};
    if (fd_ >= 0 && tcgetattr(fd_, &tio) == 0) {
      cfmakeraw(&tio);
      tio.c_cflag |= CSTOPB | CLOCAL | CREAD;
      cfsetispeed(&tio, B1200);
      cfsetospeed(&tio, B1200);
      tcsetattr(fd_, TCSANOW, &tio);
    }
  }
  ~Terminal() {
    if (fd_ >= 0) close(fd_);
  }
  bool IsOpen() const { return fd_ >= 0; }
  std::string Exchange(const std::string& command, int timeoutMs = 3000) {
    const std::string line = command + "\r\n";
    if (write(fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return "(write failed)";
    return ReadUntil(fd_, timeoutMs, [](const std::string& t) { return t.find('\n') != std::string::npos; });
  }

 private:
  int fd_;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class SimulateCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/sim_cli_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override {
    for (const char* f : {"/transcript.txt", "/dump.txt", "/records.txt", "/old.txt", "/bad.txt"}) unlink((dir + f).c_str());
    rmdir(dir.c_str());
  }
  std::string dir;
};

TEST_F(SimulateCommandTest, ServesAReaderThroughItsTerminalUntilSigterm) {
  {
    std::ofstream(dir + "/records.txt") << "1996-01-05 14:30:00,ABC123\n1996-01-05 14:31:04,XY\n";
  }
  Program program({"simulate", "--id", "300", "--records", dir + "/records.txt", "--transcript",
                   dir + "/transcript.txt", "--dump", dir + "/dump.txt"});
  ASSERT_TRUE(program.Started());
  const std::string path = program.FirstLine();
  ASSERT_EQ(path.rfind("/dev/", 0), 0u) << "first line: " << path;

  {
    Terminal terminal(path);
    ASSERT_TRUE(terminal.IsOpen()) << path;
    EXPECT_EQ(terminal.Exchange("R 0840.02", 600), "") << "answered while locked";
    struct Step {
      const char* command;
      const char* reply;
    } const steps[] = {
        {"I 0000012C", "*\r\n"},
        {"R 0840.02", "R 0840.02:000C 0C\r\n"},  // 8 + 4 bytes from page 0
        {"R 0845.05", "R 0845.05:6001050E1E 92\r\n"},  // the first record's minute
        {"R 0000.0C", "R 0000.0C:800041424331323380045859 11\r\n"},
        {"W 0845.05:5F060F0D2D", "W 0845.05:AE\r\n"},
        {"G", "*\r\n"},
    };
    for (const Step& s : steps) EXPECT_EQ(terminal.Exchange(s.command), s.reply) << s.command;
  }

  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(), 0);
  const std::string transcript = ReadFile(dir + "/transcript.txt");
  EXPECT_NE(transcript.find("PC> W 0845.05:5F060F0D2D\n"), std::string::npos) << transcript;
  EXPECT_NE(transcript.find("<RD W 0845.05:AE\\r\\n\n"), std::string::npos) << transcript;
  const std::string dump = ReadFile(dir + "/dump.txt");
  EXPECT_NE(dump.find("clock (0845): 5F 06 0F 0D 2D = 1995-06-15 13:45\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("state: locked\n"), std::string::npos) << dump;
}

TEST_F(SimulateCommandTest, SigintEndsItCleanlyToo) {
  Program program({"simulate", "--instant", "--any-id", "--generate", "3", "--fault", "late=10,on=G"});
  ASSERT_TRUE(program.Started());
  const std::string path = program.FirstLine();
  {
    Terminal terminal(path);
    EXPECT_EQ(terminal.Exchange("I 0000BEEF"), "*\r\n");
  }
  program.Signal(SIGINT);
  EXPECT_EQ(program.Wait(), 0);
}

TEST_F(SimulateCommandTest, BadUsageIsRefusedWithStatus2) {
  std::ofstream(dir + "/old.txt") << "1990-01-05 14:30:00,ABC\n";
  std::ofstream(dir + "/bad.txt") << "1996-01-05 14:30:00,ABC\n1996-01-05 14:30,DEF\n";
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } const cases[] = {
      {{"simulate", "--clock", "9613051430"}, "--clock"},  // month 13
      {{"simulate", "--generate", "1000", "--record-length", "20"}, "does not fit"},
      {{"simulate", "--generate", "10", "--start-page", "8"}, "does not fit"},
      {{"simulate", "--fault", "boom"}, "unknown kind"},
      {{"simulate", "--records", dir + "/old.txt"}, "1995-2094"},  // 1990 reads back as 2090
      {{"simulate", "--records", dir + "/bad.txt"}, "line 2"},
      {{"simulate", "--records", "/nonexistent/records.txt"}, "records"},
      {{"simulate", "--no-such-flag"}, "no-such-flag"},
      {{}, "subcommand"},
  };
  for (const Case& c : cases) {
    Program program(c.args);
    ASSERT_TRUE(program.Started());
    const std::string err = program.Stderr();
    EXPECT_EQ(program.Wait(), 2) << c.message;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
  }
}

TEST_F(SimulateCommandTest, HelpDocumentsTheFlags) {
  Program program({"simulate", "--help"});
  ASSERT_TRUE(program.Started());
  const std::string out = program.Stdout();
  EXPECT_EQ(program.Wait(), 0);
  for (const char* flag : {"--id", "--clock", "--records", "--generate", "--record-length", "--start-page",
                           "--any-id", "--instant", "--transcript", "--dump", "--fault", "hangup", "errors="}) {
    EXPECT_NE(out.find(flag), std::string::npos) << flag;
  }
}

}  // namespace
