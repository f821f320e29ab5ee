/*
 * Checks a systemd unit inside a folder that stands in for the root. The tree first gets this
 * machine's targets and slices, then systemd-analyze runs on it, and its exit status and output
 * fill the Verdict. A unit outside systemd's folders must be linked in beforehand to be found by
 * name.
 */
#include "tests/install/UnitVerifier.h"

#include <filesystem>
#include <vector>

#include "tests/support/ChildProgram.h"

namespace installtest {
namespace fs = std::filesystem;

namespace {

// Where this machine keeps systemd's own units.
constexpr const char* kSystemUnits = "/usr/lib/systemd/system";

bool CopySystemUnits(const fs::path& into) {
  std::error_code error;
  fs::create_directories(into, error);
  if (error) return false;
  for (const auto& entry : fs::directory_iterator(kSystemUnits, error)) {
    const fs::path name = entry.path().filename();
    const std::string extension = name.extension().string();
    if (extension != ".target" && extension != ".slice") continue;
    // What the tree already holds is kept, so a second check of the same tree copies nothing
    // twice.
    if (fs::exists(into / name)) continue;
    fs::copy(entry.path(), into / name, fs::copy_options::copy_symlinks, error);
    if (error) return false;
  }
  // When the source folder cannot be opened, the loop body never runs and the error left here
  // reports it.
  return !error;
}

}  // namespace

Verdict VerifyUnit(const std::string& root, const std::string& unit, const std::string& manDir) {
  Verdict verdict;
  const std::string analyze = clitest::FindProgram("systemd-analyze");
  if (analyze.empty()) {
    verdict.output = "systemd-analyze is not installed (Debian package systemd; scripts/setup.sh installs it)";
    return verdict;
  }
  // From here on a failure leaves status at -1 with available true, so callers fail instead of
  // skipping.
  verdict.available = true;
  if (!CopySystemUnits(fs::path(root) / "etc/systemd/system")) {
    verdict.output = std::string("cannot copy systemd's own units from ") + kSystemUnits;
    return verdict;
  }
  std::vector<std::string> argv{analyze, "verify", "--root=" + root};
  // Without man the unit's man: link cannot be followed; everything else is checked.
  if (clitest::FindProgram("man").empty()) argv.push_back("--man=no");
  argv.push_back(unit);
  const auto run = clitest::RunProgram(argv, 60000, {.environment = {"MANPATH=" + root + manDir}});
  verdict.status = run.finished ? run.status : -1;
  verdict.output = run.out + run.err;
  if (!run.finished) verdict.output += "(systemd-analyze did not finish in 60 s)";
  return verdict;
}

bool LinkUnit(const std::string& root, const std::string& unitPathInTree) {
  const fs::path links = fs::path(root) / "etc/systemd/system";
  std::error_code error;
  fs::create_directories(links, error);
  const fs::path link = links / fs::path(unitPathInTree).filename();
  // Three steps up from etc/systemd/system is the tree's root: /root/orvik/x.service becomes
  // ../../../root/orvik/x.service.
  fs::create_symlink(fs::path("../../..") / fs::path(unitPathInTree).relative_path(), link, error);
  return !error;
}

}  // namespace installtest
