// The Debian package as scripts/package.sh makes it, from a Release build
// of its own (kept in the build folder, so a second run builds only what
// changed): its fields and worked-out dependencies, its files (all under
// /usr, every program and library stripped, a unit that starts the packaged
// program), and, as root, an installation with apt-get that runs a download
// and a removal that leaves nothing of it behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/install/UnitVerifier.h"
#include "tests/support/ChildProgram.h"

namespace {
namespace fs = std::filesystem;

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Runs a program named by its path or found on PATH.
clitest::RunResult RunTool(std::vector<std::string> argv, int timeoutMs = 60000, clitest::ChildSetup setup = {}) {
  if (argv[0].find('/') == std::string::npos) {
    const std::string found = clitest::FindProgram(argv[0]);
    if (!found.empty()) argv[0] = found;
  }
  return clitest::RunProgram(argv, timeoutMs, std::move(setup));
}

// The package names of a Depends field, without versions or alternatives' bars.
std::set<std::string> PackageNames(const std::string& depends) {
  std::set<std::string> names;
  static const std::regex name(R"(([a-z0-9][a-z0-9+.-]+)(:[a-z0-9-]+)?\s*(\([^)]*\))?)");
  for (std::sregex_iterator it(depends.begin(), depends.end(), name), end; it != end; ++it) {
    names.insert((*it)[1]);
  }
  return names;
}

// The packages of this machine that hold a file of that name.
std::set<std::string> Providers(const std::string& soname) {
  std::set<std::string> packages;
  for (const std::string& line : clitest::Lines(RunTool({"dpkg-query", "-S", "*/" + soname}).out)) {
    const auto colon = line.find(": /");
    if (colon == std::string::npos) continue;
    std::stringstream list(line.substr(0, colon));
    for (std::string package; std::getline(list, package, ',');) {
      package = Trimmed(package);
      packages.insert(package.substr(0, package.find(':')));
    }
  }
  return packages;
}

bool IsElf(const fs::path& file) { return clitest::ReadFile(file).rfind("\x7f" "ELF", 0) == 0; }

// The state dpkg keeps of the orvik package ("" when it has none).
std::string OrvikPackageState() {
  const auto query = RunTool({"dpkg-query", "-W", "-f=${db:Status-Status}", "orvik"});
  const std::string state = Trimmed(query.out);
  return query.status != 0 || state == "not-installed" ? "" : state;
}

// The machine's one orvik installation is this test's while it holds the
// lock: test runs of other build folders wait for it (up to 10 minutes).
class MachineLock {
 public:
  MachineLock() : fd_(open("/tmp/orvik-package-install.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (fd_ >= 0 && !held_ && std::chrono::steady_clock::now() < deadline) {
      held_ = flock(fd_, LOCK_EX | LOCK_NB) == 0;
      if (!held_) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }
  ~MachineLock() {
    if (fd_ >= 0) close(fd_);
  }
  MachineLock(const MachineLock&) = delete;
  MachineLock& operator=(const MachineLock&) = delete;
  bool Held() const { return held_; }

 private:
  int fd_;
  bool held_ = false;
};

class DebianPackage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const auto made = RunTool({ORVIK_SOURCE_DIR "/scripts/package.sh", "--build-dir", ORVIK_PACKAGE_BUILD_DIR, "-j", "3"},
                          900000);
    buildLog_ = made.out + made.err;
    const auto lines = clitest::Lines(made.out);
    if (!made.finished || made.status != 0 || lines.empty()) return;
    deb_ = lines.back();
    unpacked_ = std::make_unique<clitest::TempDir>();
    const auto unpack = RunTool({"dpkg-deb", "-x", deb_, unpacked_->Path()});
    if (unpack.status != 0) deb_.clear();
    for (const std::string& line : clitest::Lines(RunTool({"dpkg-deb", "--contents", deb_}).out)) {
      const auto dot = line.find(" ./");
      if (dot != std::string::npos) contents_.push_back(line.substr(dot + 1, line.find(" -> ") - dot - 1));
    }
  }
  static void TearDownTestSuite() { unpacked_.reset(); }

  void SetUp() override { ASSERT_FALSE(deb_.empty()) << "scripts/package.sh made no package:\n" << buildLog_; }

  static std::string Field(const char* name) { return Trimmed(RunTool({"dpkg-deb", "--field", deb_, name}).out); }
  // The package's ELF files, unpacked.
  static std::vector<fs::path> ElfFiles() {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(unpacked_->Path())) {
      if (entry.is_regular_file() && IsElf(entry.path())) files.push_back(entry.path());
    }
    return files;
  }

  static std::string buildLog_;
  static std::string deb_;
  static std::unique_ptr<clitest::TempDir> unpacked_;
  static std::vector<std::string> contents_;  // "./usr/bin/orvik", ..., directories with their slash
};
std::string DebianPackage::buildLog_;
std::string DebianPackage::deb_;
std::unique_ptr<clitest::TempDir> DebianPackage::unpacked_;
std::vector<std::string> DebianPackage::contents_;

TEST_F(DebianPackage, SaysWhatItIsAndDependsOnWhatItsProgramsLoad) {
  EXPECT_EQ(Field("Package"), "orvik");
  EXPECT_EQ(Field("Version"), ORVIK_VERSION);
  EXPECT_EQ(Field("Architecture"), Trimmed(RunTool({"dpkg", "--print-architecture"}).out));
  const std::string depends = Field("Depends");
  const auto names = PackageNames(depends);
  const std::vector<fs::path> elves = ElfFiles();
  ASSERT_FALSE(elves.empty());
  std::set<std::string> owned;
  for (const std::string& path : contents_) owned.insert(fs::path(path).filename().string());
  static const std::regex needed(R"(\(NEEDED\)\s+Shared library: \[([^\]]+)\])");
  for (const fs::path& file : elves) {
    const std::string dynamic = RunTool({"readelf", "-d", file.string()}).out;
    for (std::sregex_iterator it(dynamic.begin(), dynamic.end(), needed), end; it != end; ++it) {
      const std::string soname = (*it)[1];
      if (owned.count(soname) > 0) continue;  // one of the package's own libraries
      const auto providers = Providers(soname);
      bool named = false;
      for (const std::string& p : providers) named = named || names.count(p) > 0;
      EXPECT_TRUE(named) << file.filename() << " loads " << soname << ", which is in "
                         << ::testing::PrintToString(providers) << ", but Depends says: " << depends;
    }
  }
}

TEST_F(DebianPackage, HoldsTheInstalledTreeUnderUsrStripped) {
  for (const char* file : {"./usr/bin/orvik", "./usr/lib/orvik/liborvik.so", "./usr/lib/orvik/liborvik.HLP",
                           "./usr/lib/orvik/libplatform.so", "./usr/lib/orvik/libvbhost.so",
                           "./usr/lib/systemd/system/orvik-watch.service", "./usr/share/man/man1/orvik.1.gz",
                           "./usr/share/bash-completion/completions/orvik",
                           "./usr/share/doc/orvik/examples/orvik-watch.default",
                           "./usr/share/doc/orvik/examples/udev/60-orvik-cradle.rules",
                           "./usr/share/doc/orvik/examples/udev/README.md"}) {
    EXPECT_NE(std::find(contents_.begin(), contents_.end(), file), contents_.end()) << file;
  }
  for (const std::string& path : contents_) EXPECT_EQ(path.rfind("./usr/", 0), 0u) << path;
  for (const fs::path& file : ElfFiles()) {
    const std::string sections = RunTool({"readelf", "-S", "--wide", file.string()}).out;
    EXPECT_EQ(sections.find(".symtab"), std::string::npos) << file << " keeps its symbol table";
    EXPECT_EQ(sections.find(".debug_"), std::string::npos) << file << " keeps debug information";
  }

  const std::string root = unpacked_->Path();
  const auto version = RunTool({root + "/usr/bin/orvik", "--version"});
  EXPECT_EQ(version.out, "orvik " ORVIK_VERSION ", control 1.1\n") << version.err;
  const std::string unit = clitest::ReadFile(root + "/usr/lib/systemd/system/orvik-watch.service");
  EXPECT_NE(unit.find("\nExecStart=/usr/bin/orvik watch "), std::string::npos) << unit;
  const auto verdict = installtest::VerifyUnit(root, "orvik-watch.service", "/usr/share/man");
  if (!verdict.available) GTEST_SKIP() << verdict.output;
  EXPECT_EQ(verdict.status, 0) << verdict.output;
  EXPECT_EQ(verdict.output, "");
}

// The manual page as Debian carries it: gzipped at the best level, without
// the file's name or time in the header (so the same page packs to the same
// bytes), and the page written for the package's /usr. The example udev rule is not
// one udev acts on: its IDs must be edited first.
TEST_F(DebianPackage, CarriesItsManualPageGzippedAndTheCradleRuleAsAnExample) {
  const std::string page = clitest::ReadFile(unpacked_->Path() + "/usr/share/man/man1/orvik.1.gz");
  ASSERT_GE(page.size(), 10u);
  EXPECT_EQ(page.substr(0, 3), std::string("\x1f\x8b\x08", 3)) << "not gzip";
  EXPECT_EQ(page[3] & 0x08, 0) << "the header names the file";
  EXPECT_EQ(page.substr(4, 4), std::string(4, '\0')) << "the header holds a time";
  EXPECT_EQ(page[8], 2) << "not compressed at the best level";
  const auto unpacked = RunTool({"gzip", "-dc", unpacked_->Path() + "/usr/share/man/man1/orvik.1.gz"});
  EXPECT_EQ(unpacked.status, 0) << unpacked.err;
  EXPECT_EQ(unpacked.out.rfind(".TH ORVIK 1 ", 0), 0u) << unpacked.out.substr(0, 200);
  EXPECT_NE(unpacked.out.find("/usr/bin/orvik"), std::string::npos) << "the page names the packaged program";
  for (const std::string& path : contents_) EXPECT_EQ(path.find("/udev/rules.d/"), std::string::npos) << path;
}

TEST_F(DebianPackage, InstallsRunsAndRemovesWithoutATrace) {
  if (!RunningAsRoot()) GTEST_SKIP() << "installing a package takes root";
  const std::string apt = clitest::FindProgram("apt-get");
  if (apt.empty()) GTEST_SKIP() << "no apt-get here";
  MachineLock lock;
  ASSERT_TRUE(lock.Held()) << "another test run held the package installation for 10 minutes";
  const std::string before = OrvikPackageState();
  if (!before.empty()) GTEST_SKIP() << "an orvik package is on this machine already (" << before << "); left alone";
  struct Purge {
    ~Purge() {
      if (!OrvikPackageState().empty()) RunTool({"dpkg", "--purge", "orvik"}, 120000);
    }
  } purgeWhateverHappens;
  const clitest::ChildSetup quiet{.environment = {"DEBIAN_FRONTEND=noninteractive"}};
  const std::vector<std::string> aptOptions{"-y", "-q", "-o", "DPkg::Lock::Timeout=300"};

  std::vector<std::string> install{apt, "install"};
  install.insert(install.end(), aptOptions.begin(), aptOptions.end());
  install.push_back(deb_);
  const auto installed = RunTool(install, 300000, quiet);
  ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
  EXPECT_EQ(OrvikPackageState(), "installed");

  const auto version = RunTool({"/usr/bin/orvik", "--version"});
  EXPECT_EQ(version.out, "orvik " ORVIK_VERSION ", control 1.1\n") << version.err;
  // The installed unit on this machine's own root, as systemd would load it.
  if (!clitest::FindProgram("systemd-analyze").empty()) {
    const auto verify = RunTool({"systemd-analyze", "verify", "/usr/lib/systemd/system/orvik-watch.service"});
    EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
    EXPECT_EQ(verify.out + verify.err, "");
  }
  clitest::TempDir work;
  const auto download = RunTool({"/usr/bin/orvik", "download", "--simulate", "--instant", "--fast"}, 60000,
                            {.directory = work.Path()});
  EXPECT_EQ(download.status, 0) << download.err;
  EXPECT_EQ(clitest::Lines(download.out).size(), 9u) << download.out;  // the header, the clock, 7 records

  // Enabled as a station would have it: the removal takes the link away too.
  const std::string wanted = "/etc/systemd/system/multi-user.target.wants/orvik-watch.service";
  const std::string systemctl = clitest::FindProgram("systemctl");
  if (!systemctl.empty()) {
    const auto enable = RunTool({systemctl, "enable", "orvik-watch.service"});
    EXPECT_EQ(enable.status, 0) << enable.out << enable.err;
    struct stat link {};
    EXPECT_EQ(lstat(wanted.c_str(), &link), 0) << enable.out << enable.err;
  }

  std::vector<std::string> purge{apt, "purge"};
  purge.insert(purge.end(), aptOptions.begin(), aptOptions.end());
  purge.push_back("orvik");
  const auto purged = RunTool(purge, 300000, quiet);
  ASSERT_EQ(purged.status, 0) << purged.out << purged.err;
  EXPECT_EQ(OrvikPackageState(), "");
  std::vector<std::string> left;
  for (const std::string& path : contents_) {
    const bool ownDirectory = path.back() == '/' && path.find("orvik") != std::string::npos;
    struct stat st {};
    if ((path.back() != '/' || ownDirectory) && lstat(path.substr(1).c_str(), &st) == 0) left.push_back(path);
  }
  struct stat st {};
  if (lstat(wanted.c_str(), &st) == 0) left.push_back(wanted);
  EXPECT_TRUE(left.empty()) << "left behind: " << ::testing::PrintToString(left);
}

}  // namespace

namespace {

// A package is made from a Release build only: cpack in this (test) build
// folder refuses and names the script that makes one.
TEST(PackageSource, IsAReleaseBuildOnly) {
  if (std::string(ORVIK_BUILD_TYPE) == "Release") GTEST_SKIP() << "this build is a Release build itself";
  clitest::TempDir dir;
  const auto cpack = RunTool({ORVIK_CPACK, "-G", "DEB", "--config", ORVIK_BINARY_DIR "/CPackConfig.cmake", "-B",
                              dir.Path()}, 120000);
  EXPECT_NE(cpack.status, 0);
  EXPECT_NE((cpack.out + cpack.err).find("scripts/package.sh"), std::string::npos) << cpack.out << cpack.err;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.Path())) {
    EXPECT_NE(entry.path().extension(), ".deb") << entry.path();
  }
}

}  // namespace
