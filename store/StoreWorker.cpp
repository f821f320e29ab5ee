#include "store/StoreWorker.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/loop/EventLoop.h"
#include "store/DatabaseSink.h"

namespace store {

namespace {

// How long a SQLite statement waits for another program's lock before the
// job goes back to the loop, and how often and how long the loop retries.
constexpr std::chrono::milliseconds kLockWait{25};
constexpr platform::Micros kLockRetry = 100 * platform::kMillisecond;
constexpr platform::Micros kLockGiveUp = 30 * platform::kSecond;
// The wait before the first attempt to connect again, and the longest.
constexpr std::chrono::seconds kFirstBackOff{1};
constexpr std::chrono::seconds kLongestBackOff{60};

void Signal(int fd) {
  const std::uint64_t one = 1;
  while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void Drain(int fd) {
  std::uint64_t count = 0;
  while (::read(fd, &count, sizeof count) < 0 && errno == EINTR) {
  }
}

}  // namespace

struct StoreWorker::Job {
  Download download = 0;
  std::variant<DownloadStart, InputRow, DownloadEnd> what;
  std::string endedAt;  // of an end: when the program told it
};

struct StoreWorker::Done {
  enum class Kind { Stored, Refused, Locked };
  Download download = 0;
  Kind kind = Kind::Stored;
  std::string why;
  Tally tally;
  std::string lost;  // the connection was lost: why, to be told
  bool back = false;  // the connection is back, to be told
};

// The thread and everything it alone touches: the database and the sinks.
struct StoreWorker::Thread {
  Thread(std::unique_ptr<Database> database, std::string target, int stopFd, int doneFd)
      : db(std::move(database)), target(std::move(target)), name(db->Name()), stopFd(stopFd), doneFd(doneFd) {
    worker = std::thread([this] { Run(); });
  }
  ~Thread() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stop = true;
    }
    Signal(stopFd);  // a statement waiting on a server gives up
    wake.notify_all();
    worker.join();
  }

  void Push(Job job) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      jobs.push_back(std::move(job));
      ++posted;
    }
    wake.notify_all();
  }
  // Until every job posted so far is served; false when `until` came first.
  bool WaitServed(std::optional<std::chrono::steady_clock::time_point> until = std::nullopt) {
    std::unique_lock<std::mutex> lock(mutex);
    const auto ready = [this] { return answered >= posted || stop; };
    if (!until) {
      served.wait(lock, ready);
      return true;
    }
    return served.wait_until(lock, *until, ready);
  }
  std::vector<Done> TakeDone() {
    Drain(doneFd);
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<Done> out(std::make_move_iterator(done.begin()), std::make_move_iterator(done.end()));
    done.clear();
    return out;
  }

  void Run() {
    for (;;) {
      Job job;
      {
        std::unique_lock<std::mutex> lock(mutex);
        const auto ready = [this] { return stop || !jobs.empty(); };
        // Ends still to be recorded are tried again once the back-off is
        // over, whether or not another job comes.
        if (unrecorded.empty()) wake.wait(lock, ready);
        else wake.wait_until(lock, nextAttempt, ready);
        if (stop) return;
        if (jobs.empty()) {
          lock.unlock();
          RetryEnds();
          continue;
        }
        job = std::move(jobs.front());
        jobs.pop_front();
      }
      Done answer = Serve(job);
      {
        std::lock_guard<std::mutex> lock(mutex);
        done.push_back(std::move(answer));
        // Readable before the loop may go on: the loop finds it at its
        // next turn.
        Signal(doneFd);
        ++answered;
      }
      served.notify_all();
    }
  }

  // Opens the database again for the ends still to be recorded and records
  // them; the loss or the return is told through an answer of no download.
  void RetryEnds() {
    Done answer;
    if (db == nullptr && !Connect(answer)) {
      if (answer.lost.empty()) return;
    } else {
      RecordEnds(answer);
    }
    std::lock_guard<std::mutex> lock(mutex);
    done.push_back(std::move(answer));
    Signal(doneFd);
  }

  // Records the ends whose database was away when they came, over the
  // connection opened again; those that still fail wait for the next.
  void RecordEnds(Done& answer) {
    for (auto it = unrecorded.begin(); db != nullptr && it != unrecorded.end();) {
      it->sink->Reconnect(db->SharedConnection());
      const Result<void> recorded = it->sink->FinishAt(it->end, it->endedAt);
      if (recorded || !db->Connection().Lost()) {
        it = unrecorded.erase(it);
        continue;
      }
      Lose(answer, recorded.Error());
      return;
    }
  }

  // The connection is gone: told once, opened again after the back-off.
  void Lose(Done& answer, const std::string& why) {
    if (!lostTold) answer.lost = why;
    lostTold = true;
    lastReason = why;
    db.reset();
    backOff = kFirstBackOff;
    nextAttempt = std::chrono::steady_clock::now() + backOff;
  }

  Done Serve(const Job& job) {
    Done answer;
    answer.download = job.download;
    const auto* end = std::get_if<DownloadEnd>(&job.what);
    if (db == nullptr && !Connect(answer)) {
      // The download's row must not stay "running": its end is recorded
      // once the database is back.
      if (end != nullptr) KeepEnd(job.download, *end, job.endedAt);
      return answer;
    }
    RecordEnds(answer);
    if (db == nullptr) {
      if (end != nullptr) KeepEnd(job.download, *end, job.endedAt);
      answer.kind = Done::Kind::Refused;
      answer.why = lastReason;
      return answer;
    }
    Result<void> result;
    if (const auto* start = std::get_if<DownloadStart>(&job.what)) {
      Result<std::unique_ptr<DatabaseSink>> sink = db->StartSink(*start);
      if (sink) sinks[job.download] = std::move(*sink);
      else result = Failure{sink.Error()};
    } else {
      auto it = sinks.find(job.download);
      if (it == sinks.end()) {
        result = Failure{"the download has no row in " + name};
      } else {
        // A download begun before its connection was lost goes on over
        // the one opened since.
        if (&it->second->Connection() != &db->Connection()) it->second->Reconnect(db->SharedConnection());
        if (const auto* row = std::get_if<InputRow>(&job.what)) {
          result = it->second->Write(*row);
          answer.tally = it->second->Counts();
        } else {
          result = it->second->FinishAt(*end, job.endedAt);
          answer.tally = it->second->Counts();
          if (result || !db->Connection().Lost()) sinks.erase(it);
          else KeepEnd(job.download, *end, job.endedAt);
        }
      }
    }
    if (result) return answer;
    answer.kind = Done::Kind::Refused;
    answer.why = result.Error();
    if (db->Connection().Lost()) {
      Lose(answer, result.Error());
    } else if (db->Connection().LastRefusal() == SqlConnection::Refusal::Conflict &&
               db->Connection().Dialect() == Dialect::Sqlite) {
      answer.kind = Done::Kind::Locked;
    }
    return answer;
  }

  // Opens the database again once its back-off is over; false, with the
  // answer filled, when it is not there yet.
  bool Connect(Done& answer) {
    const auto now = std::chrono::steady_clock::now();
    answer.kind = Done::Kind::Refused;
    if (now < nextAttempt) {
      const auto wait = std::chrono::duration_cast<std::chrono::seconds>(nextAttempt - now).count() + 1;
      answer.why = "the database " + name + " is not reachable (" + lastReason + "); trying again in " +
                   std::to_string(wait) + " s";
      return false;
    }
    Result<std::unique_ptr<Database>> opened = Database::Open(target, Access::ReadWrite, stopFd);
    if (!opened) {
      lastReason = opened.Error();
      answer.why = opened.Error();
      if (!lostTold) answer.lost = opened.Error();
      lostTold = true;
      nextAttempt = std::chrono::steady_clock::now() + backOff;
      backOff = std::min(backOff * 2, std::chrono::duration_cast<std::chrono::seconds>(kLongestBackOff));
      return false;
    }
    db = std::move(*opened);
    db->SetLockWait(kLockWait);
    answer.kind = Done::Kind::Stored;
    answer.back = lostTold;
    lostTold = false;
    backOff = kFirstBackOff;
    return true;
  }

  std::unique_ptr<Database> db;  // null while the connection is lost
  const std::string target;      // in memory only: it may hold a password
  const std::string name;
  // The download's sink and its end, to be recorded once the database is
  // back (nothing when it has no sink: its row was never added).
  void KeepEnd(Download d, const DownloadEnd& end, const std::string& endedAt) {
    auto it = sinks.find(d);
    if (it == sinks.end()) return;
    unrecorded.push_back({std::move(it->second), end, endedAt});
    sinks.erase(it);
  }

  struct UnrecordedEnd {
    std::unique_ptr<DatabaseSink> sink;
    DownloadEnd end;
    std::string endedAt;
  };

  std::map<Download, std::unique_ptr<DatabaseSink>> sinks;
  std::vector<UnrecordedEnd> unrecorded;
  bool lostTold = false;
  std::chrono::seconds backOff = kFirstBackOff;
  std::chrono::steady_clock::time_point nextAttempt{};
  std::string lastReason;

  const int stopFd;
  const int doneFd;
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable served;
  std::deque<Job> jobs;
  std::deque<Done> done;
  std::uint64_t posted = 0;
  std::uint64_t answered = 0;
  bool stop = false;
  std::thread worker;
};

Result<std::unique_ptr<StoreWorker>> StoreWorker::Start(const std::string& target, Events events) {
  const int stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  const int doneFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stopFd < 0 || doneFd < 0) {
    if (stopFd >= 0) ::close(stopFd);
    if (doneFd >= 0) ::close(doneFd);
    return Failure{"cannot start the database's thread: " + std::string(std::strerror(errno))};
  }
  Result<std::unique_ptr<Database>> db = Database::Open(target, Access::ReadWrite, stopFd);
  if (!db) {
    ::close(stopFd);
    ::close(doneFd);
    return Failure{db.Error()};
  }
  (*db)->SetLockWait(kLockWait);
  const std::string name = (*db)->Name();
  auto thread = std::make_unique<Thread>(std::move(*db), target, stopFd, doneFd);
  return std::unique_ptr<StoreWorker>(new StoreWorker(name, std::move(thread), std::move(events)));
}

StoreWorker::StoreWorker(std::string name, std::unique_ptr<Thread> thread, Events events)
    : name_(std::move(name)), thread_(std::move(thread)), events_(std::move(events)) {
  platform::EventLoop::Current().WatchFd(thread_->doneFd, POLLIN, [this](short) { TakeDone(); });
}

StoreWorker::~StoreWorker() {
  platform::EventLoop& loop = platform::EventLoop::Current();
  loop.UnwatchFd(thread_->doneFd);
  for (auto& [d, state] : downloads_)
    if (state.retryTask != 0) loop.Cancel(state.retryTask);
  const int stopFd = thread_->stopFd;
  const int doneFd = thread_->doneFd;
  thread_.reset();
  ::close(stopFd);
  ::close(doneFd);
}

namespace {

// A download through the worker whose rows are committed after Write
// returns; the host holds its reader's reset until they are.
class LaterSink : public RecordSink {
 public:
  LaterSink(StoreWorker& worker, StoreWorker::Download d) : worker_(worker), d_(d) {}
  ~LaterSink() override {
    if (!finished_) static_cast<void>(Finish(DownloadEnd{Outcome::Stopped, 0, false}));
  }
  Result<void> Write(const InputRow& row) override {
    if (std::optional<std::string> refused = worker_.Refused(d_)) return Failure{*refused};
    worker_.Write(d_, row);
    return {};
  }
  Result<void> Finish(const DownloadEnd& end) override {
    if (finished_) return {};
    finished_ = true;
    tally_ = worker_.Counts(d_);
    auto result = std::make_shared<std::optional<Result<Tally>>>();
    worker_.End(d_, end, [result](const Result<Tally>& t) { *result = t; });
    if (!worker_.Settle(d_, kEndWait) || !*result)
      return Failure{"the end of the download is not recorded yet in " + worker_.Name()};
    if (!**result) return Failure{(*result)->Error()};
    tally_ = ***result;
    return {};
  }
  Tally Counts() const override { return tally_.download != 0 ? tally_ : worker_.Counts(d_); }
  std::optional<std::size_t> DurableRecords() const override { return worker_.CommittedRecords(d_); }
  std::optional<std::string> Refusal() const override { return worker_.Refused(d_); }
  void OnDurable(std::function<void()> changed) override { worker_.OnChanged(d_, std::move(changed)); }

 private:
  static constexpr std::chrono::milliseconds kEndWait{100};
  StoreWorker& worker_;
  StoreWorker::Download d_;
  Tally tally_;
  bool finished_ = false;
};

// A download through the worker, one committed row at a time.
class SettledSink : public RecordSink {
 public:
  SettledSink(StoreWorker& worker, StoreWorker::Download d) : worker_(worker), d_(d) {}
  ~SettledSink() override {
    if (!finished_) static_cast<void>(Finish(DownloadEnd{Outcome::Stopped, 0, false}));
  }
  Result<void> Write(const InputRow& row) override {
    if (std::optional<std::string> refused = worker_.Refused(d_)) return Failure{*refused};
    worker_.Write(d_, row);
    worker_.Settle(d_);
    if (std::optional<std::string> refused = worker_.Refused(d_)) return Failure{*refused};
    tally_ = worker_.Counts(d_);
    return {};
  }
  Result<void> Finish(const DownloadEnd& end) override {
    if (finished_) return {};
    finished_ = true;
    std::optional<Result<Tally>> ended;
    worker_.End(d_, end, [&ended](const Result<Tally>& t) { ended = t; });
    worker_.Settle(d_);
    if (!ended) return Failure{"the end of the download was not recorded"};
    if (!*ended) return Failure{ended->Error()};
    tally_ = **ended;
    return {};
  }
  Tally Counts() const override { return tally_; }

 private:
  StoreWorker& worker_;
  StoreWorker::Download d_;
  Tally tally_;
  bool finished_ = false;
};

}  // namespace

Result<std::unique_ptr<RecordSink>> StoreWorker::StartDownload(const DownloadStart& start, Commits commits) {
  const Download d = Begin(start);
  // Its row is added on the thread; a refusal there refuses its records.
  if (commits == Commits::Later) return std::unique_ptr<RecordSink>(std::make_unique<LaterSink>(*this, d));
  Settle(d);
  if (std::optional<std::string> refused = Refused(d)) {
    End(d, DownloadEnd{Outcome::Stopped, 0, false}, [](const Result<Tally>&) {});
    Settle(d);
    return Failure{*refused};
  }
  return std::unique_ptr<RecordSink>(std::make_unique<SettledSink>(*this, d));
}

void StoreWorker::OnChanged(Download d, std::function<void()> changed) {
  auto it = downloads_.find(d);
  if (it != downloads_.end()) it->second.changed = std::move(changed);
}

bool StoreWorker::Settle(Download d, std::optional<std::chrono::milliseconds> limit) {
  platform::EventLoop& loop = platform::EventLoop::Current();
  std::optional<std::chrono::steady_clock::time_point> until;
  if (limit) until = std::chrono::steady_clock::now() + *limit;
  for (;;) {
    auto it = downloads_.find(d);
    if (it == downloads_.end()) return true;
    State& s = it->second;
    if (s.retryTask != 0) {
      // The host cannot go on before the row is in: the retry is waited
      // for here (on the virtual clock, as time that passes).
      if (until && std::chrono::steady_clock::now() >= *until) return false;
      loop.Cancel(s.retryTask);
      s.retryTask = 0;
      loop.Sleep(kLockRetry);
      Post(d);
      continue;
    }
    if (!s.inFlight) return true;
    const bool served = thread_->WaitServed(until);
    TakeDone();
    if (!served) return false;
  }
}

StoreWorker::Download StoreWorker::Begin(const DownloadStart& start) {
  const Download d = next_++;
  downloads_[d].pending.push_back({start});
  Post(d);
  return d;
}

void StoreWorker::Write(Download d, const InputRow& row) {
  auto it = downloads_.find(d);
  if (it == downloads_.end() || it->second.refused) return;  // dropped: the download is refused
  it->second.pending.push_back({row});
  Post(d);
}

void StoreWorker::End(Download d, const DownloadEnd& end, std::function<void(const Result<Tally>&)> ended) {
  auto it = downloads_.find(d);
  if (it == downloads_.end()) {
    ended(Failure{"no such download"});
    return;
  }
  it->second.ended = std::move(ended);
  it->second.endedAt = UtcNow();
  it->second.pending.push_back({end});
  Post(d);
}

void StoreWorker::Post(Download d) {
  auto it = downloads_.find(d);
  if (it == downloads_.end()) return;
  State& s = it->second;
  if (s.inFlight || s.retryTask != 0 || s.pending.empty()) return;
  s.inFlight = true;
  thread_->Push(Job{d, s.pending.front().what, s.endedAt});
  // On the virtual clock no time passes while the database works.
  if (platform::EventLoop::Current().IsVirtual()) thread_->WaitServed();
}

void StoreWorker::TakeDone() {
  for (const Done& done : thread_->TakeDone()) Apply(done);
}

void StoreWorker::Apply(const Done& done) {
  if (!done.lost.empty() && events_.lost) events_.lost(done.lost);
  if (done.back && events_.back) events_.back("the connection to " + name_ + " is back");
  auto it = downloads_.find(done.download);
  if (it == downloads_.end()) return;
  State& s = it->second;
  s.inFlight = false;
  platform::EventLoop& loop = platform::EventLoop::Current();
  const Pending job = s.pending.front();
  const bool isEnd = std::holds_alternative<DownloadEnd>(job.what);

  std::optional<std::string> refusal;
  if (done.kind == Done::Kind::Locked) {
    const platform::Micros now = loop.Now();
    if (!s.lockedSince) s.lockedSince = now;
    if (now - *s.lockedSince < kLockGiveUp) {
      s.retryTask = loop.ScheduleAfter(kLockRetry, [this, d = done.download] {
        auto again = downloads_.find(d);
        if (again == downloads_.end()) return;
        again->second.retryTask = 0;
        Post(d);
      });
      return;
    }
    refusal = done.why + " (" + name_ + " stayed locked by another program for " +
              std::to_string(kLockGiveUp / platform::kSecond) + " s)";
  } else if (done.kind == Done::Kind::Refused) {
    refusal = done.why;
  }
  s.lockedSince.reset();
  s.pending.pop_front();

  if (isEnd) {
    std::function<void(const Result<Tally>&)> ended = std::move(s.ended);
    const Tally tally = done.tally;
    downloads_.erase(it);
    if (ended) {
      if (refusal) ended(Failure{*refusal});
      else ended(tally);
    }
    return;
  }
  if (refusal) {
    if (!s.refused) s.refused = *refusal;
    // The rows after it are not stored; the end still is, when it can be.
    std::erase_if(s.pending, [](const Pending& p) { return !std::holds_alternative<DownloadEnd>(p.what); });
  } else {
    s.tally = done.tally;
    if (const auto* row = std::get_if<InputRow>(&job.what)) {
      ++s.rows;
      if (row->type != 0) ++s.records;
    }
  }
  Post(done.download);
  // A callback may end the download: it is looked up again.
  if (auto again = downloads_.find(done.download); again != downloads_.end() && again->second.changed) {
    const std::function<void()> changed = again->second.changed;
    changed();
  }
  if (events_.changed) events_.changed(done.download);
}

std::size_t StoreWorker::CommittedRows(Download d) const {
  auto it = downloads_.find(d);
  return it == downloads_.end() ? 0 : it->second.rows;
}

std::size_t StoreWorker::CommittedRecords(Download d) const {
  auto it = downloads_.find(d);
  return it == downloads_.end() ? 0 : it->second.records;
}

std::size_t StoreWorker::Waiting(Download d) const {
  auto it = downloads_.find(d);
  if (it == downloads_.end()) return 0;
  return static_cast<std::size_t>(std::count_if(it->second.pending.begin(), it->second.pending.end(), [](const Pending& p) {
    return std::holds_alternative<InputRow>(p.what);
  }));
}

std::optional<std::string> StoreWorker::Refused(Download d) const {
  auto it = downloads_.find(d);
  return it == downloads_.end() ? std::nullopt : it->second.refused;
}

Tally StoreWorker::Counts(Download d) const {
  auto it = downloads_.find(d);
  return it == downloads_.end() ? Tally{} : it->second.tally;
}

}  // namespace store
