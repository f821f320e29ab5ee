/*
 * Puts the web view together from the bottom up: live feed, port status, optional store link,
 * site, then the server that passes requests to the site. Each part uses those made before it, so
 * the server starts last and is taken down first.
 */
#include "cli/watch/WatchWebView.h"

#include <ctime>

#include "store/Database.h"

namespace cli {

Result<std::unique_ptr<WatchWebView>> WatchWebView::Start(web::ListenSetup listen, const std::string& db,
                                                         std::vector<std::string> stateNames, Say say) {
  std::unique_ptr<WatchWebView> view(new WatchWebView());
  // Made before the first early return: a failed Start also destroys the view, and the destructor
  // calls the feed without a check.
  view->feed_ = std::make_shared<web::LiveFeed>();
  view->status_ = std::make_unique<web::StationStatus>(std::move(stateNames), view->feed_);
  if (!db.empty()) {
    Result<std::unique_ptr<store::Database>> opened = store::Database::Open(db, store::Access::ReadOnly);
    if (!opened) return Failure{"the web view cannot read the store: " + opened.Error()};
    // The reopening function keeps its own copy of `db`, as it outlives this call.
    view->store_ = std::make_unique<web::StoreLink>(
        std::move(*opened), [db] { return store::Database::Open(db, store::Access::ReadOnly); }, std::move(say));
  }
  view->site_ = std::make_unique<web::StationSite>(view->store_.get(), *view->status_, [] { return std::time(nullptr); });
  web::StationSite* site = view->site_.get();
  Result<std::unique_ptr<web::HttpServer>> server = web::HttpServer::Start(
      listen.address, std::move(listen.token), [site](const web::HttpRequest& r) { return site->Handle(r); });
  if (!server) return Failure{server.Error()};
  view->server_ = std::move(*server);
  view->address_ = listen.address;
  // Taken from the running server, so that Url() names the port really in use.
  view->address_.port = view->server_->Port();
  return view;
}

WatchWebView::~WatchWebView() {
  // Every live stream ends first, then the server stops; the site and the
  // store go after it.
  feed_->Close();
  server_.reset();
}

std::string WatchWebView::Url() const { return address_.Url(); }

}  // namespace cli
