// Every line that crossed the simulated reader's line, with its time on the
// loop's clock: the commands as the reader framed them, the replies as they
// left (faults included), and notes on what the reader did instead.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Result.h"
#include "platform/loop/EventLoop.h"

namespace sim {

class Transcript {
 public:
  enum class Direction { FromPc, ToPc, Note };
  struct Entry {
    platform::Micros time = 0;
    Direction direction = Direction::Note;
    std::string text;  // as it went on the line, line ending included for replies
  };

  void Add(platform::Micros time, Direction direction, std::string text);
  const std::vector<Entry>& Entries() const { return entries_; }
  // The command lines received, in order.
  std::vector<std::string> Commands() const;
  // The reply bytes sent, in order.
  std::vector<std::string> Replies() const;

  // One line an entry: seconds with milliseconds, "PC>" for a command,
  // "<RD" for a reply, "--" for a note, then the text with CR, LF and other
  // control characters written as \r, \n, \xHH.
  std::string Text() const;
  // One entry as Text writes it, with its line end.
  static std::string Line(const Entry& entry);
  // Fails with why the file could not be written.
  Result<void> WriteFile(const std::string& path) const;

  static std::string Escape(std::string_view bytes);
  // The transcript that Text() wrote (times to the millisecond); fails,
  // naming the line, at a line that is not one of its lines.
  static Result<Transcript> Parse(std::string_view text);
  // Fails when the file cannot be read, or as Parse does.
  static Result<Transcript> ReadFile(const std::string& path);
  // What Escape made of some bytes back into them; nullopt for a broken
  // escape.
  static std::optional<std::string> Unescape(std::string_view text);

 private:
  std::vector<Entry> entries_;
};

}  // namespace sim
