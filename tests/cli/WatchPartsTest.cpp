// The parts of `orvik watch` on their own: the status file replaced whole,
// its failures told once, the log's line forms, the record file a port's name gives, and the wait
// for a device path that does not exist yet.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "cli/ports/DeviceAppearance.h"
#include "cli/store/PortRecords.h"
#include "cli/watch/StatusFile.h"
#include "cli/watch/StatusWriter.h"
#include "cli/watch/WatchLog.h"
#include "platform/loop/EventLoop.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/ResultAssertions.h"
#include "tests/support/Unprivileged.h"

namespace cli {
namespace {

using clitest::TempDir;

int Entries(const std::string& dir) {
  int n = 0;
  DIR* d = opendir(dir.c_str());
  while (dirent* e = readdir(d))
    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") ++n;
  closedir(d);
  return n;
}

TEST(StatusFileTest, ReplacesTheWholeFileAndLeavesNothingBeside) {
  TempDir dir;
  StatusFile status(dir.File("status.json"));
  ASSERT_TRUE(Succeeded(status.Replace("{\"a\":1}\n")));
  ASSERT_TRUE(Succeeded(status.Replace("{}\n")));
  EXPECT_EQ(clitest::ReadFile(dir.File("status.json")), "{}\n");
  EXPECT_EQ(Entries(dir.Path()), 1);
}

TEST(StatusFileTest, AFileThatCannotBeWrittenIsAnErrorAndTheOldOneStays) {
  TempDir dir;
  StatusFile status(dir.File("status.json"));
  ASSERT_TRUE(Succeeded(status.Replace("old\n")));
  // The folder may no longer be written to: no new file can be made in it.
  ASSERT_EQ(chmod(dir.Path().c_str(), 0555), 0);
  const std::string refused = RunUnprivileged([&] {
    const Result<void> r = status.Replace("new\n");
    return r ? std::string("replaced") : r.Error();
  });
  ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
  EXPECT_NE(refused.find("cannot create"), std::string::npos) << refused;
  EXPECT_EQ(clitest::ReadFile(dir.File("status.json")), "old\n");

  StatusFile nowhere(dir.File("missing/status.json"));
  EXPECT_TRUE(FailedWith(nowhere.Replace("x"), "cannot create"));
}

// Another user of a shared folder plants links where the new file might be
// made (at the name the process ID would give, and at the names tried
// first): none is followed, nothing they point at is written or created,
// and the status file is replaced whole all the same.
TEST(StatusFileTest, APlantedLinkAtAnyNameItMightUseIsNeverFollowed) {
  TempDir dir;
  const std::string target = dir.File("status.json");
  const std::string victim = dir.Write("victim", "precious\n");
  const std::string nothing = dir.File("made-through-a-link");
  std::vector<std::string> planted{target + ".tmp." + std::to_string(getpid()), target + ".tmp.a",
                                   target + ".tmp.b"};
  ASSERT_EQ(symlink(victim.c_str(), planted[0].c_str()), 0);
  ASSERT_EQ(symlink(victim.c_str(), planted[1].c_str()), 0);
  ASSERT_EQ(symlink(nothing.c_str(), planted[2].c_str()), 0);  // a dangling one would create its target

  const char* const tries[] = {".tmp.a", ".tmp.b", ".tmp.c"};
  std::size_t next = 0;
  const StatusFile shared(target, [&] { return std::string(tries[std::min<std::size_t>(next++, 2)]); });
  ASSERT_TRUE(Succeeded(shared.Replace("{\"ports\":[]}\n")));
  EXPECT_EQ(clitest::ReadFile(target), "{\"ports\":[]}\n");
  // With the names it chooses by itself, too.
  ASSERT_TRUE(Succeeded(StatusFile(target).Replace("{}\n")));
  EXPECT_EQ(clitest::ReadFile(target), "{}\n");

  EXPECT_EQ(clitest::ReadFile(victim), "precious\n");
  EXPECT_NE(access(nothing.c_str(), F_OK), 0) << "a dangling link's target was created";
  struct stat st {};
  for (const std::string& link : planted) EXPECT_TRUE(lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) << link;
  // The planted links and the status file: nothing of its own left beside it.
  EXPECT_EQ(Entries(dir.Path()), 5);
}

// A link at the status file's own name is replaced, not written through.
TEST(StatusFileTest, ALinkAtTheTargetIsReplacedNotFollowed) {
  TempDir dir;
  const std::string target = dir.File("status.json");
  const std::string victim = dir.Write("victim", "precious\n");
  ASSERT_EQ(symlink(victim.c_str(), target.c_str()), 0);
  ASSERT_TRUE(Succeeded(StatusFile(target).Replace("{}\n")));
  struct stat st {};
  ASSERT_EQ(lstat(target.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(clitest::ReadFile(target), "{}\n");
  EXPECT_EQ(clitest::ReadFile(victim), "precious\n");
}

// Whatever the umask, nobody but its owner may write the status file.
TEST(StatusFileTest, NotWritableByOthersUnderUmaskZero) {
  TempDir dir;
  const mode_t saved = umask(0);
  const Result<void> replaced = StatusFile(dir.File("status.json")).Replace("{}\n");
  umask(saved);
  ASSERT_TRUE(Succeeded(replaced));
  struct stat st {};
  ASSERT_EQ(stat(dir.File("status.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0022, 0u) << std::oct << st.st_mode;
}

// A status file that cannot be written is told once however often the
// watch's state changes, and its return once; then the file is current.
TEST(StatusWriterTest, AFailureIsLoggedOnceAndTheReturnOnce) {
  TempDir dir;
  const std::string log = dir.File("watch.log");
  const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  const WatchLog watchLog(/*journal=*/true, fd);
  StatusWriter writer(dir.File("later/status.json"), watchLog);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(writer.Write("{\"n\": " + std::to_string(i) + "}\n"));
  ASSERT_EQ(mkdir(dir.File("later").c_str(), 0755), 0);
  for (int i = 3; i < 5; ++i) EXPECT_TRUE(writer.Write("{\"n\": " + std::to_string(i) + "}\n"));
  ASSERT_EQ(rmdir(dir.File("later").c_str()), -1);  // it holds the file now
  close(fd);
  EXPECT_EQ(clitest::ReadFile(dir.File("later/status.json")), "{\"n\": 4}\n");
  const std::vector<std::string> lines = clitest::Lines(clitest::ReadFile(log));
  ASSERT_EQ(lines.size(), 2u) << clitest::ReadFile(log);
  EXPECT_EQ(lines[0].rfind("<3>orvik watch: cannot update the status file: cannot create " + dir.File("later/status.json"), 0), 0u)
      << lines[0];
  EXPECT_EQ(lines[1], "<5>orvik watch: the status file is up to date again");
}

TEST(WatchLogTest, LineForms) {
  const WatchLog journal(/*journal=*/true);
  EXPECT_EQ(journal.Line(WatchLog::kInfo, "/dev/serial/by-path/pci-0:1", "reader docked"),
            "<6>orvik watch: /dev/serial/by-path/pci-0:1: reader docked");
  EXPECT_EQ(journal.Line(WatchLog::kError, "", "stopped"), "<3>orvik watch: stopped");
  // A name with a line break cannot forge a second line or move the cursor.
  EXPECT_EQ(journal.Line(WatchLog::kNotice, "/tmp/a\nb\x1b[2J", "x\r"), "<5>orvik watch: /tmp/a\\nb\\x1B[2J: x\\r");
  // On a terminal or in a file: the local time first, no priority.
  const std::string plain = WatchLog(false).Line(WatchLog::kInfo, "/dev/ttyUSB0", "reader removed");
  ASSERT_GE(plain.size(), 20u);
  EXPECT_EQ(plain.substr(4, 1), "-");
  EXPECT_EQ(plain.substr(19), " orvik watch: /dev/ttyUSB0: reader removed");
}

TEST(PortRecordsTest, FileNamesFollowTheDevice) {
  struct Case {
    const char* device;
    store::RecordFormat format;
    const char* name;
  } const cases[] = {
      {"/dev/ttyUSB0", store::RecordFormat::Csv, "ttyUSB0.csv"},
      {"/dev/serial/by-path/pci-0000:00:14.0-usb-0:1.2:1.0-port0", store::RecordFormat::Json,
       "pci-0000_00_14.0-usb-0_1.2_1.0-port0.jsonl"},
      {"/dev/pts/3", store::RecordFormat::Csv, "3.csv"},
      // Nothing of the name can leave the output directory.
      {"/tmp/..", store::RecordFormat::Csv, "port.csv"},
      {"/tmp/dock/", store::RecordFormat::Csv, "port.csv"},
  };
  for (const Case& c : cases) EXPECT_EQ(PortRecords::FileNameFor(c.device, c.format), c.name) << c.device;
}

class DeviceAppearanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ResetPlatform();
    platform::EventLoop::Current().UseRealClock();
    ASSERT_TRUE(Succeeded(devices.Start()));
  }
  void TearDown() override { platform::ResetPlatform(); }
  void Serve(int ms) { platform::EventLoop::Current().RunFor(ms * platform::kMillisecond); }

  TempDir dir;
  DeviceAppearance devices;
};

TEST_F(DeviceAppearanceTest, APathAppearsThroughDirectoriesThatDidNotExist) {
  const std::string path = dir.File("serial/by-path/port0");
  int calls = 0;
  devices.WaitFor(path, [&] { ++calls; });
  Serve(50);
  EXPECT_EQ(calls, 0);
  ASSERT_EQ(mkdir(dir.File("serial").c_str(), 0755), 0);
  Serve(50);
  ASSERT_EQ(mkdir(dir.File("serial/by-path").c_str(), 0755), 0);
  Serve(50);
  EXPECT_EQ(calls, 0);
  ASSERT_EQ(symlink("/dev/null", path.c_str()), 0);
  Serve(100);
  EXPECT_EQ(calls, 1);
  // Once: a later change does not call it again.
  unlink(path.c_str());
  symlink("/dev/null", path.c_str());
  Serve(100);
  EXPECT_EQ(calls, 1);
}

TEST_F(DeviceAppearanceTest, APathThatIsThereIsReportedFromTheLoopAndAForgottenOneNever) {
  clitest::WriteFile(dir.File("present"), "");
  int present = 0;
  int forgotten = 0;
  devices.WaitFor(dir.File("present"), [&] { ++present; });
  EXPECT_EQ(present, 0);  // not from inside WaitFor
  devices.WaitFor(dir.File("later"), [&] { ++forgotten; });
  devices.Forget(dir.File("later"));
  Serve(50);
  clitest::WriteFile(dir.File("later"), "");
  Serve(100);
  EXPECT_EQ(present, 1);
  EXPECT_EQ(forgotten, 0);
}

}  // namespace
}  // namespace cli
