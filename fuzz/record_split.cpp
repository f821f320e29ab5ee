// The record splitter: record memory of any content, handed to a reader
// session block by block as its block reads hand it over, split and reported
// by the session's own states (split records, report a record) on the
// session rig, whose parent takes the notifications as the host would. The records
// reported must be exactly those a plain reading of the layout gives: a
// byte with bit 7 set after a record's two time-count bytes starts the next
// record; the data is the bytes after the time count, zero bytes left out.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/ReaderSession.h"
#include "tests/support/SessionRig.h"

namespace {

constexpr std::size_t kBlockSize = 32;
constexpr std::size_t kLargestStore = 13056;

// The rig lives as long as the process; held here so that the leak check
// sees it is not lost.
sessionrig::SessionRig* theRig = nullptr;

sessionrig::SessionRig& Rig() {
  if (theRig == nullptr) {
    theRig = new sessionrig::SessionRig;
    theRig->manualSteps = true;
  }
  return *theRig;
}

std::vector<std::string> ExpectedRecords(const std::uint8_t* data, std::size_t size) {
  std::vector<std::vector<std::uint8_t>> records;
  std::vector<std::uint8_t> current;
  for (std::size_t i = 0; i < size; ++i) {
    if (current.size() >= 2 && data[i] >= 0x80) {
      records.push_back(current);
      current.clear();
    }
    current.push_back(data[i]);
  }
  if (!current.empty()) records.push_back(current);
  std::vector<std::string> out;
  for (const auto& r : records) {
    std::string text;
    for (std::size_t i = 2; i < r.size(); ++i) {
      if (r[i] != 0) text += static_cast<char>(r[i]);
    }
    out.push_back(text);
  }
  return out;
}

std::string Hex(const std::uint8_t* data, std::size_t size) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 15];
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sessionrig::SessionRig& rig = Rig();
  if (size > kLargestStore) return -1;
  ReaderSession& session = rig.Session();
  rig.notifications.clear();

  session.ExpectRecordData(static_cast<std::int16_t>(size));
  std::size_t fed = 0;
  bool started = false;
  // Each state-11 step splits at most one record and each state-12 step
  // reports at most one: a bound no correct run comes near.
  std::size_t stepsLeft = 4 * size + 16;
  for (;;) {
    if (session.State() == SessionState::SendChecksumRequest) break;
    if (session.State() == SessionState::SendBlockRequest || !started) {
      if (!started || fed < size) {
        started = true;
        // What a block read's valid reply leaves behind.
        const std::size_t n = std::min(kBlockSize, size - fed);
        session.HandOverRecordData(Hex(data + fed, n).c_str());
        fed += n;
      }
    }
    if (session.State() != SessionState::SplitRecords && session.State() != SessionState::EmitRecord) {
      __builtin_trap();
    }
    if (stepsLeft-- == 0) __builtin_trap();  // the splitter does not come to an end
    session.Step(rig.window, 1);
  }
  session.JumpTo(SessionState::Idle);
  if (fed != size || !session.UnsplitRecordData().IsEmpty() || !session.RecordInProgress().IsEmpty()) {
    __builtin_trap();
  }
  std::vector<std::string> records;
  for (const sessionrig::Notification& n : rig.notifications) {
    if (n.code != kNotifyInput) continue;
    if (n.type != 1) __builtin_trap();
    records.push_back(n.record);
  }
  if (records != ExpectedRecords(data, size)) __builtin_trap();
  return 0;
}
