// Which processes have a device open, e.g. "812 (ModemManager)": what
// `orvik ports` lists beside each device, and what a failed or shared open
// of the reader's port names. Only the processes whose open files this user
// may read are seen.
#pragma once

#include <string>
#include <vector>

namespace cli {

// For each of paths, the processes that hold it open, in the order /proc
// lists them. A path matches an open file's link exactly. procRoot stands
// for /proc (a test passes a tree of its own).
std::vector<std::vector<std::string>> ProcessesHolding(const std::vector<std::string>& paths,
                                                       const std::string& procRoot = "/proc");

// Whether the processes at a pseudo-terminal's other end count: they hold
// the device too (to keep the line up) but take nothing from it.
enum class OtherEnd { Counted, NotCounted };

// The processes other than this one holding the device that path names
// (itself or, for a stable name, the device it links to).
std::vector<std::string> OtherProcessesHolding(const std::string& path, OtherEnd otherEnd,
                                               const std::string& procRoot = "/proc");

// "812 (ModemManager), 900 (cat)".
std::string JoinedHolders(const std::vector<std::string>& holders);

}  // namespace cli
