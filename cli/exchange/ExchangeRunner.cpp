/*
 * Runs an exchange as flags and counters that the control's events, the tap on the port and the
 * texts drawn in the window all update. Start clears them, taps the port last given to
 * SetProperties and sets vStart; ComInput rows then pass through OnInput to the sink, and
 * DeclareSafe tells the control how many records may count as safe. Work that must not run inside
 * an event or a paint is put off as a task on the loop, its id kept so that it can be cancelled.
 * End and ResetAcknowledged judge the result from the flags left behind.
 */
#include "cli/exchange/ExchangeRunner.h"

#include <utility>

#include "cli/exchange/ControlTimestamps.h"
#include "cli/terminal/ProgressLine.h"
#include "control/OrvikControl.h"
#include "host/Control.h"
#include "host/ControlLibrary.h"
#include "host/EventArgs.h"
#include "platform/comm/DeviceTable.h"

namespace cli {
namespace {

}  // namespace

ExchangeRunner::ExchangeRunner(vbhost::Control& control, const vbhost::ControlLibrary& library, Events events)
    : control_(control), library_(library), events_(std::move(events)) {
  control_.On("ComInput", [this](vbhost::EventArgs& a) { OnInput(a); });
  control_.On("ComError", [this](vbhost::EventArgs& a) {
    failed_ = true;
    errorCode_ = a.Integer(0);
    // Fixed at the moment of the error, so bytes that arrive later cannot turn None into
    // Unreadable.
    replies_ = heardSinceCommand_ ? ReaderReplies::Unreadable : ReaderReplies::None;
    if (events_.error) events_.error(errorCode_);
  });
  control_.On("ComEnd", [this](vbhost::EventArgs&) {
    // Cleared at once, not in the task: Stop, OnControlText and DeclareSafe do nothing from here
    // on.
    running_ = false;
    ended_ = true;
    // Not inside the event: the control's step that raised it is still running.
    endTask_ = loop_.ScheduleAfter(0, [this] {
      // Zeroed first, so that EndPending is already false when the ended callback runs.
      endTask_ = 0;
      // An exchange that ended cleanly on its own had its unlock answered,
      // even when the window was not painted in between.
      if (Completed() && !answered_) OnAnswered();
      if (events_.ended) events_.ended();
    });
  });
}

ExchangeRunner::~ExchangeRunner() {
  // Each task and the tap hold this, so none may outlive the runner.
  for (const platform::EventLoop::TaskId task : {endTask_, stopTask_, answerTask_})
    if (task != 0) loop_.Cancel(task);
  if (port_ != 0) platform::SetCommTap(port_, nullptr);
}

Result<void> ExchangeRunner::SetProperties(const Properties& p) {
  propertiesPort_ = p.port;
  // Booleans go as -1 and 0, the True and False of Visual Basic.
  struct Setting {
    const char* name;
    std::int64_t value;
  } const settings[] = {
      {"vCommPort", p.port - 1},
      {"vID", p.id},
      {"vTimeOut", p.timeout},
      {"vFormatDate", kLosslessDateFormat},
      {"vFormatTime", kLosslessTimeFormat},
      {"vLoadProgram", p.loadProgram ? -1 : 0},
      {"vShowStatus", p.showStatus ? -1 : 0},
      {"vShowErrors", p.showErrors ? -1 : 0},
  };
  // The first refusal returns at once; the properties set before it stay set.
  for (const Setting& s : settings) {
    if (const Result<void> set = control_.SetProperty(s.name, static_cast<std::int32_t>(s.value)); !set)
      return Failure{std::string("cannot set ") + s.name + ": " + set.Error()};
  }
  if (const Result<void> set = control_.SetTextProperty("vProgFileName", p.programFile); !set)
    return Failure{"cannot set vProgFileName: " + set.Error()};
  // A library without the identity read downloads as it always has: the
  // reader's identity stays unknown (ReportedReaderId).
  const auto identity = reinterpret_cast<ORVIKSETIDENTITYREADPROC>(library_.Export("ORVIKSETIDENTITYREAD"));
  // Called with 0 as well, so that a request made for an earlier exchange does not linger.
  if (identity != nullptr && identity(control_.Window(), p.readIdentity ? 1 : 0) == 0)
    return Failure{"cannot set the identity read"};
  return {};
}

Result<void> ExchangeRunner::Start(StartMode mode) {
  // Nothing left over from the exchange before applies to this one.
  for (platform::EventLoop::TaskId* task : {&endTask_, &stopTask_, &answerTask_}) {
    if (*task != 0) loop_.Cancel(*task);
    *task = 0;
  }
  ended_ = answered_ = failed_ = stopRequested_ = writeFailed_ = clockSeen_ = false;
  errorCode_ = 0;
  replies_ = ReaderReplies::None;
  // Half a command left from an exchange cut short would otherwise be joined to the first one of
  // this exchange. With lastCommand_ empty, that first command is told even if it equals the last
  // one sent before.
  sending_.clear();
  lastCommand_.clear();
  heardSinceCommand_ = false;
  records_ = 0;
  percent_.reset();
  delivered_ = 0;
  stopAt_ = 0;
  // On a change of port the old line is let go, or its bytes would still reach OnLine.
  if (port_ != 0 && port_ != propertiesPort_) platform::SetCommTap(port_, nullptr);
  port_ = propertiesPort_;
  platform::SetCommTap(port_, [this](bool sent, const std::uint8_t* bytes, std::size_t count) {
    OnLine(sent, bytes, count);
  });
  // Set before vStart, so that an event raised during that call finds the exchange running.
  running_ = true;
  if (const auto hold = reinterpret_cast<ORVIKSETRESETHOLDPROC>(library_.Export("ORVIKSETRESETHOLD")))
    hold(control_.Window(), holdReset_ ? 1 : 0);
  if (const Result<void> started = control_.SetProperty("vStart", static_cast<std::int16_t>(mode)); !started) {
    // ended_ stays false here, so End gives Failed for a start that was refused.
    running_ = false;
    return started;
  }
  return {};
}

void ExchangeRunner::Stop() {
  // A second stop is ignored, which keeps stopAt_ at the time of the first.
  if (!running_ || stopRequested_) return;
  if (control_.Firing()) {
    StopLater();
    return;
  }
  // Set before vStart, so that a ComEnd raised by that very call already counts as a stop and not
  // as a completed exchange.
  stopRequested_ = true;
  stopAt_ = loop_.Now();
  // 0 is a value vStart always takes.
  static_cast<void>(control_.SetProperty("vStart", 0));
}

void ExchangeRunner::StopLater() {
  if (stopTask_ != 0) return;
  stopTask_ = loop_.ScheduleAfter(0, [this] {
    stopTask_ = 0;
    Stop();
  });
}

void ExchangeRunner::OnControlText(std::string_view text) {
  if (!running_) return;
  const std::optional<int> percent = ProgressLine::ParsePercent(text);
  if (!percent) return;
  percent_ = percent;
  // At 0 % the runner goes on waiting; at 3 %, say, it schedules the answer. The task checks
  // again, since a row may have answered or the exchange ended in between.
  if (*percent > 0 && !answered_) {
    // Not from inside the paint.
    if (answerTask_ == 0)
      answerTask_ = loop_.ScheduleAfter(0, [this] {
        answerTask_ = 0;
        if (running_ && !answered_) OnAnswered();
      });
  }
}

void ExchangeRunner::OnLine(bool sent, const std::uint8_t* bytes, std::size_t count) {
  if (events_.line) events_.line(sent, bytes, count);
  if (!sent) {
    if (count > 0) heardSinceCommand_ = true;
    return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const char c = static_cast<char>(bytes[i]);
    if (c == '\n') continue;  // a line feed after the CR ends no command and begins none
    if (c != '\r') {
      sending_ += c;
      continue;
    }
    // A command sent again is the same command: what came back to any of
    // its sends counts.
    if (sending_ != lastCommand_) {
      // For "AB", CR, LF, "AB", CR the owner hears "AB" once, and a reply to the first send still
      // counts after the second.
      lastCommand_ = sending_;
      heardSinceCommand_ = false;
      if (events_.sent) events_.sent(lastCommand_);
    }
    sending_.clear();
  }
}

void ExchangeRunner::OnAnswered() {
  // Set before the callback, so that code called from it sees Answered() true.
  answered_ = true;
  if (events_.answered) events_.answered();
}

store::InputRow ExchangeRunner::RowOf(std::int16_t type, const std::string& controlDate,
                                      const std::string& controlTime, const std::string& record,
                                      const RowTexts& texts) {
  store::InputRow row;
  row.type = type;
  row.controlDate = row.date = controlDate;
  row.controlTime = row.time = controlTime;
  row.record = record;
  // When the texts give no moment, the row keeps the control's own date and time and its timestamp
  // is left unset.
  if (const auto moment = MomentOf(controlDate, kLosslessDateFormat, controlTime, kLosslessTimeFormat)) {
    row.timestamp = moment->IsoTimestamp();
    if (texts.controlFormats) {
      ControlTexts shown = TextsIn(*moment, texts.dateFormat, texts.timeFormat);
      row.date = std::move(shown.date);
      row.time = std::move(shown.time);
    } else {
      row.date = moment->IsoDate();
      row.time = moment->IsoTime();
    }
  }
  return row;
}

void ExchangeRunner::SetSink(store::RecordSink* sink) {
  sink_ = sink;
  // The callback is registered only if the hold is already on, so HoldResetUntilDurable has to
  // come before SetSink.
  if (sink_ != nullptr && holdReset_) sink_->OnDurable([this] { DeclareSafe(); });
}

bool ExchangeRunner::CanHoldReset(const vbhost::ControlLibrary& library) {
  return library.Export("ORVIKSETRESETHOLD") != nullptr && library.Export("ORVIKSETRECORDSSAFE") != nullptr;
}

void ExchangeRunner::OnInput(vbhost::EventArgs& args) {
  // Counts records even after a failed write; type 0 is the clock row and is no record.
  if (args.Integer(3) != 0) ++delivered_;
  if (writeFailed_) return;
  // Must come before the sink is looked at, because the answered callback may call SetSink. The
  // second look at writeFailed_ catches a refusal met during that callback.
  if (!answered_) OnAnswered();
  if (sink_ == nullptr || writeFailed_) {
    DeclareSafe();
    return;
  }
  store::InputRow row = RowOf(args.Integer(3), args.Text(0), args.Text(1), args.Text(2), texts_);
  if (row.type == 0) row.reportedReaderId = ReportedReaderId();
  if (events_.beforeRow) events_.beforeRow(row);
  if (const Result<void> written = sink_->Write(row); !written) {
    StopForWrite(written.Error());
    return;
  }
  // Marked only after the write succeeded. A clock row and three records leave records_ at 3.
  if (row.type == 0)
    clockSeen_ = true;
  else
    ++records_;
  if (events_.afterRow) events_.afterRow(row);
  DeclareSafe();
}

void ExchangeRunner::StopForWrite(const std::string& reason) {
  if (writeFailed_) return;
  // From here OnInput drops further rows and DeclareSafe declares nothing more, so the count the
  // control holds no longer grows.
  writeFailed_ = true;
  if (events_.writeFailed) events_.writeFailed(reason);
  // Not from inside the event: the step that raised it would go on.
  StopLater();
}

void ExchangeRunner::DeclareSafe() {
  if (!holdReset_ || !running_ || writeFailed_) return;
  const auto declare = reinterpret_cast<ORVIKSETRECORDSSAFEPROC>(library_.Export("ORVIKSETRECORDSSAFE"));
  if (declare == nullptr) return;
  if (sink_ == nullptr) {
    // Rows that go nowhere are not waited for.
    declare(control_.Window(), static_cast<DWORD>(delivered_));
    return;
  }
  // Asked before any count is given, so that a refusing sink never has its records declared safe
  // here.
  if (std::optional<std::string> refusal = sink_->Refusal()) {
    StopForWrite(*refusal);
    return;
  }
  // With 5 rows written and 3 durable, 3 is declared; a sink that gives no durable count has all 5
  // declared.
  declare(control_.Window(), static_cast<DWORD>(sink_->DurableRecords().value_or(records_)));
}

bool ExchangeRunner::ResetAcknowledged() const {
  // A Download that ended on its own without reading a clock found the
  // reader's store empty (count 0000): there is nothing left to take over.
  if (Completed() && !clockSeen_) return true;
  if (const auto query = reinterpret_cast<ORVIKGETPROGRESSPROC>(library_.Export("ORVIKGETPROGRESS"))) {
    OrvikProgress progress{};
    progress.size = sizeof progress;
    // A query that fails falls through to the answer for a library without one.
    if (query(control_.Window(), &progress) != 0) return progress.storeResetAcknowledged != 0;
  }
  // A library that cannot say: only an exchange that ran to its end.
  return Completed();
}

std::optional<std::int64_t> ExchangeRunner::ReportedReaderId() const {
  const auto query = reinterpret_cast<ORVIKGETPROGRESSPROC>(library_.Export("ORVIKGETPROGRESS"));
  if (query == nullptr) return std::nullopt;
  OrvikProgress progress{};
  progress.size = sizeof progress;
  if (query(control_.Window(), &progress) == 0 || progress.identityRead == 0) return std::nullopt;
  return static_cast<std::int64_t>(progress.readerId);
}

store::DownloadEnd ExchangeRunner::End() const {
  store::DownloadEnd end;
  // The stop is tested first: a ComError after a failed write still gives Stopped, with its code
  // kept in comError. Failed also covers an exchange that has not ended.
  end.outcome = stopRequested_ || writeFailed_ ? store::Outcome::Stopped
                : failed_ || !ended_          ? store::Outcome::Failed
                                              : store::Outcome::Complete;
  end.comError = errorCode_;
  end.resetAcknowledged = ResetAcknowledged();
  return end;
}

}  // namespace cli
