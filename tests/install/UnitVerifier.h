// systemd-analyze verify on the orvik-watch unit of an installed tree that
// lies in a folder (a staged installation, an unpacked package) as if that
// folder were the root: the unit's program, its manual page and the units
// it depends on are looked up in the tree, not on this machine.
#pragma once

#include <string>

namespace installtest {

struct Verdict {
  bool available = false;  // false: systemd-analyze is not here (why in output)
  int status = -1;
  std::string output;  // what it wrote, standard output and error together
};

// Verifies the unit of that name as systemd finds it in the tree's unit
// folders. systemd's own targets and slices (which every service depends
// on) are copied from this machine into the tree's /etc/systemd/system
// first; manDir is the tree's manual folder the unit's man: link points into.
Verdict VerifyUnit(const std::string& root, const std::string& unit, const std::string& manDir);

// Makes a unit file that lies outside systemd's folders (under a home
// prefix) known in the tree as `systemctl link` does: a link to it in
// /etc/systemd/system, relative, so that it resolves inside the tree.
bool LinkUnit(const std::string& root, const std::string& unitPathInTree);

}  // namespace installtest
