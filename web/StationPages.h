// The station's pages, plain HTML with no script: the station at a glance
// (totals, records per hour and per day, the latest downloads), the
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
  StationPages(StationQueries& queries, std::string storeName, Clock now)
      : queries_(queries), storeName_(std::move(storeName)), now_(std::move(now)) {}

  HttpResponse Overview();
  HttpResponse Downloads(const HttpRequest& request);
  HttpResponse Records(const HttpRequest& request);
  HttpResponse Readers();
  HttpResponse NotFound(const std::string& path);

 private:
  HttpResponse Page(int status, const std::string& title, const std::string& content) const;
  HttpResponse Trouble(int status, const std::string& title, const std::string& why) const;

  StationQueries& queries_;
  std::string storeName_;
  Clock now_;
};

}  // namespace web
