// The store a site reads, opened again when its connection is lost (a
// PostgreSQL server restarted, a network gone): the request that finds the
// connection lost opens a new one, and while that fails, requests are
// answered at once with why, and the next attempt waits 1, 2, 4 ... up to
// 60 s. The loss and the return are each told once.
//
// A database is shared: an export that is still streaming keeps the one it
// began on, so opening a new one never pulls a connection from under it.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/base/Result.h"
#include "store/Database.h"

namespace web {

class StoreLink {
 public:
  using Opener = std::function<Result<std::unique_ptr<store::Database>>()>;
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  using Say = std::function<void(const std::string&)>;

  StoreLink(std::unique_ptr<store::Database> db, Opener open, Say say,
            Clock now = [] { return std::chrono::steady_clock::now(); });

  // The database to read, opened again first when its connection was lost;
  // a failure says why there is none now.
  Result<std::shared_ptr<store::Database>> Current();
  // The store as a user may see it (a password masked).
  const std::string& Name() const { return name_; }

 private:
  std::shared_ptr<store::Database> db_;
  Opener open_;
  Say say_;
  Clock now_;
  std::string name_;
  bool lost_ = false;
  std::string why_;
  std::chrono::steady_clock::time_point nextTry_{};
  std::chrono::seconds wait_{1};
};

}  // namespace web
