// The latest state of something that changes while it is served (the
// watch's ports), written by one thread and read by the web server's: each
// publication that differs from the one before is a new edition, and every
// event stream waiting on the feed is woken to send it.
//
// A stream that has seen the latest edition registers a wake-up and parks
// itself in one step under the feed's lock, so an edition published at any
// moment is never missed; the wake-ups run after the lock is let go, on the
// publishing thread, and must be quick (they only ask the server to go on
// with that connection).
//
// The feed bounds how many streams it serves at once, and wakes every parked
// stream each heartbeat so that it can send a comment and find out whether
// its client has gone.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace web {

class LiveFeed {
 public:
  struct Edition {
    std::uint64_t number = 0;  // 0: nothing published yet
    std::string text;
  };
  // What a stream is to do next.
  enum class Turn { Send, Heartbeat, Wait, Closed };

  explicit LiveFeed(unsigned maxStreams = 8, std::chrono::milliseconds heartbeat = std::chrono::seconds(15));
  ~LiveFeed();
  LiveFeed(const LiveFeed&) = delete;
  LiveFeed& operator=(const LiveFeed&) = delete;

  // A new edition when `text` differs from the latest.
  void Publish(std::string text);
  Edition Latest() const;

  // A stream joins before its first turn and leaves when it ends; false
  // when maxStreams are served already.
  bool Join();
  void Leave();

  // One turn of a stream that has sent edition `seen` and whose last wake
  // was `heartbeats` (its own count, kept by the feed's caller): Send with
  // the newer edition in `out`; Heartbeat when woken by one; Closed once the
  // feed is closed; else Wait, after `park` was called under the lock and
  // `wake` registered to be called once, on another thread, when there is
  // something to do.
  Turn Next(std::uint64_t seen, std::uint64_t& heartbeats, Edition& out, const std::function<void()>& park,
            std::function<void()> wake);

  // Ends every stream: each parked one is woken and its next turn is Closed.
  void Close();

 private:
  void WakeAll(std::unique_lock<std::mutex>& lock);
  void Beat();

  const unsigned maxStreams_;
  const std::chrono::milliseconds heartbeat_;
  mutable std::mutex mutex_;
  std::condition_variable stop_;
  Edition latest_;
  std::uint64_t beats_ = 0;
  bool closed_ = false;
  unsigned streams_ = 0;
  std::uint64_t nextWaiter_ = 0;
  std::map<std::uint64_t, std::function<void()>> waiters_;
  std::thread beater_;
};

}  // namespace web
