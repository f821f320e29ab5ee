// A COM port on a POSIX tty device: a serial adapter (/dev/ttyS0,
// /dev/ttyUSB0, a /dev/serial/by-id link) or a pseudo-terminal.
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/comm/CommBackend.h"
#include "platform/comm/OpenDevice.h"
#include "platform/loop/EventLoop.h"

namespace platform {
namespace {

speed_t SpeedCode(UINT baud) {
  switch (baud) {
    case 110: return B110;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    default: return B0;
  }
}

tcflag_t SizeFlag(BYTE bits) {
  switch (bits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
  }
}

// The errors of opening a path that is no usable serial device here.
bool MeansNoDevice(int error) {
  return error == ENOENT || error == ENXIO || error == ENODEV || error == ENOTDIR || error == EACCES ||
         error == EPERM || error == ENOTTY || error == EISDIR || error == ELOOP;
}

class TtyBackend : public CommBackend {
 public:
  explicit TtyBackend(std::string path) : path_(std::move(path)) {}
  ~TtyBackend() override { Close(); }

  std::int16_t Open(OpenDevice& device) override {
    const int fd = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      if (errno == EBUSY) return IE_OPEN;  // another process holds it exclusively
      return MeansNoDevice(errno) ? IE_HARDWARE : IE_DEFAULT;
    }
    if (!isatty(fd)) {
      ::close(fd);
      return IE_HARDWARE;
    }
    // Both locks: TIOCEXCL keeps other openers out but root ignores it; the
    // lock is what another instance of the driver (root or not) runs into.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
      ::close(fd);
      return IE_OPEN;
    }
    ioctl(fd, TIOCEXCL);
    fd_ = fd;
    device_ = &device;
    // Line error counters, where the device keeps them (a pty does not).
    haveCounters_ = ioctl(fd_, TIOCGICOUNT, &counters_) == 0;
    EventLoop::Current().WatchFd(fd_, POLLIN, [this](short revents) { OnReady(revents); });
    return 0;
  }

  std::int16_t Apply(const DCB& dcb) override {
    if (fd_ < 0) return IE_HARDWARE;
    const speed_t speed = SpeedCode(dcb.BaudRate);
    if (speed == B0) return IE_BAUDRATE;
    termios t{};
    if (tcgetattr(fd_, &t) != 0) return IE_DEFAULT;
    cfmakeraw(&t);
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    t.c_cflag |= SizeFlag(dcb.ByteSize) | CLOCAL | CREAD;
    if (dcb.StopBits != ONESTOPBIT) t.c_cflag |= CSTOPB;
    switch (dcb.Parity) {
      case ODDPARITY: t.c_cflag |= PARENB | PARODD; break;
      case EVENPARITY: t.c_cflag |= PARENB; break;
      case MARKPARITY: t.c_cflag |= PARENB | PARODD | CMSPAR; break;
      case SPACEPARITY: t.c_cflag |= PARENB | CMSPAR; break;
      default: break;
    }
    // No flow control: the reader has no handshake lines and sends no XON/XOFF.
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    if (tcsetattr(fd_, TCSANOW, &t) != 0) return errno == EINVAL ? IE_BAUDRATE : IE_DEFAULT;
    // tcsetattr succeeds when any one of the changes took: check them all.
    termios back{};
    if (tcgetattr(fd_, &back) != 0) return IE_DEFAULT;
    if (cfgetispeed(&back) != speed || cfgetospeed(&back) != speed) return IE_BAUDRATE;
    if ((back.c_cflag & CSIZE) != (t.c_cflag & CSIZE)) return IE_BYTESIZE;
    const tcflag_t frame = PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;
    if ((back.c_cflag & frame) != (t.c_cflag & frame)) return IE_DEFAULT;
    return 0;
  }

  void StartTransmit() override {
    if (fd_ < 0 || device_ == nullptr) return;
    std::uint8_t chunk[512];
    while (device_->TransmitCount() > 0) {
      const std::size_t n = device_->PeekTransmit(chunk, sizeof chunk);
      const ssize_t written = ::write(fd_, chunk, n);
      if (written > 0) {
        device_->ConsumeTransmit(static_cast<std::size_t>(written));
        continue;
      }
      if (written < 0 && errno == EINTR) continue;
      if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        // The rest goes when the device can take it.
        if (!waitingToWrite_) EventLoop::Current().ModifyFd(fd_, POLLIN | POLLOUT);
        waitingToWrite_ = true;
        return;
      }
      device_->Fault();
      return;
    }
    if (waitingToWrite_) EventLoop::Current().ModifyFd(fd_, POLLIN);
    waitingToWrite_ = false;
  }

  void Purge(std::int16_t queue) override {
    if (fd_ >= 0) tcflush(fd_, queue == 0 ? TCOFLUSH : TCIFLUSH);
  }

  void CheckDevice() override {
    if (fd_ < 0 || device_ == nullptr) return;
    pollfd p{fd_, 0, 0};
    if (::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) device_->Fault();
  }

  void Close() override {
    if (fd_ < 0) return;
    EventLoop::Current().UnwatchFd(fd_);
    // A pty would stay exclusive after we let it go.
    ioctl(fd_, TIOCNXCL);
    ::close(fd_);
    fd_ = -1;
    waitingToWrite_ = false;
  }

 private:
  void OnReady(short revents) {
    if (fd_ < 0 || device_ == nullptr) return;
    if (revents & POLLIN) {
      if (!ReadAvailable()) return;
    }
    if (revents & (POLLHUP | POLLERR | POLLNVAL)) {
      // Hung up, or the adapter is gone: what was readable has been read.
      device_->Fault();
      return;
    }
    if (revents & POLLOUT) StartTransmit();
  }

  // Reads until the device has nothing more; false after a fault.
  bool ReadAvailable() {
    std::uint8_t chunk[512];
    for (;;) {
      const ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n > 0) {
        device_->Deliver(chunk, static_cast<std::size_t>(n), NewLineErrors());
        if (fd_ < 0) return false;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
      // 0: the other end hung up; EIO and the rest: the device has gone.
      device_->Fault();
      return false;
    }
  }

  // The error bits for what the device's counters added since last time.
  UINT NewLineErrors() {
    if (!haveCounters_) return 0;
    serial_icounter_struct now{};
    if (ioctl(fd_, TIOCGICOUNT, &now) != 0) return 0;
    UINT bits = 0;
    if (now.frame != counters_.frame) bits |= CE_FRAME;
    if (now.overrun != counters_.overrun) bits |= CE_OVERRUN;
    if (now.parity != counters_.parity) bits |= CE_RXPARITY;
    if (now.buf_overrun != counters_.buf_overrun) bits |= CE_RXOVER;
    if (now.brk != counters_.brk) bits |= CE_BREAK;
    counters_ = now;
    return bits;
  }

  std::string path_;
  int fd_ = -1;
  OpenDevice* device_ = nullptr;
  bool haveCounters_ = false;
  serial_icounter_struct counters_{};
  bool waitingToWrite_ = false;
};

}  // namespace

std::unique_ptr<CommBackend> MakeTtyBackend(const std::string& path) { return std::make_unique<TtyBackend>(path); }

}  // namespace platform
