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
  std::uint32_t id = 0;  // the reader ID at 084C
  ClockTime clock{1996, 1, 5, 14, 30, 0};  // the reader clock at 0845
  bool acceptAnyId = false;  // the unlock opens it with any ID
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
  // The number of command lines received.
  int CommandCount() const { return commands_; }

 private:
  // Longer than any command form (a write of 255 bytes is 520 characters).
  static constexpr std::size_t kMaxLine = 600;

  ReaderModel model_;
  FaultPlan faults_;
  Transcript transcript_;
  std::string line_;
  bool overlong_ = false;
  bool hungUp_ = false;
  int commands_ = 0;
};

}  // namespace sim
