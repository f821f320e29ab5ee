// One Initialize or Download, run the way a host program runs it: the
// control library loaded by the host, one control placed on a form, its
// properties set, vStart set, and the loop run until ComEnd. Every
// ComInput is written out before the exchange goes on.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/exchange/ExchangeRunner.h"
#include "cli/ports/DeviceDiagnosis.h"
#include "cli/ports/DeviceHolders.h"
#include "cli/exchange/ProgramFileProblem.h"
#include "cli/exchange/ErrorMeanings.h"
#include "cli/exchange/ExchangeOptions.h"
#include "cli/exchange/FastTiming.h"
#include "control/OrvikControl.h"
#include "store/FileRecordSink.h"
#include "cli/exchange/OrvikModel.h"
#include "cli/store/NewDatabaseFile.h"
#include "cli/store/OutputFileCheck.h"
#include "cli/store/StationName.h"
#include "cli/exchange/ProgramFileLineEnds.h"
#include "cli/exchange/LineTrace.h"
#include "cli/terminal/ProgressLine.h"
#include "cli/terminal/RecordReadEstimate.h"
#include "cli/terminal/RepeatedLines.h"
#include "cli/terminal/TerminalText.h"
#include "store/RecordWriter.h"
#include "cli/simulate/SampleRecords.h"
#include "cli/exchange/StopSignals.h"
#include "cli/terminal/ExitStatus.h"
#include "cli/exchange/WindowScreen.h"
#include "cli/exchange/RecordCountLabel.h"
#include "host/Control.h"
#include "host/Host.h"
#include "platform/comm/DeviceTable.h"
#include "platform/loop/EventLoop.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/gdi/Painting.h"
#include "platform/user/User.h"
#include "sim/PtyAttachment.h"
#include "store/ClockDrift.h"
#include "store/Database.h"
#include "store/PostgresAddress.h"
#include "store/StoreWorker.h"
#include "store/SinkSet.h"

namespace cli {
namespace {

// How long a stopped exchange may take to end: the restart is sent at most
// four times, 1.4 s apart, before the control gives up on its own.
constexpr platform::Micros kStopAllowance = 20 * platform::kSecond;

// The control's built-in program table may hold placeholder bytes in
// place of the unknown ones; the library itself says which.
bool BuiltInProgramIsGenuine(const vbhost::ControlLibrary& library) {
  using Query = BOOL (*)();
  // A library without the export is taken as holding a placeholder.
  auto query = reinterpret_cast<Query>(library.Export("ORVIKPROGRAMGENUINE"));
  return query != nullptr && query() != 0;
}

// The progress line redraws in place with escape sequences: only on a
// terminal that has them, and not when -v writes the steps as lines or -q
// asks for nothing but errors.
bool ProgressLineWanted(const ExchangeOptions& o) {
  const char* term = std::getenv("TERM");
  const bool dumb = term == nullptr || std::string_view(term) == "dumb" || *term == '\0';
  return isatty(STDERR_FILENO) != 0 && !dumb && !o.verbose && !o.quiet;
}

// Why a file that does not exist yet could not be made at the path: no
// folder there, or one this user may not write; nothing when it could.
std::optional<std::string> WhyNotCreatable(const std::string& path) {
  struct stat st {};
  const auto slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "no folder " + dir;
  if (access(dir.c_str(), W_OK) != 0) return std::string("the folder is not writable");
  return std::nullopt;
}

// --snapshot is written at the end: a path that cannot be written is bad
// usage found before the exchange, not a failure after it.
Result<void> CheckSnapshotPath(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Failure{"--snapshot " + path + " is a directory"};
    if (access(path.c_str(), W_OK) != 0) return Failure{"cannot write --snapshot " + path + ": permission denied"};
    return {};
  }
  if (const auto why = WhyNotCreatable(path)) return Failure{"cannot write --snapshot " + path + ": " + *why};
  return {};
}

class Exchange {
 public:
  explicit Exchange(const ExchangeOptions& o) : o_(o), verb_(o.mode == StartMode::Download ? "download" : "init") {}
  ~Exchange() {
    platform::SetTextRunObserver(nullptr);
    platform::SetMessageBoxObserver(nullptr);
    platform::SetMessageBoxWriter(nullptr);
  }
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;
  int Run();

 private:
  int Fail(const std::string& message, int status) const {
    progress_.Clear();
    std::fprintf(stderr, "orvik %s: %s\n", verb_, message.c_str());
    return status;
  }
  void OnBox(const platform::ShownMessageBox& box);
  void Warn(const std::string& text) const;
  void FlushWarnings();
  std::string FailureReason() const;
  Result<void> SetUpReader();
  int SetUpSinks();
  store::RecordFormat RowFormat() const {
    return o_.format == "json" ? store::RecordFormat::Json : store::RecordFormat::Csv;
  }
  bool RowsWaitForTheAnswer() const;
  Result<void> OpenRows();
  void WarnOfOtherHolders();
  void UpdateProgressDetail();
  Result<void> OpenDatabase();
  Result<void> StartDownloadRow();
  void OnAnswered();
  Result<void> SetProperties();
  ExchangeRunner::Events RunnerEvents();
  void OnError();
  void Stop();
  Result<void> ShowForm(vbhost::Form& form);
  void KeepOpen();
  int Finish();
  int ExitStatus(int status) const;
  void ReportTally(const store::DownloadEnd& end) const;

  const ExchangeOptions& o_;
  const char* verb_;
  platform::EventLoop& loop_ = platform::EventLoop::Current();
  mutable ProgressLine progress_{STDERR_FILENO, ProgressLineWanted(o_)};
  LineTrace trace_;
  RecordReadEstimate estimate_;  // the time the record reads have left
  bool answered_ = false;        // the reader has answered the unlock
  std::string lastStatus_;  // for -v: the step last printed
  std::unique_ptr<store::StoreWorker> db_;  // the database, on its own thread
  std::unique_ptr<store::SinkSet> sinks_;
  std::unique_ptr<store::FileRecordSink> fileSink_;  // until the reader answers
  bool openDatabaseAtAnswer_ = false;  // a new database file, made once the reader answered
  bool openRowsAtAnswer_ = false;      // the rows' file or standard output, opened then too
  bool storeFailed_ = false;  // the download could not be recorded; the exchange was stopped
  bool rowsToTerminal_ = false;
  std::unique_ptr<sim::SimulatedReader> reader_;
  std::unique_ptr<sim::PtyAttachment> pty_;
  WindowScreen screen_;  // outlives the host and its windows
  std::unique_ptr<vbhost::Host> host_;
  vbhost::Control* control_ = nullptr;
  RecordCountLabel recordCount_;  // --window: the records so far, under the control
  std::unique_ptr<ExchangeRunner> runner_;  // with the control
  std::string device_;
  platform::Micros startedAt_ = 0;

  int stopSignal_ = 0;     // the signal that stopped the exchange
  // The texts of the control's message boxes not yet written out.
  std::vector<std::string> heldBoxes_;
  // The warning lines, and with --interactive the boxes, as written out: a
  // run of identical ones is folded into one line with a count.
  RepeatedLines warningLines_{[this](const std::string& text) { Warn(text); }};
  RepeatedLines boxLines_{[](const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
  }};
  bool flushScheduled_ = false;
  bool lineUsed_ = false;  // a command has gone out on the line
  bool windowClosed_ = false;
  bool keepingOpen_ = false;   // the exchange is over; the window stays
  bool quitKeepOpen_ = false;  // Ctrl-C while it stays
};

// Unless --interactive, a box does not wait: its text is held until the
// step that showed it is over. The box shown just before ComError is the
// session's report and goes into the one line that reports the failure;
// any other (a line error the exchange goes on after) is a warning line.
void Exchange::OnBox(const platform::ShownMessageBox& box) {
  progress_.Clear();
  if (o_.interactive) return;  // shown, and answered, by the platform
  heldBoxes_.push_back(box.text);
  if (flushScheduled_) return;
  flushScheduled_ = true;
  loop_.ScheduleAfter(0, [this] { FlushWarnings(); });
}

void Exchange::Warn(const std::string& text) const {
  if (o_.quiet) return;
  progress_.Clear();
  std::fprintf(stderr, "orvik %s: warning: %s\n", verb_, text.c_str());
}

void Exchange::FlushWarnings() {
  flushScheduled_ = false;
  for (const std::string& text : heldBoxes_) warningLines_.Show(text);
  heldBoxes_.clear();
}

// What the program can tell beyond the code: which device, and what is
// wrong with it.
std::string Exchange::FailureReason() const {
  const std::int16_t code = runner_->ErrorCode();
  // A device fault of a device that was there at the start: it went away.
  if (code == ERR_DEVICE_FAULT && platform::CommDeviceWentAway(o_.port))
    return device_ + " went away during the exchange (unplugged, or its other end hung up)";
  if (code == ERR_DEVICE_UNAVAILABLE && !o_.simulate) {
    if (const auto reason = DeviceUnavailableReason(platform::CommDevicePath(o_.port))) return *reason;
  }
  if (code == ERR_PORT_OPEN && !o_.simulate) {
    const std::vector<std::string> holders = OtherProcessesHolding(platform::CommDevicePath(o_.port), OtherEnd::Counted);
    if (!holders.empty()) return device_ + " is already in use by " + JoinedHolders(holders);
  }
  if (code == ERR_PROGRAM_FILE && !o_.programFile.empty()) {
    if (const auto problem = ProgramFileProblem(o_.programFile)) return *problem + " (nothing was sent to the reader)";
  }
  return ErrorMeaning(code, device_, runner_->Replies());
}

// The form with the control on the screen; closing it stops the exchange
// as Ctrl-C does, and after the end (with --keep-open) ends the program.
Result<void> Exchange::ShowForm(vbhost::Form& form) {
  SetWindowText(form.Window(), o_.mode == StartMode::Download ? "Orvik download" : "Orvik initialize");
  screen_.OnClose(form.Window(), [this] {
    windowClosed_ = true;
    if (runner_->Ended()) return;
    if (stopSignal_ == 0) {
      progress_.Clear();
      std::fprintf(stderr, "orvik %s: the window was closed; stopping\n", verb_);
      stopSignal_ = SIGINT;
    }
    Stop();
  });
  screen_.OnLost([this] {
    progress_.Clear();
    std::fprintf(stderr, "orvik %s: the display went away; going on without the window\n", verb_);
    // Boxes are what they are on a terminal again.
    const bool interactive = o_.interactive && isatty(STDIN_FILENO) && isatty(STDERR_FILENO);
    platform::SetMessageBoxMode(interactive ? platform::MessageBoxMode::Interactive
                                            : platform::MessageBoxMode::Captured);
  });
  if (screen_.Lost()) return Failure{"lost the display while opening the window"};
  return {};
}

// --keep-open: the window stays until it is closed (or Ctrl-C, or the
// display goes away).
void Exchange::KeepOpen() {
  if (!screen_.IsOpen() || screen_.Lost() || windowClosed_ || stopSignal_ != 0) return;
  progress_.Clear();
  std::fprintf(stderr, "orvik %s: the exchange has ended; close the window to quit\n", verb_);
  keepingOpen_ = true;
  while (!windowClosed_ && !quitKeepOpen_ && !screen_.Lost()) {
    host_->RunUntil([this] { return windowClosed_ || quitKeepOpen_ || screen_.Lost(); }, platform::kSecond);
  }
}

Result<void> Exchange::SetUpReader() {
  if (!o_.simulate) {
    if (!o_.device.empty()) platform::SetCommDevicePath(o_.port, o_.device);
    device_ = platform::CommDevicePath(o_.port);
    return {};
  }
  // The simulated reader answers to the ID the control will send, unless
  // told otherwise.
  const std::uint32_t id = o_.id >= 0 && o_.id <= 65535 ? static_cast<std::uint32_t>(o_.id) : 0;
  Result<std::unique_ptr<sim::SimulatedReader>> made = MakeSimulatedReader(o_.sim, SampleRecords(), id);
  if (!made) return Failure{made.Error()};
  reader_ = std::move(*made);
  pty_ = std::make_unique<sim::PtyAttachment>(*reader_, sim::PtyAttachment::Options{o_.sim.instant, 1200});
  if (const Result<void> opened = pty_->Open(); !opened) return opened;
  platform::SetCommDevicePath(o_.port, pty_->DevicePath());
  device_ = pty_->DevicePath() + " (simulated reader)";
  return {};
}

// The rows go to the database, to a file (or standard output), or both.
// Anything that cannot take them stops the download before it starts: a
// database with status 1, an unusable file with status 2.
int Exchange::SetUpSinks() {
  const store::RecordFormat format = RowFormat();
  if (!o_.output.empty() && o_.output != "-") {
    if (const Result<void> fits = CheckOutputFormat(o_.output, format); !fits) return Fail(fits.Error(), kUsageError);
  }
  sinks_ = std::make_unique<store::SinkSet>();
  if (!o_.db.empty()) {
    if (const std::optional<std::string> warning = store::Database::AddressWarning(o_.db))
      std::fprintf(stderr, "orvik %s: warning: %s\n", verb_, warning->c_str());
    // A new database file is made only once a reader has answered: an
    // exchange that never reaches one leaves nothing behind.
    if (IsNewDatabaseFile(o_.db)) {
      if (const auto why = WhyNotCreatable(o_.db)) return Fail("cannot open the database " + o_.db + ": " + *why, 1);
      openDatabaseAtAnswer_ = true;
    } else if (const Result<void> opened = OpenDatabase(); !opened) {
      return Fail(opened.Error(), 1);
    }
  }
  if (o_.db.empty() || !o_.output.empty()) {
    if (RowsWaitForTheAnswer()) {
      openRowsAtAnswer_ = true;
    } else if (const Result<void> opened = OpenRows(); !opened) {
      return Fail(opened.Error(), kUsageError);
    }
  }
  return 0;
}

// Standard output's header, and a file that does not exist yet or is empty,
// wait until the reader has answered: a download that fails before (no
// device, a busy one, a reader that never answers) leaves no file with only
// a header, and prints none before its error line. A file to be made is
// checked here all the same, so that bad usage is still found at once.
bool Exchange::RowsWaitForTheAnswer() const {
  if (o_.output.empty() || o_.output == "-") return true;
  struct stat st {};
  if (stat(o_.output.c_str(), &st) != 0) return errno == ENOENT && !WhyNotCreatable(o_.output);
  return S_ISREG(st.st_mode) && st.st_size == 0 && access(o_.output.c_str(), W_OK) == 0;
}

Result<void> Exchange::OpenRows() {
  const store::RecordFormat format = RowFormat();
  Result<std::unique_ptr<store::RecordWriter>> writer = o_.output.empty() || o_.output == "-"
                                                        ? store::RecordWriter::ToStandardOutput(format, &EscapeForTerminal)
                                                        : store::RecordWriter::AppendToFile(o_.output, format);
  if (!writer) return Failure{writer.Error()};
  rowsToTerminal_ = (*writer)->IsTerminal();
  fileSink_ = std::make_unique<store::FileRecordSink>(std::move(*writer));
  return {};
}

Result<void> Exchange::OpenDatabase() {
  Result<std::unique_ptr<store::StoreWorker>> db = store::StoreWorker::Start(o_.db, {});
  if (!db) return Failure{db.Error()};
  db_ = std::move(*db);
  return {};
}

// The download's row is added once the reader has answered: a device that
// is not there, or a reader that never answers, leaves no download behind.
Result<void> Exchange::StartDownloadRow() {
  if (openDatabaseAtAnswer_) {
    openDatabaseAtAnswer_ = false;
    if (const Result<void> opened = OpenDatabase(); !opened) return opened;
  }
  if (db_) {
    // The database commits on its own thread; the reader is reset only
    // once every record is in (where the control can hold its reset).
    const bool later = runner_->CanHoldReset();
    runner_->HoldResetUntilDurable(later);
    // The reader answered over the port the control holds locked.
    Result<std::unique_ptr<store::RecordSink>> sink = db_->StartDownload(
        {o_.id, device_, StationName(), /*deviceLocked=*/true},
        later ? store::StoreWorker::Commits::Later : store::StoreWorker::Commits::BeforeWriteReturns);
    if (!sink) return Failure{sink.Error()};
    sinks_->Add(std::move(*sink));
  }
  if (openRowsAtAnswer_) {
    openRowsAtAnswer_ = false;
    if (const Result<void> opened = OpenRows(); !opened) return opened;
  }
  if (fileSink_) sinks_->Add(std::move(fileSink_));
  return {};
}

Result<void> Exchange::SetProperties() {
  ExchangeRunner::Properties p;
  p.port = o_.port;
  p.id = o_.id;
  p.timeout = o_.timeout;
  p.loadProgram = o_.builtinProgram || !o_.programFile.empty();
  p.programFile = o_.builtinProgram ? std::string() : o_.programFile;
  p.showStatus = !o_.noStatus;
  p.showErrors = !o_.noErrorBox;
  p.readIdentity = o_.mode == StartMode::Download && !o_.noReadId;
  runner_->SetRowTexts({o_.controlTexts, o_.dateFormat, o_.timeFormat});
  return runner_->SetProperties(p);
}

ExchangeRunner::Events Exchange::RunnerEvents() {
  ExchangeRunner::Events events;
  events.beforeRow = [this](const store::InputRow& row) {
    if (rowsToTerminal_) progress_.Clear();
    // The clock row comes after the read of the reader's ID: a reader that
    // did not answer it is downloaded all the same.
    if (row.type == 0 && o_.mode == StartMode::Download && !o_.noReadId && !row.reportedReaderId)
      Warn("identity unknown: the reader did not answer the read of its ID; the download goes on, its records "
           "filed under the ID the unlock sent (" + std::to_string(o_.id) + ")");
  };
  events.afterRow = [this](const store::InputRow&) {
    UpdateProgressDetail();
    progress_.Redraw();
  };
  events.writeFailed = [this](const std::string& reason) {
    Fail(reason + "; stopping before the reader is reset, so it keeps its records", 1);
  };
  events.error = [this](std::int16_t) { OnError(); };
  events.answered = [this] { OnAnswered(); };
  events.line = [this](bool sent, const std::uint8_t* bytes, std::size_t count) {
    // The first command out: the port is open, under the control's lock.
    if (sent && !lineUsed_) {
      lineUsed_ = true;
      if (!o_.simulate) WarnOfOtherHolders();
    }
    if (!o_.trace.empty()) trace_.OnBytes(sent, bytes, count);
    estimate_.OnBytes(sent, bytes, count, loop_.Now());
  };
  return events;
}

void Exchange::OnAnswered() {
  if (o_.mode != StartMode::Download) return;
  answered_ = true;
  if (const Result<void> row = StartDownloadRow(); !row) {
    storeFailed_ = true;
    Fail(row.Error() + "; stopping before the reader is reset, so it keeps its records", 1);
    Stop();
    return;
  }
  runner_->SetSink(sinks_.get());
}

void Exchange::OnError() {
  std::string box;
  if (!o_.noErrorBox && !heldBoxes_.empty()) {
    box = heldBoxes_.back();
    heldBoxes_.pop_back();
  }
  FlushWarnings();
  warningLines_.Flush();
  progress_.Clear();
  // One line: the control's own text, the code, and what the program can
  // tell of the cause.
  const std::string code = "ComError " + std::to_string(runner_->ErrorCode());
  const std::string head = box.empty() ? code : box + " (" + code + ")";
  std::fprintf(stderr, "orvik %s: %s: %s\n", verb_, head.c_str(), FailureReason().c_str());
}

// The control holds the port with a lock that a second orvik (or any
// program that locks) runs into; a program that opens it without one (a
// terminal program, a modem manager) is not kept out and may take the
// reader's replies. It is named once the port is open and the first
// command goes out.
void Exchange::WarnOfOtherHolders() {
  const std::vector<std::string> holders =
      OtherProcessesHolding(platform::CommDevicePath(o_.port), OtherEnd::NotCounted);
  if (holders.empty()) return;
  Warn(device_ + " is open in " + JoinedHolders(holders) +
       " too, without a lock: it may take the reader's replies (see `orvik ports`)");
}

// A download's progress line says how many records have come so far and,
// while the record memory is read, about how long that has left.
void Exchange::UpdateProgressDetail() {
  if (!answered_) return;
  const std::size_t records = runner_->Records();
  std::string detail = std::to_string(records) + (records == 1 ? " record" : " records");
  if (const std::optional<std::int64_t> left = estimate_.SecondsLeft(); left && *left > 0)
    detail += ", " + RecordReadEstimate::Words(*left) + " left";
  progress_.SetDetail(detail);
  recordCount_.Show(records);
}

// As a program that sets vStart to 0: the control restarts the reader if
// the exchange had begun, then raises ComEnd.
void Exchange::Stop() {
  if (runner_ != nullptr) runner_->Stop();
}

int Exchange::Run() {
  signal(SIGPIPE, SIG_IGN);  // a closed pipe is a write error, handled as one
  loop_.UseRealClock();
  // Before anything is written: without a display there is nothing to do.
  if (o_.window) {
    if (const Result<void> opened = screen_.Open(); !opened) return Fail("--window: " + opened.Error(), kUsageError);
  }
  // Nobody is made to press Enter unless asked: a failure ends the program
  // at once with one line. On the window a box is a real dialog, and the
  // exchange waits for its OK there, as the control always did.
  const bool interactive = o_.interactive && isatty(STDIN_FILENO) && isatty(STDERR_FILENO);
  platform::SetMessageBoxMode(interactive || screen_.IsOpen() ? platform::MessageBoxMode::Interactive
                                                              : platform::MessageBoxMode::Captured);

  host_ = std::make_unique<vbhost::Host>();
  const Result<OrvikModel> loaded = LoadOrvikModel(*host_, o_.library, /*runTime=*/true);
  if (!loaded) return Fail(loaded.Error(), 1);
  vbhost::ControlLibrary* library = loaded->library;
  const vbhost::ModelInfo* model = loaded->model;

  if (o_.builtinProgram && !o_.simulate && !BuiltInProgramIsGenuine(*library))
    return Fail("refusing --builtin-program for a real reader: this build's built-in reader program is a "
                "placeholder whose unknown bytes are filler, and a reader loaded with it would not run. Load the "
                "reader's own program file with --program FILE, or build with -DORVIK_PROGRAM_TABLE=FILE",
                kUsageError);

  // Before any output or port is opened: the control would read such a
  // file as one line and fail half-way, after erasing the reader's program.
  if (!o_.programFile.empty()) {
    const Result<void> lineEnds = CheckProgramFileLineEnds(o_.programFile);
    if (!lineEnds) return Fail(lineEnds.Error(), kUsageError);
  }
  if (!o_.snapshot.empty()) {
    const Result<void> snapshot = CheckSnapshotPath(o_.snapshot);
    if (!snapshot) return Fail(snapshot.Error(), kUsageError);
  }
  if (!o_.trace.empty()) {
    const Result<void> trace = trace_.Open(o_.trace, loop_.Now());
    if (!trace) return Fail(trace.Error(), kUsageError);
  }

  // The reader first: a simulated reader's flags are checked before any
  // row (not even the CSV header) is written.
  if (const Result<void> reader = SetUpReader(); !reader)
    return Fail(reader.Error(), o_.simulate && pty_ ? 1 : kUsageError);

  // Rows start only once the exchange can go ahead.
  if (o_.mode == StartMode::Download) {
    const int status = SetUpSinks();
    if (status != 0) return status;
  }

  // On the screen a download's form has room for the record count under
  // the control.
  const bool countOnForm = screen_.IsOpen() && o_.mode == StartMode::Download;
  vbhost::Form& form = host_->CreateForm("Form1", 220, countOnForm ? 100 : 80);
  const Result<vbhost::Control*> placed = form.PlaceControl(*model, 10, 10, 200, 60);
  if (!placed) return Fail("cannot place the control: " + placed.Error(), 1);
  control_ = *placed;
  runner_ = std::make_unique<ExchangeRunner>(*control_, *library, RunnerEvents());
  if (const Result<void> set = SetProperties(); !set) return Fail(set.Error(), kUsageError);
  if (o_.fast && !ChooseFastTiming(*library, control_->Window()))
    return Fail("--fast: the control library " + library->Path() + " offers no fast timing profile", kUsageError);
  if (countOnForm && !recordCount_.Place(form.Window(), 10, 76, 200, 18))
    return Fail("--window: cannot place the record count on the form", 1);
  if (screen_.IsOpen()) {
    if (const Result<void> shown = ShowForm(form); !shown) return Fail("--window: " + shown.Error(), 1);
  }

  const HWND window = control_->Window();
  platform::SetTextRunObserver([this, window](HWND hwnd, const platform::TextRun& run) {
    if (hwnd != window) return;
    UpdateProgressDetail();
    progress_.OnControlText(run.text);
    runner_->OnControlText(run.text);
    if (o_.verbose && progress_.Status() != lastStatus_) {
      lastStatus_ = progress_.Status();
      std::fprintf(stderr, "orvik %s: %8.3f s  %s\n", verb_, static_cast<double>(loop_.Now() - startedAt_) / 1e6,
                   lastStatus_.c_str());
    }
  });
  platform::SetMessageBoxObserver([this](const platform::ShownMessageBox& box) { OnBox(box); });
  // With --interactive every box waits for Enter, except a repeat of the one
  // before, which is only counted.
  if (o_.interactive) platform::SetMessageBoxWriter([this](const std::string& line) { return boxLines_.Show(line); });

  StopSignals signals;
  if (!signals.Install([this](int signal) {
        // After the end only the open window is left to close.
        if (keepingOpen_) {
          quitKeepOpen_ = true;
          return;
        }
        if (stopSignal_ == 0) stopSignal_ = signal;
        Stop();
      }))
    return Fail("cannot watch for Ctrl-C", 1);

  startedAt_ = loop_.Now();
  if (o_.verbose)
    std::fprintf(stderr, "orvik %s: %s on %s\n", verb_, o_.mode == StartMode::Download ? "Download" : "Initialize",
                 device_.c_str());
  if (const Result<void> started = runner_->Start(o_.mode); !started) {
    if (sinks_) static_cast<void>(sinks_->Finish(store::DownloadEnd{}));
    return Fail("cannot set vStart: " + started.Error(), 1);
  }
  while (!runner_->Ended()) {
    host_->RunUntil([this] { return runner_->Ended(); }, platform::kSecond);
    if (runner_->StopRequested() && !runner_->Ended() && loop_.Now() - runner_->StoppedAt() > kStopAllowance) {
      Fail("the stopped exchange did not end; giving up", 1);
      break;
    }
  }
  if (o_.keepOpen && runner_->Ended()) KeepOpen();
  return Finish();
}

int Exchange::Finish() {
  int status = 0;
  if (!o_.snapshot.empty() && control_ != nullptr) {
    UpdateWindow(control_->Window());
    if (const Result<void> saved = platform::SaveWindowPng(control_->Window(), o_.snapshot); !saved)
      status = Fail("cannot write " + o_.snapshot + ": " + saved.Error(), 1);
  }
  // Read from the control while it is still there.
  const store::DownloadEnd end = runner_->End();
  platform::SetTextRunObserver(nullptr);
  platform::SetMessageBoxObserver(nullptr);
  FlushWarnings();
  warningLines_.Flush();
  boxLines_.Flush();
  platform::SetMessageBoxWriter(nullptr);
  progress_.Clear();
  host_.reset();
  if (pty_) pty_->Close();
  if (reader_) {
    const Result<void> written = WriteSimulatorFiles(*reader_, o_.sim);
    if (!written) status = Fail(written.Error(), 1);
  }

  if (sinks_) {
    // After a row could not be written the reason is already said; the end
    // failing the same way adds nothing.
    if (const Result<void> finished = sinks_->Finish(end); !finished && !runner_->WriteFailed())
      status = Fail(finished.Error(), 1);
    if (db_ && !o_.quiet) ReportTally(end);
  }

  platform::SetCommTap(o_.port, nullptr);
  trace_.Close();
  return ExitStatus(status);
}

int Exchange::ExitStatus(int status) const {
  const ExchangeRunner& r = *runner_;
  if (stopSignal_ != 0) {
    if (!o_.quiet)
      std::fprintf(stderr, "orvik %s: stopped; %zu record%s written\n", verb_, r.Records(),
                   r.Records() == 1 ? "" : "s");
    return 128 + stopSignal_;
  }
  if (r.WriteFailed() || storeFailed_) return 1;
  if (r.Failed()) return r.ErrorCode() > 0 && r.ErrorCode() <= kHighestExitStatus ? r.ErrorCode() : 1;
  if (!r.Ended()) return 1;
  if (o_.quiet) return status;
  if (o_.mode == StartMode::Download)
    std::fprintf(stderr, "orvik download: done: %s, %zu record%s\n",
                 r.ClockSeen() ? "the reader's clock" : "no clock (the reader held no records)", r.Records(),
                 r.Records() == 1 ? "" : "s");
  else
    std::fprintf(stderr, "orvik init: done\n");
  return status;
}

void Exchange::ReportTally(const store::DownloadEnd& end) const {
  const store::Tally t = sinks_->Counts();
  if (t.download == 0) return;
  std::string line = "orvik download: " + db_->Name() + ", download " + std::to_string(t.download) + ": " +
                     std::to_string(t.newRecords) + " new record" + (t.newRecords == 1 ? "" : "s");
  if (t.heldRecords > 0 || t.supersedes != 0) {
    line += ", " + std::to_string(t.heldRecords) + " already held";
    if (t.supersedes != 0) line += " from download " + std::to_string(t.supersedes);
  }
  if (!end.resetAcknowledged)
    line += "; unfinished (the reader was not reset), so the next download of this reader takes it over";
  std::fprintf(stderr, "%s\n", line.c_str());
  if (const std::optional<std::string> warning =
          store::ClockDriftWarning(t.readerId, t.clockDriftMinutes, end.outcome == store::Outcome::Complete))
    std::fprintf(stderr, "orvik download: %s\n", warning->c_str());
}

}  // namespace

int RunExchange(const ExchangeOptions& options) {
  Exchange exchange(options);
  return exchange.Run();
}

}  // namespace cli
