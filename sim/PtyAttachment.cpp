/*
 * Connects a SimulatedReader to a pseudo-terminal through the event loop. Bytes from the PC come
 * in at OnReadable and go one by one to the reader; a resulting Delivery goes to Deliver, which
 * plans the characters as timed calls of Write. Planned work passes through Schedule, which keeps
 * its ids in pending_ so that Close and SetDocked can cancel it. Open and Close must see the same
 * current event loop, as the watch and the tasks belong to it.
 */
#include "sim/PtyAttachment.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "sim/SimulatedReader.h"

namespace sim {

// Only a reference to the reader is kept, so the reader must outlive the attachment.
PtyAttachment::PtyAttachment(SimulatedReader& reader, Options options) : reader_(reader), options_(options) {}

// The watch and the planned tasks hold this object's address, so they have to go before it does.
PtyAttachment::~PtyAttachment() { Close(); }

// The members are set only when both ends are open, so a failure leaves the attachment closed and
// Open can be tried again.
Result<void> PtyAttachment::Open() {
  if (IsOpen()) return {};
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) return Failure{std::string("cannot create a pseudo-terminal: ") + std::strerror(errno)};
  char name[128];
  if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
    // The message is taken before close, which may change errno.
    const std::string why = std::strerror(errno);
    ::close(master);
    return Failure{"cannot prepare the pseudo-terminal: " + why};
  }
  const int slave = ::open(name, O_RDWR | O_NOCTTY);
  if (slave < 0) {
    const std::string why = std::strerror(errno);
    ::close(master);
    return Failure{std::string("cannot open ") + name + ": " + why};
  }
  // The reader's line: raw, 1200 bit/s, 8 data bits, no parity, 2 stop bits.
  termios tio{};
  if (tcgetattr(slave, &tio) == 0) {
    // Raw mode turns off echo and CR/LF translation; with echo on, the replies would come back to
    // the reader as input.
    cfmakeraw(&tio);
    tio.c_cflag |= CS8 | CSTOPB | CLOCAL | CREAD;
    tio.c_cflag &= ~static_cast<tcflag_t>(PARENB);
    cfsetispeed(&tio, B1200);
    cfsetospeed(&tio, B1200);
    tcsetattr(slave, TCSANOW, &tio);
  }
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  master_ = master;
  slave_ = slave;
  path_ = name;
  platform::EventLoop::Current().WatchFd(master_, POLLIN, [this](short revents) { OnReadable(revents); });
  return {};
}

void PtyAttachment::Close() {
  if (!IsOpen()) return;
  auto& loop = platform::EventLoop::Current();
  for (const auto id : pending_) loop.Cancel(id);
  pending_.clear();
  // The watch ends before the descriptor is closed, because the system may give the same number to
  // another file.
  loop.UnwatchFd(master_);
  ::close(master_);
  ::close(slave_);
  master_ = slave_ = -1;
}

void PtyAttachment::SetDocked(bool docked) {
  if (docked_ == docked) return;
  docked_ = docked;
  if (docked) return;
  auto& loop = platform::EventLoop::Current();
  for (const auto id : pending_) loop.Cancel(id);
  pending_.clear();
  // The dropped characters no longer occupy the line, so the next reply need not wait for them.
  lineFreeAt_ = 0;
}

void PtyAttachment::OnReadable(short revents) {
  if (!IsOpen()) return;
  if (revents & (POLLIN | POLLHUP | POLLERR)) {
    char buf[256];
    while (IsOpen()) {
      // The master does not block, so read returns -1 once the input is drained and the loop ends.
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) break;
      if (!docked_) continue;  // out of its cradle: nobody hears the line
      for (ssize_t i = 0; i < n && IsOpen(); ++i) {
        auto delivery = reader_.Receive(static_cast<std::uint8_t>(buf[i]), platform::EventLoop::Current().Now());
        if (delivery) Deliver(*delivery);
      }
    }
  }
}

// A character is a start bit, 8 data bits and 2 stop bits. At 1200 bit/s, 12 characters take 12 *
// 11 / 1200 s = 110 ms. Multiplying before dividing keeps the rounding from adding up over a long
// reply. The rate must not be 0 unless replies are instant.
platform::Micros PtyAttachment::CharacterEnd(std::size_t k) const {
  if (options_.instant) return 0;
  return static_cast<platform::Micros>(k) * 11 * platform::kSecond / options_.bitsPerSecond;
}

void PtyAttachment::Deliver(const Delivery& delivery) {
  auto& loop = platform::EventLoop::Current();
  if (delivery.repeatAfter > 0) {
    // The copy carries the bytes only; it is queued when its time comes,
    // behind whatever is on the line then.
    Delivery copy;
    copy.bytes = delivery.bytes;
    Delivery first = delivery;
    first.repeatAfter = 0;
    // With repeatAfter at 0 this call takes the ordinary path below. For a delay of 500 ms and a
    // repeat of 2000 ms, the copy is queued 2500 ms from now.
    Deliver(first);
    Schedule(loop.Now() + delivery.delay + delivery.repeatAfter, [this, copy] { Deliver(copy); });
    return;
  }
  if (delivery.errorBits) {
    reader_.Log().Add(loop.Now(), Transcript::Direction::Note, "line-error bits cannot be raised on a pseudo-terminal");
  }
  // A paced reply waits until the one before it has gone, even a late one, so characters never
  // mix. Instant replies do not wait and can overtake a late one.
  const platform::Micros start = std::max(loop.Now() + delivery.delay, options_.instant ? 0 : lineFreeAt_);
  const std::string& bytes = delivery.bytes;
  if (options_.instant) {
    Schedule(start, [this, bytes] {
      for (char c : bytes) Write(c);
    });
  } else {
    for (std::size_t k = 0; k < bytes.size(); ++k) {
      const char c = bytes[k];
      Schedule(start + CharacterEnd(k + 1), [this, c] { Write(c); });
    }
    lineFreeAt_ = start + CharacterEnd(bytes.size());
  }
  // Planned for the end of the last character; without bytes that is the start time itself.
  if (delivery.hangUp) Schedule(start + CharacterEnd(bytes.size()), [this] { Close(); });
}

void PtyAttachment::Schedule(platform::Micros when, platform::EventLoop::Task task) {
  auto& loop = platform::EventLoop::Current();
  // The task needs its own id, which is known only when ScheduleAt returns, so both share this
  // slot. The task must not run before then.
  auto slot = std::make_shared<platform::EventLoop::TaskId>(0);
  *slot = loop.ScheduleAt(when, [this, slot, task = std::move(task)] {
    // Removed before the task runs, so a task that calls Close does not cancel itself.
    pending_.erase(*slot);
    task();
  });
  pending_.insert(*slot);
}

void PtyAttachment::Write(char byte) {
  if (!IsOpen()) return;
  // A full terminal queue means nobody reads the line: the character is lost.
  if (::write(master_, &byte, 1) != 1) {
    reader_.Log().Add(platform::EventLoop::Current().Now(), Transcript::Direction::Note, "a reply character was lost");
  }
}

}  // namespace sim
