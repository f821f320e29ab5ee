// One cradle as the station page shows it, worked out from its entry in the
// watch's status: the state a person reads at a glance (empty, docked,
// downloading, done, failed, needs attention, ...), the reader in it, the
// progress of a download and how the last one ended. The page's first view
// and every live update carry the same tiles, so the browser only puts the
// texts in place.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace web {

struct PortTile {
  std::string device;
  std::string state;     // a class name: empty, docked, downloading, done, failed, needs-attention, ...
  std::string label;     // "Downloading 42 %"
  std::string reader;    // "Reader 300", or "" when none is known
  std::string progress;  // "17 records so far" while downloading, else ""
  std::string last;      // "Last download 2026-12-25T10:00:02: 12 records, stored", or ""
  std::string lastOutcome;  // stored, failed, stopped, or ""
  std::string problem;   // what is wrong with the port, or ""
  std::string group;     // "Group 2" in a watch served in groups, else ""

  // The tiles of every port of a status object (as the status file holds
  // it); none for anything else.
  static std::vector<PortTile> FromStatus(const nlohmann::json& status);
  nlohmann::json Json() const;
};

// The tiles as the station page's section (every text escaped).
std::string TilesHtml(const std::vector<PortTile>& tiles);
// The tiles as the live stream sends them: {"tiles": [...]}.
std::string TilesJson(const std::vector<PortTile>& tiles);

}  // namespace web
