// The station's pages, plain HTML with no script of their own: the station
// at a glance (totals, records per hour and per day, the latest downloads;
// a watch's live page adds its cradles and the script), the
// downloads (paged, newest first), the records (filtered, paged by cursor,
// newest first, with CSV and JSON links for the same filter) and the
// readers. Every text from the store or the request is escaped.
#pragma once

#include <ctime>
#include <functional>
#include <string>

#include "web/HttpRequest.h"
#include "web/HttpResponse.h"
#include "web/StationQueries.h"

namespace web {

class StationPages {
 public:
  using Clock = std::function<std::time_t()>;
  // `storeName`: the store as a user may see it (a password masked).
  // `queries` null: a watch without a store, whose page has only its
  // cradles. `logout`: the pages carry a Log out button (the request came
  // in on a login's session).
  StationPages(StationQueries* queries, std::string storeName, Clock now, bool logout = false)
      : queries_(queries), storeName_(std::move(storeName)), now_(std::move(now)), logout_(logout) {}

  // The station at a glance; `cradles`, when given, is the live tiles'
  // section, shown first, and the page carries the script that keeps it
  // up to date.
  HttpResponse Overview(const std::string& cradles = {});
  // The part of the station page below the cradles (the totals, both
  // charts and the latest downloads) alone, as the live page fetches it
  // again when a download has ended: one element, <div id="summary">.
  HttpResponse SummaryFragment();
  HttpResponse Downloads(const HttpRequest& request);
  HttpResponse Records(const HttpRequest& request);
  HttpResponse Readers();
  HttpResponse NotFound(const std::string& path);

 private:
  HttpResponse Page(int status, const std::string& title, const std::string& content, bool live = false) const;
  HttpResponse Trouble(int status, const std::string& title, const std::string& why) const;
  Result<std::string> Summary();

  StationQueries* queries_;
  std::string storeName_;
  Clock now_;
  bool logout_;
};

}  // namespace web
