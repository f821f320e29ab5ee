// `orvik downloads` over a database whose stored texts (device, station)
// hold control characters, as a device name or a host name can: a terminal
// sees them escaped, a pipe gets the exact bytes.
#include <gtest/gtest.h>

#include <string>

#include "store/Database.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/ResultAssertions.h"

namespace {

constexpr char kDevice[] = "/dev/ttyUSB0\x1b]0;owned\x07";
constexpr char kStation[] = "host\x1b[2J\r\nforged line";

class StoredTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Result<std::unique_ptr<store::Database>> db = store::Database::Open(path);
    ASSERT_TRUE(Succeeded(db));
    Result<std::unique_ptr<store::RecordSink>> sink = (*db)->StartDownload({300, kDevice, kStation});
    ASSERT_TRUE(Succeeded(sink));
    ASSERT_TRUE(Succeeded((*sink)->Finish(store::DownloadEnd{})));
  }

  clitest::TempDir dir;
  std::string path = dir.File("scans.db");
};

TEST_F(StoredTextTest, DownloadsOnATerminalShowsControlCharactersEscaped) {
  PseudoTerminal terminal(O_NONBLOCK);
  ASSERT_FALSE(terminal.Path().empty());
  clitest::ChildProgram orvik({clitest::OrvikPath(), "downloads", "--db", path},
                              {.terminal = terminal.Path(), .out = clitest::ChildOutput::File(terminal.Path())});
  ASSERT_TRUE(orvik.Started()) << orvik.Err();
  ASSERT_TRUE(orvik.Finish(20000));
  EXPECT_EQ(orvik.Status(), 0);
  const std::string shown = terminal.Received();
  EXPECT_NE(shown.find("/dev/ttyUSB0\\x1B]0;owned\\x07"), std::string::npos) << shown;
  EXPECT_NE(shown.find("host\\x1B[2J\\r\\nforged line"), std::string::npos) << shown;
  EXPECT_EQ(shown.find('\x1b'), std::string::npos) << "an escape sequence reached the terminal";
  EXPECT_EQ(shown.find('\a'), std::string::npos);
}

TEST_F(StoredTextTest, DownloadsThroughAPipeKeepsTheStoredBytes) {
  const clitest::RunResult r = clitest::RunOrvik({"downloads", "--db", path}, 20000);
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(std::string(kDevice) + ", " + kStation), std::string::npos) << r.out;
}

}  // namespace
