/*
 * Takes in the watch's status JSON, keeps it together with the port states read from it, and
 * passes the tiles made of it to the feed. One mutex guards the text and the states, and readers
 * get copies. Text that does not parse is kept as it came, with no port states.
 */
#include "web/StationStatus.h"

#include <nlohmann/json.hpp>

#include "web/PortTile.h"

namespace web {

void StationStatus::Publish(const std::string& statusJson) {
  const nlohmann::json status = nlohmann::json::parse(statusJson, nullptr, false);
  std::vector<PortState> states;
  if (status.is_object() && status.contains("ports") && status["ports"].is_array())
    for (const nlohmann::json& port : status["ports"])
      if (port.is_object()) {
        const auto group = port.find("group");
        states.push_back({port.value("device", std::string()), port.value("state", std::string()),
                          group != port.end() && group->is_number_integer() ? std::to_string(group->get<std::int64_t>())
                                                                            : std::string()});
      }
  {
    // Parsing is done before the lock, so readers wait only while the text and the states are
    // replaced, both together.
    std::lock_guard<std::mutex> lock(mutex_);
    status_ = statusJson;
    states_ = std::move(states);
  }
  feed_->Publish(TilesJson(PortTile::FromStatus(status)));
}

std::string StationStatus::StatusJson() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return status_;
}

std::vector<PortState> StationStatus::PortStates() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return states_;
}

}  // namespace web
