// One exchange at a time through one placed control, run the way a host
// program runs it: the control's properties set from one table, vStart
// set, every ComInput made a row and handed to the exchange's record sink
// before the exchange goes on, and the end worked out from what the control
// reported. A row that cannot be written stops the exchange (vStart 0)
// before the reader is reset, so the reader keeps its records.
//
// The control always runs in the date and time formats that keep every
// field: every row carries its moment to the second (the store compares
// records on it), and the texts it shows are made from that moment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "cli/exchange/ErrorMeanings.h"
#include "engine/StartMode.h"
#include "platform/base/Result.h"
#include "platform/loop/EventLoop.h"
#include "store/DownloadEnd.h"
#include "store/InputRow.h"
#include "store/RecordSink.h"

namespace vbhost {
class Control;
class ControlLibrary;
struct EventArgs;
}  // namespace vbhost

namespace cli {

class ExchangeRunner {
 public:
  // The control's properties, set at every start.
  struct Properties {
    int port = 1;                // COM1-COM4; vCommPort is port - 1
    std::int64_t id = 0;         // vID
    std::int64_t timeout = 65;   // vTimeOut, seconds
    bool loadProgram = false;    // vLoadProgram
    std::string programFile;     // vProgFileName; empty: the built-in program
    bool showStatus = true;      // vShowStatus
    bool showErrors = true;      // vShowErrors
    // A Download reads the reader's own ID after the unlock (ORVIKSETIDENTITYREAD).
    bool readIdentity = false;
  };

  // The texts a row shows: ISO 8601 dates and 24-hour times with seconds,
  // or those the control gives in its formats vFormatDate/vFormatTime.
  struct RowTexts {
    bool controlFormats = false;
    int dateFormat = 0;
    int timeFormat = 0;
  };

  // What the owner hears of the exchange; every one may be left empty.
  struct Events {
    // The reader answered the unlock (the first sign of it: the bar leaving
    // 0 %, the first row, or, at the latest, an end on its own without a
    // ComError). Rows wait for it: a sink given here takes the first row.
    std::function<void()> answered;
    std::function<void(const store::InputRow&)> beforeRow;  // about to be written
    std::function<void(const store::InputRow&)> afterRow;   // written
    // A row could not be written (the reason); the exchange is being stopped.
    std::function<void(const std::string&)> writeFailed;
    std::function<void(std::int16_t code)> error;  // ComError
    // ComEnd, after the event: the control's own step is over.
    std::function<void()> ended;
    // A command has gone out whole for the first time (without its CR); a
    // command sent again is not told again. From inside the control's step:
    // stop later, not here.
    std::function<void(const std::string& command)> sent;
    // Every byte on the line, sent or received, as it passes.
    std::function<void(bool sent, const std::uint8_t* bytes, std::size_t count)> line;
  };

  // The runner watches the line of the port its properties name, from the
  // start of each exchange, to tell a silent reader from one whose replies
  // could not be read.
  ExchangeRunner(vbhost::Control& control, const vbhost::ControlLibrary& library, Events events);
  ~ExchangeRunner();
  ExchangeRunner(const ExchangeRunner&) = delete;
  ExchangeRunner& operator=(const ExchangeRunner&) = delete;

  // Sets the properties; a failure names the one the control refused.
  Result<void> SetProperties(const Properties& properties);
  void SetRowTexts(const RowTexts& texts) { texts_ = texts; }
  // Where this exchange's rows go (null: nowhere); may be given once the
  // reader has answered.
  void SetSink(store::RecordSink* sink);
  // Whether the control can hold the reader's reset until the host's
  // records are safe (the library's ORVIKSETRESETHOLD and
  // ORVIKSETRECORDSSAFE).
  static bool CanHoldReset(const vbhost::ControlLibrary& library);
  bool CanHoldReset() const { return CanHoldReset(library_); }
  // From the next start on: the reader is reset only once every record
  // delivered is durable in the sink (its DurableRecords), and a sink that
  // refuses stops the exchange before the reset. For sinks that commit
  // after Write returns; only where CanHoldReset.
  void HoldResetUntilDurable(bool on) { holdReset_ = on; }

  // Starts an Initialize or a Download with the properties last set.
  Result<void> Start(StartMode mode);
  // As a program that sets vStart to 0: the control restarts the reader if
  // the exchange had begun, then raises ComEnd. Not from inside an event.
  void Stop();
  // A text the control drew in its window: its bar leaving 0 % is the
  // first sign that the reader answered the unlock, which the control's
  // progress query does not tell.
  void OnControlText(std::string_view text);

  bool Running() const { return running_; }
  bool Ended() const { return ended_; }
  // ComEnd came; the `ended` event has not run yet.
  bool EndPending() const { return endTask_ != 0; }
  bool Answered() const { return answered_; }
  // Bytes came from the device since the latest command first went out.
  bool HeardSinceCommand() const { return heardSinceCommand_; }
  bool Failed() const { return failed_; }
  bool StopRequested() const { return stopRequested_; }
  bool WriteFailed() const { return writeFailed_; }
  std::int16_t ErrorCode() const { return errorCode_; }
  // At a ComError: whether anything came back in answer to the command it
  // failed on (sent again and again, it is one command).
  ReaderReplies Replies() const { return replies_; }
  std::size_t Records() const { return records_; }
  // The percentage the control last showed in this exchange; none before
  // it showed one.
  std::optional<int> Percent() const { return percent_; }
  bool ClockSeen() const { return clockSeen_; }
  platform::Micros StoppedAt() const { return stopAt_; }
  // Ended on its own without a ComError.
  bool Completed() const { return ended_ && !failed_ && !stopRequested_; }
  // The reader confirmed the reset of its record store, as the control's
  // progress query says (a library without it: the exchange ran to its end).
  bool ResetAcknowledged() const;
  // The ID the reader reported of itself in this exchange; none when it
  // was not asked, did not answer, or the library cannot read it.
  std::optional<std::int64_t> ReportedReaderId() const;
  // The end as the store records it: a stop (asked for, or because a row
  // could not be written) is a stop, whatever the control reported after it.
  store::DownloadEnd End() const;

  // The row of a ComInput in the lossless formats, its texts as asked.
  static store::InputRow RowOf(std::int16_t type, const std::string& controlDate, const std::string& controlTime,
                               const std::string& record, const RowTexts& texts);

 private:
  void OnInput(vbhost::EventArgs& args);
  void OnAnswered();
  // Tells the control how many records are safe, or stops the exchange
  // when the sink refuses them.
  void DeclareSafe();
  void StopForWrite(const std::string& reason);
  void OnLine(bool sent, const std::uint8_t* bytes, std::size_t count);
  // Stop, once the event or paint in progress is over.
  void StopLater();

  vbhost::Control& control_;
  const vbhost::ControlLibrary& library_;
  Events events_;
  platform::EventLoop& loop_ = platform::EventLoop::Current();
  RowTexts texts_;
  store::RecordSink* sink_ = nullptr;
  platform::EventLoop::TaskId endTask_ = 0;
  platform::EventLoop::TaskId stopTask_ = 0;
  platform::EventLoop::TaskId answerTask_ = 0;
  int port_ = 0;  // the port whose line is watched; 0 before the first start
  int propertiesPort_ = 1;

  bool running_ = false;
  bool ended_ = false;
  bool answered_ = false;
  bool failed_ = false;
  bool stopRequested_ = false;
  bool writeFailed_ = false;
  std::int16_t errorCode_ = 0;
  ReaderReplies replies_ = ReaderReplies::None;
  std::string sending_;        // the command going out, up to its CR
  std::string lastCommand_;    // the command last sent whole
  bool heardSinceCommand_ = false;  // bytes came back since it was first sent
  std::size_t records_ = 0;
  std::size_t delivered_ = 0;  // records the control raised, written or not
  bool clockSeen_ = false;
  bool holdReset_ = false;
  std::optional<int> percent_;
  platform::Micros stopAt_ = 0;
};

}  // namespace cli
