/*
 * Hands out one shared database connection and, once it is lost, opens it again at growing
 * intervals. Nothing runs in the background: a call to Current makes the attempt, or fails at once
 * while the wait lasts.
 */
#include "web/StoreLink.h"

namespace web {

namespace {

constexpr std::chrono::seconds kLongestWait{60};

}  // namespace

StoreLink::StoreLink(std::unique_ptr<store::Database> db, Opener open, Say say, Clock now)
    : db_(std::move(db)), open_(std::move(open)), say_(std::move(say)), now_(std::move(now)), name_(db_->Name()) {}

Result<std::shared_ptr<store::Database>> StoreLink::Current() {
  if (db_ && !db_->Connection().Lost()) return db_;
  if (!lost_) {
    lost_ = true;
    db_.reset();
    why_ = "the connection to " + name_ + " is lost";
    say_(why_ + "; opening it again");
    // The first try is due at once, in this same call.
    nextTry_ = now_();
    wait_ = std::chrono::seconds(1);
  }
  if (now_() < nextTry_) return Failure{why_ + "; opening it again shortly"};
  Result<std::unique_ptr<store::Database>> opened = open_();
  if (!opened) {
    why_ = "the connection to " + name_ + " is lost (" + opened.Error() + ")";
    nextTry_ = now_() + wait_;
    // Failed tries are followed by waits of 1, 2, 4, 8, 16 and 32 seconds, then 60, as 64 is over
    // the limit.
    wait_ = std::min(wait_ * 2, kLongestWait);
    return Failure{opened.Error()};
  }
  db_ = std::move(*opened);
  lost_ = false;
  say_(name_ + " answers again");
  return db_;
}

}  // namespace web
