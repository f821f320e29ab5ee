// States 3 to 12 of a Download: the record data count, the reader's clock,
// the data map, the record memory in blocks of 32 bytes, and the splitting
// of that memory into records, each handed to the host as it completes.
// The requests are rows of ExchangeTable.cpp; here is what their replies
// leave behind, the block requests and the splitting.
//
// A record in the reader's memory: byte 0 has bit 7 set and holds the high
// 7 bits of the time count n; byte 1 the low 8 bits; then one character per
// byte, each below 0x80, up to the next byte with bit 7 set. The record was
// taken n x 16 seconds after the reader's clock.
#include <algorithm>

#include "control/OrvikControl.h"
#include "engine/ReaderProtocol.h"
#include "engine/ReaderSession.h"

DynString ReaderSession::HexDigits(std::uint32_t value, std::uint16_t width) {
  DynString text(value);
  text.DecimalToHex();
  text.PadLeft("0", width);
  return text;
}

DynString ReaderSession::AddressedCommand(char verb, std::uint16_t address, std::uint16_t bytes) {
  const char head[3] = {verb, ' ', '\0'};
  DynString text(head);
  text.Append(HexDigits(address, 4));
  text.Append(".");
  text.Append(HexDigits(bytes, 2));
  if (verb == 'W') text.Append(":");
  return text;
}

DynString ReaderSession::ReplyData() const {
  const std::int32_t count = static_cast<std::int32_t>(reply_.Length()) - kReplyHeadLength - kReplyTailLength;
  if (count <= 0) return DynString();
  return reply_.Mid(kReplyDataStart, static_cast<std::int16_t>(count));
}

void ReaderSession::TakeCount(HWND) {
  reply_ = ReplyData();
  // No records: straight on to the restart.
  if (reply_.Equals("0000")) state_ = SessionState::SendRestart;
}

void ReaderSession::ReportClock(HWND window) {
  // Five bytes, year (two digits), month, day, hour, minute, each holding
  // the number itself: written as ten decimal digits yymmddhhmm.
  const DynString data = ReplyData();
  DynString digits;
  for (std::int16_t i = 0; i < kClockBytes; ++i) {
    DynString pair(data.Mid(static_cast<std::int16_t>(1 + 2 * i), 2).HexToLong());
    pair.PadLeft("0", 2);
    digits.Append(pair);
  }
  readerClock_.SetFromReaderText(digits);

  const SessionSettings& settings = owner_.Settings();
  SessionEvent& event = owner_.Event();
  event.dateText = readerClock_.FormatDateFor(settings.dateFormat, settings.timeFormat);
  event.timeText = readerClock_.FormatTime(settings.timeFormat);
  event.recordText.Clear();
  event.recordType = 0;
  Notify(window, kNotifyInput);
  event.recordText.Clear();
  event.timeText.Clear();
  event.dateText.Clear();
  event.recordType = 0;
}

void ReaderSession::TakeMap(HWND) {
  // The last two data bytes are the record data count, high byte first.
  dataTotal_ =
      static_cast<std::int16_t>(reply_.Right(kReplyTailLength + kMapCountDigits).Left(kMapCountDigits).HexToLong());
  dataRemaining_ = dataTotal_;
  const std::int32_t mapLength =
      static_cast<std::int32_t>(reply_.Length()) - kReplyHeadLength - kReplyTailLength - kMapCountDigits;
  if (mapLength > 0) {
    dataMap_ = reply_.Mid(kReplyDataStart, static_cast<std::int16_t>(mapLength));
  } else {
    dataMap_.Clear();  // a reply too short to hold any map byte
  }
  blockAddress_ = 0;
  mapPosition_ = 1;
  // A count the record memory cannot hold (negative as the session reads it,
  // or beyond 3FFF) would leave records unread, and the reset that follows
  // the record phase would erase them: the reader is restarted without a
  // reset instead, and the exchange fails.
  if (dataTotal_ < 0 || dataTotal_ > kRecordMemoryBytes) {
    errorCode_ = ERR_RECORD_COUNT;
    retries_ = 0;
    state_ = SessionState::SendRestart;
  }
}

void ReaderSession::SendBlockRequest(HWND window) {
  if (dataRemaining_ <= 0) {
    // Nothing left to read (a skipped page used the count up, or the count
    // was 0 or negative): on to the checksum read rather than waiting for
    // ever.
    retries_ = 0;
    state_ = SessionState::SendChecksumRequest;
    return;
  }
  if (dataMap_.Mid(mapPosition_, 2).Equals(kPageInUse)) {
    // Back on the classic timing, the reads are of the classic size again.
    if (timing_ == TimingProfile::Classic) blockSize_ = std::min(blockSize_, kClassicBlockBytes);
    blockSize_ = std::min(blockSize_, dataRemaining_);
    command_ = AddressedCommand('R', blockAddress_, static_cast<std::uint16_t>(blockSize_));
    SendAndWait(window, RowOf(SessionState::SendBlockRequest));
    return;
  }
  // A page without records is skipped; the count covers it too.
  blockAddress_ = static_cast<std::uint16_t>(blockAddress_ + kPageSize);
  dataRemaining_ = static_cast<std::int16_t>(std::max(0, dataRemaining_ - kPageSize));
  mapPosition_ = static_cast<std::int16_t>(mapPosition_ + 2);
  blockSize_ = std::min(blockSize_, dataRemaining_);
  retries_ = 0;
  ArmTimer(window, Local().pageSkipMs);
}

void ReaderSession::TakeBlock(HWND) {
  recordBuffer_.Append(ReplyData());
  blockAddress_ = static_cast<std::uint16_t>(blockAddress_ + blockSize_);
  dataRemaining_ = static_cast<std::int16_t>(dataRemaining_ - blockSize_);
}

void ReaderSession::SplitRecords(HWND window) {
  for (;;) {
    if (recordBuffer_.IsEmpty()) {
      if (dataRemaining_ > 0) {
        state_ = SessionState::SendBlockRequest;  // the timer keeps its period
      } else {
        state_ = SessionState::EmitRecord;
        ArmTimer(window, Local().recordMs);
      }
      return;
    }
    const DynString byte = recordBuffer_.Left(2);
    // A byte with bit 7 set after the two time-count bytes starts the next
    // record: the current one is complete.
    if (currentRecord_.Length() >= kTimeCountDigits && byte.HexToLong() >= 0x80) {
      state_ = SessionState::EmitRecord;
      ArmTimer(window, Local().recordMs);
      return;
    }
    currentRecord_.Append(byte);
    if (recordBuffer_.Length() <= 2) {
      recordBuffer_.Clear();
    } else {
      recordBuffer_ = recordBuffer_.Mid(3, 0);
    }
  }
}

void ReaderSession::EmitRecord(HWND window) {
  SessionEvent& event = owner_.Event();
  if (!currentRecord_.IsEmpty() && event.recordText.IsEmpty()) {
    const SessionSettings& settings = owner_.Settings();
    DateTime when = readerClock_;
    const std::int32_t high = currentRecord_.Mid(1, 2).HexToLong() & 0x7F;
    const std::int32_t low = currentRecord_.Mid(3, 2).HexToLong();
    when.AddTicks(static_cast<std::uint16_t>(high * 256 + low));
    DynString data = currentRecord_.Mid(kTimeCountDigits + 1, 0);
    data.FromHex();
    event.dateText = when.FormatDateFor(settings.dateFormat, settings.timeFormat);
    event.timeText = when.FormatTime(settings.timeFormat);
    event.recordText = data;
    event.recordType = 1;
    progress_.recordsDelivered += 1;
    Notify(window, kNotifyInput);
    event.recordText.Clear();
    currentRecord_.Clear();
    // The host stopped the exchange from inside its event handler: the stop
    // stands.
    if (state_ != SessionState::EmitRecord) return;
  }
  if (recordBuffer_.IsEmpty() && dataRemaining_ <= 0) {
    retries_ = 0;
    state_ = SessionState::SendChecksumRequest;
  } else {
    state_ = SessionState::SplitRecords;
  }
}

void ReaderSession::ExpectRecordData(std::int16_t bytes) {
  recordBuffer_.Clear();
  currentRecord_.Clear();
  dataTotal_ = bytes;
  dataRemaining_ = bytes;
}

void ReaderSession::HandOverRecordData(const DynString& hex) {
  recordBuffer_.Append(hex);
  dataRemaining_ = static_cast<std::int16_t>(dataRemaining_ - hex.Length() / 2);
  state_ = SessionState::SplitRecords;
}
