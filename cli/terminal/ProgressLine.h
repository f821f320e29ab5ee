// The exchange's progress on a terminal: one line, redrawn in place, made
// from what the control itself paints in its window — the status text and
// the percentage drawn in its bar — with a bar of our own:
//
//   Read records       [##########----------]  52%  112 records, 1 min 05 s left
//
// The words after the bar (records so far, time left) are the program's
// own, set with SetDetail; the status is cut first when the line is narrow.
//
// The control draws its percentage as digits and "%" (twice above 0 %: once
// over each part of its bar) and its status line as any other text; an
// empty status line is what it draws with vShowStatus off.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace cli {

class ProgressLine {
 public:
  // Draws on fd only when `enabled` (the caller checks that it is a terminal).
  ProgressLine(int fd, bool enabled);

  // One text the control drew in its window.
  void OnControlText(std::string_view text);
  // Erases the line (before something else is written to the terminal).
  void Clear();
  // Draws the line again if there is anything to show.
  void Redraw();
  // The words after the bar; drawn at the next redraw.
  void SetDetail(std::string detail) { detail_ = std::move(detail); }

  const std::string& Status() const { return status_; }
  int Percent() const { return percent_; }

  // 0-100 for a text of 1 to 3 digits and "%", nothing for any other text.
  static std::optional<int> ParsePercent(std::string_view text);
  // The line for a terminal `width` characters wide, without control
  // characters.
  static std::string Render(std::string_view status, int percent, int width, std::string_view detail = {});

 private:
  int Width() const;

  int fd_;
  bool enabled_;
  bool drawn_ = false;
  bool seen_ = false;  // the control has drawn something
  std::string status_;
  int percent_ = 0;
  std::string detail_;
  std::string last_;  // the line as last drawn
};

}  // namespace cli
