// The watch's own web view (orvik watch --http): the station's pages and
// API over the watch's store, read through a connection of its own, and a
// live tile for every cradle. The server runs on its own thread; the watch
// only hands it each new status (Publish), which costs the loop a copy and
// never waits for a client.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/base/Result.h"
#include "web/HttpServer.h"
#include "web/LiveFeed.h"
#include "web/ListenSetup.h"
#include "web/StationSite.h"
#include "web/StationStatus.h"
#include "web/StoreLink.h"

namespace cli {

class WatchWebView {
 public:
  using Say = web::StoreLink::Say;

  // Listens as `listen` says, over the store `db` (empty: none, only the
  // cradles); `stateNames`: every state a port can be in. A failure when the
  // store cannot be opened to read or the address not listened on.
  static Result<std::unique_ptr<WatchWebView>> Start(web::ListenSetup listen, const std::string& db,
                                                    std::vector<std::string> stateNames, Say say);
  ~WatchWebView();

  void Publish(const std::string& statusJson) { status_->Publish(statusJson); }
  // "http://127.0.0.1:8080/"
  std::string Url() const;

 private:
  WatchWebView() = default;

  web::ListenAddress address_;
  std::shared_ptr<web::LiveFeed> feed_;
  std::unique_ptr<web::StationStatus> status_;
  std::unique_ptr<web::StoreLink> store_;
  std::unique_ptr<web::StationSite> site_;
  std::unique_ptr<web::HttpServer> server_;
};

}  // namespace cli
