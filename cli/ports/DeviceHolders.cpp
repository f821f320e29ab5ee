/*
 * Finds the processes that have a device open by walking the numbered directories under procRoot
 * and reading the links in their fd directories. ProcessesHolding does this for several paths in
 * one pass. OtherProcessesHolding resolves one path to its real device, asks ProcessesHolding
 * about it and drops this process and, on request, those found by OtherEndHolders. Processes whose
 * fd directory cannot be opened are passed over, so an empty result does not prove that nobody
 * holds the device.
 */
#include "cli/ports/DeviceHolders.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <system_error>

namespace cli {
namespace {

namespace fs = std::filesystem;

std::string ProcessName(const fs::path& process) {
  std::ifstream in(process / "comm");
  std::string line;
  if (!in || !std::getline(in, line)) return "";
  return line;
}

bool IsNumber(const std::string& text) {
  // The empty check is needed because all_of is true for an empty string. Entries of /proc such as
  // self or meminfo fail the digit test.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// For a pseudo-terminal's device /dev/pts/N: the processes holding its
// other end (a master whose tty-index is N, or one whose index the kernel
// does not say), such as the simulated reader. They hold the device too, to
// keep the line up, and take nothing from it.
std::set<std::string> OtherEndHolders(const fs::path& device, const std::string& procRoot) {
  std::set<std::string> pids;
  if (device.parent_path() != "/dev/pts") return pids;
  const std::string index = device.filename().string();
  std::error_code ec;
  // Given an error code, an iterator on a directory that cannot be opened equals the end instead
  // of throwing, so the loop is skipped.
  for (const auto& entry : fs::directory_iterator(procRoot, ec)) {
    const std::string pid = entry.path().filename().string();
    if (!IsNumber(pid)) continue;
    std::error_code fdError;
    for (const auto& fd : fs::directory_iterator(entry.path() / "fd", fdError)) {
      std::error_code linkError;
      const std::string target = fs::read_symlink(fd.path(), linkError).string();
      // The master's link names only the multiplexer, not which /dev/pts/N it belongs to; that
      // number has to come from fdinfo.
      if (linkError || (target != "/dev/ptmx" && target != "/dev/pts/ptmx")) continue;
      std::ifstream info(entry.path() / "fdinfo" / fd.path().filename());
      std::string line;
      std::optional<std::string> ttyIndex;
      while (std::getline(info, line)) {
        if (line.rfind("tty-index:", 0) != 0) continue;
        // The key is 10 characters long, so the search starts right behind it: "tty-index:", a tab
        // and "3" give "3".
        const auto digits = line.find_first_not_of(" \t", 10);
        ttyIndex = digits == std::string::npos ? "" : line.substr(digits);
      }
      if (!ttyIndex || *ttyIndex == index) pids.insert(pid);
    }
  }
  return pids;
}

}  // namespace

std::vector<std::vector<std::string>> ProcessesHolding(const std::vector<std::string>& paths,
                                                       const std::string& procRoot) {
  std::vector<std::vector<std::string>> holders(paths.size());
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(procRoot, ec)) {
    const std::string pid = entry.path().filename().string();
    if (!IsNumber(pid)) continue;
    // One flag per path, so a process with several descriptors on the same device is listed once
    // for it.
    std::vector<bool> holds(paths.size(), false);
    std::error_code fdError;
    for (const auto& fd : fs::directory_iterator(entry.path() / "fd", fdError)) {
      std::error_code linkError;
      const std::string target = fs::read_symlink(fd.path(), linkError).string();
      if (linkError) continue;
      // Targets are compared as text, so a path that is itself a link matches nothing here;
      // callers pass the resolved device.
      for (std::size_t i = 0; i < paths.size(); ++i)
        if (target == paths[i]) holds[i] = true;
    }
    if (std::find(holds.begin(), holds.end(), true) == holds.end()) continue;
    // Read only for processes that hold something. An entry is "812 (cat)", or "812" when the name
    // cannot be read.
    const std::string name = ProcessName(entry.path());
    for (std::size_t i = 0; i < paths.size(); ++i)
      if (holds[i]) holders[i].push_back(name.empty() ? pid : pid + " (" + name + ")");
  }
  return holders;
}

std::vector<std::string> OtherProcessesHolding(const std::string& path, OtherEnd otherEnd,
                                               const std::string& procRoot) {
  std::error_code ec;
  const fs::path device = fs::canonical(path, ec);
  // A path that does not resolve has no device to look for, and the answer is an empty list.
  if (ec) return {};
  std::set<std::string> passed;
  if (otherEnd == OtherEnd::NotCounted) passed = OtherEndHolders(device, procRoot);
  passed.insert(std::to_string(::getpid()));
  std::vector<std::string> others;
  std::vector<std::vector<std::string>> holders = ProcessesHolding({device.string()}, procRoot);
  for (std::string& holder : holders.front()) {
    // Cutting at the first space leaves the pid: "812 (cat)" gives "812". Without a space, find
    // returns npos and substr keeps the whole text.
    if (passed.count(holder.substr(0, holder.find(' '))) == 0) others.push_back(std::move(holder));
  }
  return others;
}

std::string JoinedHolders(const std::vector<std::string>& holders) {
  std::string text;
  for (const std::string& holder : holders) text += (text.empty() ? "" : ", ") + holder;
  return text;
}

}  // namespace cli
