/*
 * Gathers the PC's bytes into command lines and turns each line into at most one Delivery for the
 * caller to send. Receive does the framing and passes a finished line to ReceiveLine, which runs
 * the model and then the fault plan, or to LoseLine if part of it arrived during the deaf time set
 * by an earlier reply. Once a delivery hangs up, further input is ignored.
 */
#include "sim/SimulatedReader.h"

#include "sim/CommandKind.h"

namespace sim {
namespace {

// Null means the command was answered and needs no note.
const char* SilenceReason(ReaderModel::Outcome outcome) {
  switch (outcome) {
    case ReaderModel::Outcome::Answered: return nullptr;
    case ReaderModel::Outcome::Locked: return "locked: no answer";
    case ReaderModel::Outcome::WrongId: return "another reader's ID: no answer";
    case ReaderModel::Outcome::Malformed: return "no command form: no answer";
    case ReaderModel::Outcome::OutOfRange: return "beyond the memory or the count: no answer";
  }
  return nullptr;
}

}  // namespace

SimulatedReader::SimulatedReader(const ReaderSettings& settings) {
  model_.SetReaderId(settings.id);
  model_.SetClock(settings.clock);
  model_.SetAcceptAnyId(settings.acceptAnyId);
  model_.SetZClearsRecords(settings.zClearsRecords);
  listenAfterReply_ = settings.listenAfterReply;
}

std::optional<Delivery> SimulatedReader::Receive(std::uint8_t byte, platform::Micros now) {
  if (hungUp_) return std::nullopt;
  if (byte != '\r' && byte != '\n') {
    if (now < deafUntil_) lineUnheard_ = true;
    // Characters past the limit are dropped, which keeps the buffer bounded; the flag condemns the
    // whole line when its end arrives.
    if (line_.size() < kMaxLine) {
      line_ += static_cast<char>(byte);
    } else {
      overlong_ = true;
    }
    return std::nullopt;
  }
  // An overlong line counts neither as a command nor as lost. Both flags are reset so that the
  // next line starts afresh.
  if (overlong_) {
    transcript_.Add(now, Transcript::Direction::Note,
                    "a line of more than " + std::to_string(kMaxLine) + " characters, ignored");
    line_.clear();
    overlong_ = false;
    lineUnheard_ = false;
    return std::nullopt;
  }
  if (line_.empty()) return std::nullopt;
  // The state of a moved-from string is unspecified, hence the explicit clear.
  const std::string line = std::move(line_);
  line_.clear();
  if (lineUnheard_) {
    lineUnheard_ = false;
    return LoseLine(line, now);
  }
  return ReceiveLine(line, now);
}

std::optional<Delivery> SimulatedReader::LoseLine(std::string_view line, platform::Micros now) {
  // On the line all the same (its characters took their time), but the
  // reader never heard it: no fault counts it, the model never sees it.
  transcript_.Add(now, Transcript::Direction::FromPc, std::string(line));
  transcript_.Add(now, Transcript::Direction::Note, "not listening yet: the command is lost");
  ++lost_;
  return std::nullopt;
}

std::optional<Delivery> SimulatedReader::ReceiveLine(std::string_view line, platform::Micros now) {
  if (hungUp_) return std::nullopt;
  // Lines passed in whole skip the check Receive makes on each character, so the deaf time is
  // tested here too.
  if (now < deafUntil_) return LoseLine(line, now);
  ++commands_;
  transcript_.Add(now, Transcript::Direction::FromPc, std::string(line));
  const CommandKind kind = ClassifyCommand(line);
  const std::vector<Fault> hits = faults_.Select(kind);
  // The model runs whatever faults were selected, so a write takes effect even if its reply is
  // then spoiled.
  const ReaderModel::Result result = model_.Execute(line);
  if (const char* why = SilenceReason(result.outcome)) transcript_.Add(now, Transcript::Direction::Note, why);
  for (const Fault& f : hits) {
    transcript_.Add(now, Transcript::Direction::Note, std::string("fault: ") + Fault::KindName(f.kind));
  }

  const std::optional<std::string> reply =
      result.outcome == ReaderModel::Outcome::Answered ? std::optional<std::string>(result.reply) : std::nullopt;
  auto delivery = faults_.Reply(reply, kind, hits);
  if (!delivery) return std::nullopt;
  // The deaf time runs from the last reply character: at about 9.17 ms each, a 10-byte reply
  // without delay adds about 92 ms before the extra wait begins. If no bytes go out, it stays as
  // it was.
  if (listenAfterReply_ > 0 && !delivery->bytes.empty()) {
    deafUntil_ = now + delivery->delay + static_cast<platform::Micros>(delivery->bytes.size()) * kCharacterMicros +
                 listenAfterReply_;
  }
  if (!delivery->bytes.empty()) {
    // Stamped with the time of sending, which may lie ahead, so a command arriving during the
    // delay is logged after this entry with an earlier time.
    transcript_.Add(now + delivery->delay, Transcript::Direction::ToPc, delivery->bytes);
    if (delivery->repeatAfter > 0) {
      transcript_.Add(now + delivery->delay + delivery->repeatAfter, Transcript::Direction::ToPc, delivery->bytes);
    }
  }
  if (delivery->hangUp) {
    // Input is refused from now on, even if the hang-up itself is delayed.
    hungUp_ = true;
    transcript_.Add(now + delivery->delay, Transcript::Direction::Note, "hang-up");
  }
  return delivery;
}

}  // namespace sim
