// The parts of `orvik watch` on their own: the status file replaced whole,
// the log's line forms, the record file a port's name gives, and the wait
// for a device path that does not exist yet.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <string>

#include "cli/ports/DeviceAppearance.h"
#include "cli/store/PortRecords.h"
#include "cli/watch/StatusFile.h"
#include "cli/watch/WatchLog.h"
#include "platform/loop/EventLoop.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/ResultAssertions.h"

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
  // A directory in the way of the new file's name: it cannot be created.
  ASSERT_EQ(mkdir((dir.File("status.json") + ".tmp." + std::to_string(getpid())).c_str(), 0755), 0);
  EXPECT_TRUE(FailedWith(status.Replace("new\n"), "cannot create"));
  EXPECT_EQ(clitest::ReadFile(dir.File("status.json")), "old\n");

  StatusFile nowhere(dir.File("missing/status.json"));
  EXPECT_TRUE(FailedWith(nowhere.Replace("x"), "cannot create"));
}

TEST(WatchLogTest, LineForms) {
  const WatchLog journal(/*journal=*/true);
  EXPECT_EQ(journal.Line(WatchLog::kInfo, "/dev/serial/by-path/pci-0:1", "reader docked"),
            "<6>orvik watch: /dev/serial/by-path/pci-0:1: reader docked");
  EXPECT_EQ(journal.Line(WatchLog::kError, "", "stopped"), "<3>orvik watch: stopped");
  // A name with a line break cannot forge a second line or move the cursor.
  EXPECT_EQ(journal.Line(WatchLog::kNotice, "/tmp/a\nb\x1b[2J", "x\r"), "<5>orvik watch: /tmp/a?b?[2J: x?");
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
