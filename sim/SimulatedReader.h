// A whole simulated reader as the line sees it: it frames the PC's bytes
// into command lines, lets the model answer them, lets the faults spoil the
// answers, and keeps the transcript. It does not know its line: it returns
// what is to be sent, and an attachment carries that out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/loop/EventLoop.h"
#include "sim/ClockTime.h"
#include "sim/Delivery.h"
#include "sim/FaultPlan.h"
#include "sim/ReaderModel.h"
#include "sim/Transcript.h"

namespace sim {

struct ReaderSettings {
  std::uint32_t id = 0;                    // the reader ID at 084C
  ClockTime clock{1996, 1, 5, 14, 30, 0};  // the reader clock at 0845
  bool acceptAnyId = false;                // the unlock opens it with any ID
  bool zClearsRecords = false;             // "Z" empties its record store (else it keeps it)
  // A slow listener: after the last character of each reply (at 1200 bit/s)
  // the reader takes this long before it listens again, and a command that
  // reaches it before then is lost. 0: it listens at once.
  platform::Micros listenAfterReply = 0;
};

class SimulatedReader {
 public:
  explicit SimulatedReader(const ReaderSettings& settings = {});

  ReaderModel& Model() { return model_; }
  const ReaderModel& Model() const { return model_; }
  FaultPlan& Faults() { return faults_; }
  const Transcript& Log() const { return transcript_; }
  Transcript& Log() { return transcript_; }

  // One byte from the PC, arrived at `now`. A command line ends at CR
  // (the PC sends CR LF); LF is the end too, so a lone LF or CR never
  // makes an empty command.
  std::optional<Delivery> Receive(std::uint8_t byte, platform::Micros now);
  // One whole command line (without CR LF).
  std::optional<Delivery> ReceiveLine(std::string_view line, platform::Micros now);

  // The reader hung up the line: it takes and sends nothing more.
  bool HasHungUp() const { return hungUp_; }
  // The number of command lines received (a slow listener's lost ones
  // not counted).
  int CommandCount() const { return commands_; }
  // The lines a slow listener lost because they came before it listened.
  int LostCommandCount() const { return lost_; }
  void SetListenAfterReply(platform::Micros wait) { listenAfterReply_ = wait; }

 private:
  // Longer than any command form (a write of 255 bytes is 520 characters).
  static constexpr std::size_t kMaxLine = 600;
  std::optional<Delivery> LoseLine(std::string_view line, platform::Micros now);

  // A reply character at 1200 bit/s, 11 bits a character.
  static constexpr platform::Micros kCharacterMicros = 11 * platform::kSecond / 1200;

  // A slow listener is deaf until this time; a line any of whose
  // characters came then is lost at its end.
  platform::Micros listenAfterReply_ = 0;
  platform::Micros deafUntil_ = 0;
  bool lineUnheard_ = false;
  int lost_ = 0;

  ReaderModel model_;
  FaultPlan faults_;
  Transcript transcript_;
  std::string line_;
  bool overlong_ = false;
  bool hungUp_ = false;
  int commands_ = 0;
};

}  // namespace sim
