// Headless Chromium from Debian, driven over its DevTools protocol on a
// pipe (--remote-debugging-pipe: commands in on descriptor 3, answers out
// on 4, each a JSON text ended by a NUL), so a test can keep one page open
// and look at it while it changes: evaluate an expression in it, or take a
// screenshot. A profile of its own, removed afterwards; nothing but the
// page's own server is contacted. Every wait is bounded.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/support/ChildProgram.h"
#include "tests/support/TempDir.h"

namespace webtest {

class HeadlessChromium {
 public:
  // The browser's program, or "" when it is not installed.
  static std::string Program();

  // Starts the browser on `url` and attaches to its page; Ready() says
  // whether that worked, Error() why not.
  explicit HeadlessChromium(const std::string& url, int width = 1200, int height = 900);
  ~HeadlessChromium();
  HeadlessChromium(const HeadlessChromium&) = delete;
  HeadlessChromium& operator=(const HeadlessChromium&) = delete;

  bool Ready() const { return !session_.empty(); }
  const std::string& Error() const { return error_; }

  // The value of a JavaScript expression in the page (by value: a string,
  // number or object); nothing when it threw or no answer came.
  std::optional<nlohmann::json> Evaluate(const std::string& expression, int timeoutMs = 5000);
  // Every cookie the browser holds (DevTools' Cookie objects: name,
  // value, path, httpOnly, sameSite, expires ...); nothing when no answer
  // came.
  std::optional<nlohmann::json> Cookies(int timeoutMs = 5000);
  // The page as it is shown now, as a PNG file.
  bool Screenshot(const std::string& path, int timeoutMs = 10000);

 private:
  // Sends a command and waits for its answer (events before it are passed
  // over); null when none came in time.
  nlohmann::json Call(const std::string& method, const nlohmann::json& params, bool inSession, int timeoutMs);

  TempDir profile_;
  std::unique_ptr<clitest::ChildProgram> browser_;
  int toBrowser_ = -1;
  int fromBrowser_ = -1;
  std::string pending_;
  int nextId_ = 1;
  std::string session_;
  std::string error_;
};

}  // namespace webtest
