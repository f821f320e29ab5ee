// The database on a thread of its own, so that the program's event loop
// never waits for it: the loop posts a download's rows and gets each
// commit back on the loop, through a descriptor the loop watches.
//
//   auto worker = store::StoreWorker::Start("scans.db", events);
//   store::StoreWorker::Download d = (*worker)->Begin({readerId, device, station});
//   (*worker)->Write(d, row);              // returns at once; committed in order
//   (*worker)->CommittedRecords(d) ...     // what is durable so far
//   (*worker)->End(d, end, [](const Result<store::Tally>& t) { ... });
//
// A download's rows are stored one after the other, each in its own
// transaction (DatabaseSink); downloads of several ports share the thread.
// A row counts as committed only once the database the user named holds it
// (a SQLite file still at its name). The first row that cannot be stored
// refuses the download (Refused): its later rows are dropped, its end is
// still recorded when it can be, and its reader must not be reset.
//
// Every call is bounded: a PostgreSQL server that stops answering costs a
// statement's bound (5 s) and the connection, which is opened again at the
// next download, after a back-off of 1, 2, 4 ... up to 60 s; the loss and
// the return are told once each. A SQLite file locked by another program
// is tried again on the loop's timer (every 100 ms, for at most 30 s), not
// by a wait on the thread.
//
// On the virtual clock the loop waits for every job it posts before it goes
// on, so virtual time never runs ahead of the database's real-time work and
// the order of commits and the control's steps is the same at every run.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "platform/base/Result.h"
#include "store/Database.h"

namespace store {

class StoreWorker {
 public:
  using Download = std::uint64_t;

  // What the program hears on the loop.
  struct Events {
    std::function<void(const std::string&)> lost;  // once when the connection is lost, with why
    std::function<void(const std::string&)> back;  // once when it is back
    std::function<void(Download)> changed;         // a download's commits or refusal changed
  };

  // Opens `target` for writing (bounded) and starts the thread; a failure
  // says why it cannot be opened.
  static Result<std::unique_ptr<StoreWorker>> Start(const std::string& target, Events events);
  // Ends the thread at once: a statement in progress on a server is given
  // up, rows not yet stored are dropped (their readers were not reset).
  ~StoreWorker();
  StoreWorker(const StoreWorker&) = delete;
  StoreWorker& operator=(const StoreWorker&) = delete;

  // The database as a message shows it.
  const std::string& Name() const { return name_; }

  // A new download: its row is added before any of its rows is stored.
  Download Begin(const DownloadStart& start);
  // How a download's sink hands its rows over.
  enum class Commits {
    // Write returns once the row is committed (or refused): for a host
    // whose reader is reset as soon as its last row is taken.
    BeforeWriteReturns,
    // Write returns at once; DurableRecords and OnDurable tell the commits,
    // for a host that holds the reader's reset until they are all in.
    Later,
  };
  // A new download as a sink; its row is added before it returns (with
  // Commits::Later: before its first row, and a refusal is the sink's
  // Refusal), and a failure says why not. The worker must outlive it. Its Finish waits for
  // the end to be recorded, at most 0.1 s with Commits::Later (a server that
  // stopped answering does not hold up the program's end).
  Result<std::unique_ptr<RecordSink>> StartDownload(const DownloadStart& start,
                                                    Commits commits = Commits::BeforeWriteReturns);
  // Waits on the loop's thread until every row posted for the download is
  // committed or refused (a locked SQLite file is tried again meanwhile,
  // every 100 ms of the loop's clock, for at most 30 s), or `limit` of real
  // time has passed; false then.
  bool Settle(Download d, std::optional<std::chrono::milliseconds> limit = std::nullopt);
  // `changed` is called on the loop whenever the download's commits or
  // refusal change.
  void OnChanged(Download d, std::function<void()> changed);
  // Stores the row after the download's earlier ones.
  void Write(Download d, const InputRow& row);
  // Records the end after the download's rows; `ended` is called on the
  // loop with the counts, or why the end could not be recorded. The
  // download is forgotten after it.
  void End(Download d, const DownloadEnd& end, std::function<void(const Result<Tally>&)> ended);

  // The download's rows (its clock row and records) and records alone that
  // are committed in the database the user named.
  std::size_t CommittedRows(Download d) const;
  std::size_t CommittedRecords(Download d) const;
  // Rows posted and not yet committed (nor dropped).
  std::size_t Waiting(Download d) const;
  // Why the download cannot store its rows; nothing while it can.
  std::optional<std::string> Refused(Download d) const;
  // What the database made of the download so far.
  Tally Counts(Download d) const;

  // Jobs between the loop and the thread (the thread's side is private to
  // StoreWorker.cpp).
  struct Job;
  struct Done;
  struct Thread;

 private:
  struct Pending {
    std::variant<DownloadStart, InputRow, DownloadEnd> what;
  };
  struct State {
    std::deque<Pending> pending;
    bool inFlight = false;
    std::size_t rows = 0;
    std::size_t records = 0;
    std::optional<std::string> refused;
    Tally tally;
    std::function<void(const Result<Tally>&)> ended;
    std::optional<std::int64_t> lockedSince;  // on the loop's clock, microseconds
    std::uint64_t retryTask = 0;
    std::function<void()> changed;
    std::string endedAt;  // when End was called
  };

  StoreWorker(std::string name, std::unique_ptr<Thread> thread, Events events);
  // Hands the download's next row to the thread, unless one is there.
  void Post(Download d);
  // The thread's answers, on the loop.
  void TakeDone();
  void Apply(const Done& done);

  std::string name_;
  std::unique_ptr<Thread> thread_;
  Events events_;
  std::map<Download, State> downloads_;
  Download next_ = 1;
};

}  // namespace store
