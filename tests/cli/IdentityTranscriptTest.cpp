// What `orvik download` says to a reader, byte for byte, in both timing
// profiles: without the identity read (--no-read-id) every command and
// reply is the one the program exchanged before it could read the
// reader's ID (the fixtures were written by that program); with it, the
// one difference is the read of the reader's own ID right after the
// unlock. Times and the PC's clock, which differ at every run, are left out.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ChildProgram.h"

namespace {

// The transcript's lines without their times ("      0.516 PC> I 00000000"
// becomes "PC> I 00000000"), the clock set's bytes and their reply, which
// carry the PC's time, masked.
std::vector<std::string> Exchanged(const std::string& transcript) {
  std::vector<std::string> out;
  std::istringstream in(transcript);
  for (std::string line; std::getline(in, line);) {
    const std::size_t time = line.find_first_not_of(' ');
    const std::size_t text = line.find(' ', time == std::string::npos ? 0 : time);
    if (text == std::string::npos) continue;
    line = line.substr(text + 1);
    if (const std::size_t clock = line.find("W 0845.05:"); clock != std::string::npos)
      line = line.substr(0, clock + 10) + "(the PC's time)";
    out.push_back(line);
  }
  return out;
}

// A fixture holds the lines as Exchanged gives them.
std::vector<std::string> Fixture(const std::string& name) {
  std::vector<std::string> out;
  std::istringstream in(clitest::ReadFile(std::string(ORVIK_SOURCE_DIR) + "/tests/cli/fixtures/" + name));
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

TEST(IdentityTranscript, WithoutTheReadTheExchangeIsTheOneBeforeItAndWithItOnlyTheReadIsAdded) {
  const struct {
    const char* profile;
    std::vector<std::string> flags;
    const char* fixture;
  } profiles[] = {
      {"classic", {}, "transcript-classic-no-identity-read.txt"},
      {"fast", {"--fast"}, "transcript-fast-no-identity-read.txt"},
  };
  clitest::TempDir dir;
  for (const auto& p : profiles) {
    SCOPED_TRACE(p.profile);
    const std::vector<std::string> golden = Fixture(p.fixture);
    ASSERT_GT(golden.size(), 30u) << "the fixture is read";
    for (const bool readId : {false, true}) {
      SCOPED_TRACE(readId ? "identity read" : "--no-read-id");
      const std::string transcript = dir.File(std::string(p.profile) + (readId ? "-read.txt" : "-none.txt"));
      // A reader with ID 300, unlocked with ID 0, holding 40 records in
      // three pages of its memory.
      std::vector<std::string> args{"download",     "--simulate", "--instant",  "--generate",   "40",
                                    "--record-length", "12",      "--clock",    "2506020830",   "--id",
                                    "0",            "--reader-id", "300",       "--transcript", transcript,
                                    "--output",     dir.File("rows.csv")};
      args.insert(args.end(), p.flags.begin(), p.flags.end());
      if (!readId) args.push_back("--no-read-id");
      const clitest::RunResult r = clitest::RunOrvik(args, 60000);
      ASSERT_TRUE(r.finished);
      ASSERT_EQ(r.status, 0) << r.err;
      std::vector<std::string> lines = Exchanged(clitest::ReadFile(transcript));
      if (readId) {
        // Right after the unlock's answer: the read of 084C-084F and the
        // reader's answer, its ID 300 (0000012C).
        ASSERT_GE(lines.size(), 4u);
        EXPECT_EQ(lines[0], "PC> I 00000000");
        EXPECT_EQ(lines[2], "PC> R 084C.04");
        EXPECT_EQ(lines[3].rfind("<RD R 084C.04:0000012C ", 0), 0u) << lines[3];
        lines.erase(lines.begin() + 2, lines.begin() + 4);
      }
      EXPECT_EQ(Joined(lines), Joined(golden));
    }
  }
}

}  // namespace
