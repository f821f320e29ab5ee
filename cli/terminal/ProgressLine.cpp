#include "cli/terminal/ProgressLine.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

namespace cli {
namespace {

constexpr int kBarCells = 20;
constexpr char kEraseLine[] = "\r\x1b[K";

void WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;  // a terminal that takes nothing loses only the progress line
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

ProgressLine::ProgressLine(int fd, bool enabled) : fd_(fd), enabled_(enabled) {}

std::optional<int> ProgressLine::ParsePercent(std::string_view text) {
  if (text.size() < 2 || text.size() > 4 || text.back() != '%') return std::nullopt;
  int value = 0;
  for (char c : text.substr(0, text.size() - 1)) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > 100) return std::nullopt;
  return value;
}

std::string ProgressLine::Render(std::string_view status, int percent, int width, std::string_view detail) {
  percent = std::clamp(percent, 0, 100);
  const int filled = percent * kBarCells / 100;
  std::string bar = "[" + std::string(static_cast<std::size_t>(filled), '#') +
                    std::string(static_cast<std::size_t>(kBarCells - filled), '-') + "] ";
  std::string number = std::to_string(percent) + "%";
  bar += std::string(4 - number.size(), ' ') + number;
  // The detail goes after the bar while the bar and it fit, less one column
  // so the cursor never wraps to the next line.
  if (!detail.empty() && static_cast<int>(bar.size() + 2 + detail.size()) < width) bar += "  " + std::string(detail);
  // The status takes what is left.
  const int room = width - static_cast<int>(bar.size()) - 3;
  if (room <= 0) return bar;
  // Short texts are padded so the bar does not jump as the status changes.
  std::string text(status.substr(0, static_cast<std::size_t>(room)));
  if (text.size() < 18) text.resize(std::min<std::size_t>(18, static_cast<std::size_t>(room)), ' ');
  return text + "  " + bar;
}

void ProgressLine::OnControlText(std::string_view text) {
  seen_ = true;
  if (const auto p = ParsePercent(text))
    percent_ = *p;
  else
    status_ = std::string(text);
  Redraw();
}

int ProgressLine::Width() const {
  winsize ws{};
  if (ioctl(fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

void ProgressLine::Clear() {
  if (!enabled_ || !drawn_) return;
  WriteAll(fd_, kEraseLine);
  drawn_ = false;
  last_.clear();
}

void ProgressLine::Redraw() {
  if (!enabled_ || !seen_) return;
  const std::string line = Render(status_, percent_, Width(), detail_);
  if (drawn_ && line == last_) return;
  WriteAll(fd_, kEraseLine + line);
  drawn_ = true;
  last_ = line;
}

}  // namespace cli
