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
  const std::int32_t count = static_cast<std::int32_t>(reply.Length()) - kReplyHeadLength - kReplyTailLength;
  if (count <= 0) return DynString();
  return reply.Mid(kReplyDataStart, static_cast<std::int16_t>(count));
}

void ReaderSession::TakeCount(HWND) {
  reply = ReplyData();
  // No records: straight on to the restart.
  if (reply.Equals("0000")) state = SessionState::SendRestart;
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
  readerClock.SetFromReaderText(digits);

  const SessionSettings& settings = owner_.Settings();
  SessionEvent& event = owner_.Event();
  event.dateText = readerClock.FormatDateFor(settings.dateFormat, settings.timeFormat);
  event.timeText = readerClock.FormatTime(settings.timeFormat);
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
  dataTotal = static_cast<std::int16_t>(reply.Right(kReplyTailLength + kMapCountDigits).Left(kMapCountDigits).HexToLong());
  dataRemaining = dataTotal;
  const std::int32_t mapLength =
      static_cast<std::int32_t>(reply.Length()) - kReplyHeadLength - kReplyTailLength - kMapCountDigits;
  if (mapLength > 0) {
    dataMap = reply.Mid(kReplyDataStart, static_cast<std::int16_t>(mapLength));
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
  if (dataMap.Mid(mapPosition, 2).Equals(kPageInUse)) {
    // Back on the classic timing, the reads are of the classic size again.
    if (timing == TimingProfile::Classic) blockSize = std::min(blockSize, kClassicBlockBytes);
    blockSize = std::min(blockSize, dataRemaining);
    command = AddressedCommand('R', blockAddress, static_cast<std::uint16_t>(blockSize));
    SendAndWait(window, RowOf(SessionState::SendBlockRequest));
    return;
  }
  // A page without records is skipped; the count covers it too.
  blockAddress = static_cast<std::uint16_t>(blockAddress + kPageSize);
  dataRemaining = static_cast<std::int16_t>(std::max(0, dataRemaining - kPageSize));
  mapPosition = static_cast<std::int16_t>(mapPosition + 2);
  blockSize = std::min(blockSize, dataRemaining);
  retries = 0;
  ArmTimer(window, Local().pageSkipMs);
}

void ReaderSession::TakeBlock(HWND) {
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
        ArmTimer(window, Local().recordMs);
      }
      return;
    }
    const DynString byte = recordBuffer.Left(2);
    // A byte with bit 7 set after the two time-count bytes starts the next
    // record: the current one is complete.
    if (currentRecord.Length() >= kTimeCountDigits && byte.HexToLong() >= 0x80) {
      state = SessionState::EmitRecord;
      ArmTimer(window, Local().recordMs);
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
  SessionEvent& event = owner_.Event();
  if (!currentRecord.IsEmpty() && event.recordText.IsEmpty()) {
    const SessionSettings& settings = owner_.Settings();
    DateTime when = readerClock;
    const std::int32_t high = currentRecord.Mid(1, 2).HexToLong() & 0x7F;
    const std::int32_t low = currentRecord.Mid(3, 2).HexToLong();
    when.AddTicks(static_cast<std::uint16_t>(high * 256 + low));
    DynString data = currentRecord.Mid(kTimeCountDigits + 1, 0);
    data.FromHex();
    event.dateText = when.FormatDateFor(settings.dateFormat, settings.timeFormat);
    event.timeText = when.FormatTime(settings.timeFormat);
    event.recordText = data;
    event.recordType = 1;
    progress.recordsDelivered += 1;
    Notify(window, kNotifyInput);
    event.recordText.Clear();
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

void ReaderSession::ExpectRecordData(std::int16_t bytes) {
  recordBuffer.Clear();
  currentRecord.Clear();
  dataTotal = bytes;
  dataRemaining = bytes;
}

void ReaderSession::HandOverRecordData(const DynString& hex) {
  recordBuffer.Append(hex);
  dataRemaining = static_cast<std::int16_t>(dataRemaining - hex.Length() / 2);
  state = SessionState::SplitRecords;
}
