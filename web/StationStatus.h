// What a watching program tells its web view of its ports, as it happens:
// its status (the status file's JSON, served as /api/status), the tiles
// made of it (the live stream's editions) and each port's state (the
// metrics). The watch publishes on its own thread at every change; the
// server reads on its own, so serving never waits for the watch nor the
// watch for the server.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "web/LiveFeed.h"
#include "web/PortState.h"

namespace web {

class StationStatus {
 public:
  // `stateNames`: every state a port can be in, as the status names them.
  explicit StationStatus(std::vector<std::string> stateNames, std::shared_ptr<LiveFeed> feed)
      : stateNames_(std::move(stateNames)), feed_(std::move(feed)) {}

  // The watch's status JSON, as the status file holds it.
  void Publish(const std::string& statusJson);

  // The latest status, "" before the first.
  std::string StatusJson() const;
  // Every port's state, in the status's order.
  std::vector<PortState> PortStates() const;
  const std::vector<std::string>& StateNames() const { return stateNames_; }
  const std::shared_ptr<LiveFeed>& Feed() const { return feed_; }

 private:
  const std::vector<std::string> stateNames_;
  std::shared_ptr<LiveFeed> feed_;
  mutable std::mutex mutex_;
  std::string status_;
  std::vector<PortState> states_;
};

}  // namespace web
