// States 3 to 12 of a Download: the record data count, the reader's clock,
// the data map, the record memory in blocks of 32 bytes, and the splitting
// of that memory into records, each handed to the host as it completes.
//
// A record in the reader's memory: byte 0 has bit 7 set and holds the high
// 7 bits of the time count n; byte 1 the low 8 bits; then one character per
// byte, each below 0x80, up to the next byte with bit 7 set. The record was
// taken n x 16 seconds after the reader's clock.
#include <algorithm>

#include "control/ControlInstance.h"
#include "engine/ReaderSession.h"
#include "serial/ErrorCodes.h"

namespace {
constexpr std::uint16_t kPageSize = 256;
// The record memory: the 64 pages the data map names, 0000-3FFF.
constexpr std::int16_t kRecordMemoryBytes = 64 * kPageSize;
constexpr std::uint16_t kRecordPeriodMs = 100;
}  // namespace

DynString ReaderSession::HexDigits(std::uint32_t value, std::uint16_t width) {
  DynString text(value);
  text.DecimalToHex();
  text.PadLeft("0", width);
  return text;
}

DynString ReaderSession::ReplyData() const {
  const std::int32_t count = static_cast<std::int32_t>(reply.Length()) - 13;
  if (count <= 0) return DynString();
  return reply.Mid(11, static_cast<std::int16_t>(count));
}

void ReaderSession::SendCountRequest(HWND window) {
  command.Assign("R 0840.02");
  SendAndWait(window, SessionState::AwaitCount, 700, 3);
}

void ReaderSession::AwaitCount(HWND window, std::int16_t fromTimer) {
  nextState = SessionState::SendClockRequest;
  resendState = SessionState::SendCountRequest;
  if (!AwaitReply(window, fromTimer, nextState, resendState, 300)) return;
  reply = ReplyData();
  // No records: straight on to the restart.
  if (reply.Equals("0000")) state = SessionState::SendRestart;
}

void ReaderSession::SendClockRequest(HWND window) {
  command.Assign("R 0845.05");
  SendAndWait(window, SessionState::AwaitClock, 700, 3);
}

void ReaderSession::AwaitClock(HWND window, std::int16_t fromTimer) {
  nextState = SessionState::SendMapRequest;
  resendState = SessionState::SendClockRequest;
  if (!AwaitReply(window, fromTimer, nextState, resendState, 800)) return;
  // Five bytes, year (two digits), month, day, hour, minute, each holding
  // the number itself: written as ten decimal digits yymmddhhmm.
  const DynString data = ReplyData();
  DynString digits;
  for (std::int16_t i = 0; i < 5; ++i) {
    DynString pair(data.Mid(static_cast<std::int16_t>(1 + 2 * i), 2).HexToLong());
    pair.PadLeft("0", 2);
    digits.Append(pair);
  }
  readerClock.SetFromReaderText(digits);

  ControlInstance& control = ControlOf(window);
  control.dateText = readerClock.FormatDateFor(control.dateFormat, control.timeFormat);
  control.timeText = readerClock.FormatTime(control.timeFormat);
  control.recordText.Clear();
  control.recordType = 0;
  Notify(window, kNotifyInput);
  control.recordText.Clear();
  control.timeText.Clear();
  control.dateText.Clear();
  control.recordType = 0;
}

void ReaderSession::SendMapRequest(HWND window) {
  command.Assign("R 0800.42");
  SendAndWait(window, SessionState::AwaitMap, 2000, 3);
}

void ReaderSession::AwaitMap(HWND window, std::int16_t fromTimer) {
  nextState = SessionState::SendBlockRequest;
  resendState = SessionState::SendMapRequest;
  if (!AwaitReply(window, fromTimer, nextState, resendState, 500)) return;
  // The last two data bytes are the record data count, high byte first.
  dataTotal = static_cast<std::int16_t>(reply.Right(7).Left(4).HexToLong());
  dataRemaining = dataTotal;
  const std::int32_t mapLength = static_cast<std::int32_t>(reply.Length()) - 17;
  if (mapLength > 0) {
    dataMap = reply.Mid(11, static_cast<std::int16_t>(mapLength));
  } else {
    dataMap.Clear();  // a reply too short to hold any map byte
  }
  blockAddress = 0;
  mapPosition = 1;
  // A count the record memory cannot hold (negative as the session reads it,
  // or beyond 3FFF) would leave records unread, and the reset that follows
  // the record phase would erase them: the reader is restarted without a
  // reset instead, and the exchange fails.
  if (dataTotal < 0 || dataTotal > kRecordMemoryBytes) {
    errorCode = ERR_RECORD_COUNT;
    retries = 0;
    state = SessionState::SendRestart;
  }
}

void ReaderSession::SendBlockRequest(HWND window) {
  if (dataRemaining <= 0) {
    // Nothing left to read (a skipped page used the count up, or the count
    // was 0 or negative): on to the checksum read rather than waiting for
    // ever.
    retries = 0;
    state = SessionState::SendChecksumRequest;
    return;
  }
  if (dataMap.Mid(mapPosition, 2).Equals("40")) {
    blockSize = std::min(blockSize, dataRemaining);
    command.Assign("R ");
    command.Append(HexDigits(blockAddress, 4));
    command.Append(".");
    command.Append(HexDigits(static_cast<std::uint16_t>(blockSize), 2));
    SendAndWait(window, SessionState::AwaitBlock, 2000, 3);
    return;
  }
  // A page without records is skipped; the count covers it too.
  blockAddress = static_cast<std::uint16_t>(blockAddress + kPageSize);
  dataRemaining = static_cast<std::int16_t>(std::max(0, dataRemaining - kPageSize));
  mapPosition = static_cast<std::int16_t>(mapPosition + 2);
  blockSize = std::min(blockSize, dataRemaining);
  retries = 0;
  ArmTimer(window, 300);
}

void ReaderSession::AwaitBlock(HWND window, std::int16_t fromTimer) {
  nextState = SessionState::SplitRecords;
  resendState = SessionState::SendBlockRequest;
  if (!AwaitReply(window, fromTimer, nextState, resendState, 300)) return;
  recordBuffer.Append(ReplyData());
  blockAddress = static_cast<std::uint16_t>(blockAddress + blockSize);
  dataRemaining = static_cast<std::int16_t>(dataRemaining - blockSize);
}

void ReaderSession::SplitRecords(HWND window) {
  for (;;) {
    if (recordBuffer.IsEmpty()) {
      if (dataRemaining > 0) {
        state = SessionState::SendBlockRequest;  // the timer keeps its period
      } else {
        state = SessionState::EmitRecord;
        ArmTimer(window, kRecordPeriodMs);
      }
      return;
    }
    const DynString byte = recordBuffer.Left(2);
    // A byte with bit 7 set after the two time-count bytes starts the next
    // record: the current one is complete.
    if (currentRecord.Length() >= 4 && byte.HexToLong() >= 0x80) {
      state = SessionState::EmitRecord;
      ArmTimer(window, kRecordPeriodMs);
      return;
    }
    currentRecord.Append(byte);
    if (recordBuffer.Length() <= 2) {
      recordBuffer.Clear();
    } else {
      recordBuffer = recordBuffer.Mid(3, 0);
    }
  }
}

void ReaderSession::EmitRecord(HWND window) {
  ControlInstance& control = ControlOf(window);
  if (!currentRecord.IsEmpty() && control.recordText.IsEmpty()) {
    DateTime when = readerClock;
    const std::int32_t high = currentRecord.Mid(1, 2).HexToLong() & 0x7F;
    const std::int32_t low = currentRecord.Mid(3, 2).HexToLong();
    when.AddTicks(static_cast<std::uint16_t>(high * 256 + low));
    DynString data = currentRecord.Mid(5, 0);
    data.FromHex();
    control.dateText = when.FormatDateFor(control.dateFormat, control.timeFormat);
    control.timeText = when.FormatTime(control.timeFormat);
    control.recordText = data;
    control.recordType = 1;
    Notify(window, kNotifyInput);
    control.recordText.Clear();
    currentRecord.Clear();
    // The host stopped the exchange from inside its event handler: the stop
    // stands.
    if (state != SessionState::EmitRecord) return;
  }
  if (recordBuffer.IsEmpty() && dataRemaining <= 0) {
    retries = 0;
    state = SessionState::SendChecksumRequest;
  } else {
    state = SessionState::SplitRecords;
  }
}
