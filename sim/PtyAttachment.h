// A simulated reader behind a pseudo-terminal, in real time: any program
// that opens the terminal's device path talks to the reader as to one on a
// serial port. The reader's own side of the terminal is raw 1200 8N2; its
// replies are paced at the line's character time (11 bits a character) or
// sent at once when asked. Served from the event loop, which must run on
// its real clock.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "platform/base/Result.h"
#include "platform/loop/EventLoop.h"
#include "sim/Delivery.h"

namespace sim {

class SimulatedReader;

class PtyAttachment {
 public:
  struct Options {
    bool instant = false;  // replies leave at once instead of at 1200 bit/s
    std::uint32_t bitsPerSecond = 1200;
  };

  PtyAttachment(SimulatedReader& reader, Options options);
  ~PtyAttachment();
  PtyAttachment(const PtyAttachment&) = delete;
  PtyAttachment& operator=(const PtyAttachment&) = delete;

  // Creates the terminal and starts watching it; fails with why not.
  Result<void> Open();
  // Stops serving and closes the terminal: a program that has it open
  // sees the line hang up.
  void Close();
  bool IsOpen() const { return master_ >= 0; }
  // The device path a program opens, e.g. /dev/pts/5.
  const std::string& DevicePath() const { return path_; }
  // A reader taken out of its cradle: the terminal stays open, but what the
  // PC sends is read and left unanswered, and replies on their way are
  // dropped. Put back, it answers again. A new attachment starts docked.
  void SetDocked(bool docked);
  bool Docked() const { return docked_; }

 private:
  void OnReadable(short revents);
  void Deliver(const Delivery& delivery);
  void Schedule(platform::Micros when, platform::EventLoop::Task task);
  void Write(char byte);
  // Time of the end of the k-th character from the start of a reply.
  platform::Micros CharacterEnd(std::size_t k) const;

  SimulatedReader& reader_;
  Options options_;
  int master_ = -1;
  int slave_ = -1;  // held open so the terminal lives while no program has it open
  std::string path_;
  bool docked_ = true;
  platform::Micros lineFreeAt_ = 0;  // when the last queued character has gone
  std::set<platform::EventLoop::TaskId> pending_;
};

}  // namespace sim
