/*
 * Publish, Beat and Close change state under the one mutex and then call WakeAll, which empties
 * the waiter map and runs its callbacks. A woken stream learns the reason by calling Next again.
 * Each registration serves for one wake, so a stream with nothing to do registers anew.
 */
#include "web/LiveFeed.h"

#include <utility>
#include <vector>

namespace web {

LiveFeed::LiveFeed(unsigned maxStreams, std::chrono::milliseconds heartbeat)
    : maxStreams_(maxStreams), heartbeat_(heartbeat), beater_([this] { Beat(); }) {}

LiveFeed::~LiveFeed() {
  // Beat leaves its loop only once closed_ is set, so joining first would wait forever.
  Close();
  beater_.join();
}

void LiveFeed::Beat() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!closed_) {
    if (stop_.wait_for(lock, heartbeat_, [this] { return closed_; })) break;
    ++beats_;
    WakeAll(lock);
    // WakeAll returns with the lock released, and the loop's test and wait need it held.
    lock.lock();
  }
}

void LiveFeed::WakeAll(std::unique_lock<std::mutex>& lock) {
  std::map<std::uint64_t, std::function<void()>> woken;
  woken.swap(waiters_);
  lock.unlock();
  for (auto& [id, wake] : woken) wake();
}

void LiveFeed::Publish(std::string text) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (closed_ || (latest_.number != 0 && latest_.text == text)) return;
  ++latest_.number;
  latest_.text = std::move(text);
  WakeAll(lock);
}

LiveFeed::Edition LiveFeed::Latest() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return latest_;
}

bool LiveFeed::Join() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_ || streams_ >= maxStreams_) return false;
  ++streams_;
  return true;
}

void LiveFeed::Leave() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (streams_ > 0) --streams_;
}

LiveFeed::Turn LiveFeed::Next(std::uint64_t seen, std::uint64_t& heartbeats, Edition& out,
                              const std::function<void()>& park, std::function<void()> wake) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_) return Turn::Closed;
  if (latest_.number > seen) {
    out = latest_;
    // Taking the beat count here too keeps an earlier beat from giving a needless heartbeat turn
    // next.
    heartbeats = beats_;
    return Turn::Send;
  }
  if (beats_ != heartbeats) {
    heartbeats = beats_;
    return Turn::Heartbeat;
  }
  // WakeAll cannot take the callback before the lock is released, so it never runs ahead of park.
  park();
  waiters_.emplace(++nextWaiter_, std::move(wake));
  return Turn::Wait;
}

void LiveFeed::Close() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (closed_) return;
  closed_ = true;
  stop_.notify_all();
  WakeAll(lock);
}

}  // namespace web
