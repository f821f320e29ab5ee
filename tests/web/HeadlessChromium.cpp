/*
 * Starts Chromium as a child with a pipe in each direction and talks to it in JSON messages ended
 * by a NUL. Every command goes through Call, which numbers it, writes it and reads until the
 * answer with that number comes. The constructor has to find a page and attach to it first: the
 * session id it gets is what Evaluate and Screenshot send along, while Cookies and closing speak
 * to the browser as a whole. pending_ carries bytes over from one Call to the next, so calls must
 * follow one another and not overlap.
 */
#include "tests/web/HeadlessChromium.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

namespace webtest {

namespace {

// Standard base64, as DevTools sends a screenshot.
std::string FromBase64(const std::string& text) {
  static const std::string kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned value = 0;
  int bits = 0;
  for (const char c : text) {
    const std::size_t d = kDigits.find(c);
    // Padding and line breaks are not digits and are passed over.
    if (d == std::string::npos) continue;
    // Six bits come in per digit and a byte goes out once eight are there. "QU" is 16 and 20: 16 *
    // 64 + 20 = 1044 with 12 bits, and 1044 >> 4 is 65, 'A'; the 4 bits left wait for the next
    // digit. Old high bits may fall off the top, as the mask takes just the low eight after the
    // shift.
    value = (value << 6) | static_cast<unsigned>(d);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((value >> bits) & 0xFF);
    }
  }
  return out;
}

// A descriptor moved above the ones the child is given (3 and 4).
int Above(int fd) {
  // Takes the lowest free descriptor from 10 up, so setting up 3 and 4 in the child cannot
  // overwrite a pipe end still to be copied. Close-on-exec keeps the parent's ends out of the
  // browser.
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 10);
  close(fd);
  return moved;
}

}  // namespace

std::string HeadlessChromium::Program() {
  for (const char* path : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
    if (access(path, X_OK) == 0) return path;
  return "";
}

HeadlessChromium::HeadlessChromium(const std::string& url, int width, int height) {
  const std::string program = Program();
  if (program.empty()) {
    error_ = "chromium is not installed (apt-get install chromium)";
    return;
  }
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) {
    error_ = "no pipe";
    return;
  }
  const int childIn = Above(in[0]), childOut = Above(out[1]);
  toBrowser_ = Above(in[1]);
  fromBrowser_ = Above(out[0]);
  std::vector<std::string> argv{program,
                                "--headless",
                                "--disable-gpu",
                                "--no-first-run",
                                "--disable-background-networking",
                                "--disable-component-update",
                                "--disable-sync",
                                "--hide-scrollbars",
                                "--remote-debugging-pipe",
                                "--user-data-dir=" + profile_.File("profile"),
                                "--window-size=" + std::to_string(width) + "," + std::to_string(height)};
  if (geteuid() == 0) argv.push_back("--no-sandbox");  // the sandbox refuses to run as root
  argv.push_back(url);
  clitest::ChildSetup setup;
  setup.endsWithParent = true;
  setup.out = clitest::ChildOutput::Null();
  setup.err = clitest::ChildOutput::File(profile_.File("chromium.err"));
  // The home directory lies in the temporary profile too, so what the browser writes there stays
  // out of the user's own.
  setup.environment = {"HOME=" + profile_.Path()};
  setup.descriptors = {{childIn, 3}, {childOut, 4}};
  browser_ = std::make_unique<clitest::ChildProgram>(argv, setup);
  // The parent must drop its copies of the child's ends: while it held the writing end of the
  // answers, a browser that exited would not show as end of file in Call.
  close(childIn);
  close(childOut);

  // The page the browser opened, and a session on it.
  for (int attempt = 0; attempt < 100 && session_.empty(); ++attempt) {
    const nlohmann::json targets = Call("Target.getTargets", nlohmann::json::object(), false, 5000);
    if (targets.is_null()) break;
    for (const auto& t : targets["targetInfos"]) {
      if (t.value("type", "") != "page") continue;
      const nlohmann::json attached =
          Call("Target.attachToTarget", {{"targetId", t["targetId"]}, {"flatten", true}}, false, 5000);
      if (attached.is_object()) session_ = attached.value("sessionId", "");
      break;
    }
    if (session_.empty()) usleep(100 * 1000);
  }
  if (session_.empty()) error_ = "the browser gave no page to attach to";
}

HeadlessChromium::~HeadlessChromium() {
  if (toBrowser_ >= 0) {
    // Asks the browser to quit before the pipe is closed; SIGKILL is left for one that has not
    // finished after that.
    Call("Browser.close", nlohmann::json::object(), false, 3000);
    close(toBrowser_);
  }
  if (fromBrowser_ >= 0) close(fromBrowser_);
  if (browser_ && !browser_->Finish(5000)) browser_->Signal(SIGKILL);
}

nlohmann::json HeadlessChromium::Call(const std::string& method, const nlohmann::json& params, bool inSession,
                                      int timeoutMs) {
  const int id = nextId_++;
  nlohmann::json message{{"id", id}, {"method", method}, {"params", params}};
  if (inSession) message["sessionId"] = session_;
  const std::string text = message.dump() + '\0';
  if (write(toBrowser_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return nullptr;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (true) {
    // One read may bring several messages or part of one. Whole ones are taken off the front, and
    // an unfinished rest stays in pending_.
    for (std::size_t end = pending_.find('\0'); end != std::string::npos; end = pending_.find('\0')) {
      const nlohmann::json answer = nlohmann::json::parse(pending_.substr(0, end), nullptr, false);
      pending_.erase(0, end + 1);
      // An event has no id and counts as 0, which matches no command since ids start at 1. A late
      // answer to a command that timed out has an older id and is dropped as well. An answer
      // without "result", such as an error, gives null.
      if (answer.is_object() && answer.value("id", 0) == id)
        return answer.contains("result") ? answer["result"] : nlohmann::json(nullptr);
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return nullptr;
    pollfd p{fromBrowser_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buffer[65536];
    const ssize_t n = read(fromBrowser_, buffer, sizeof buffer);
    if (n <= 0) return nullptr;
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
}

std::optional<nlohmann::json> HeadlessChromium::Evaluate(const std::string& expression, int timeoutMs) {
  const nlohmann::json r =
      Call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}}, true, timeoutMs);
  if (!r.is_object() || r.contains("exceptionDetails") || !r.contains("result")) return std::nullopt;
  // The outer "result" is the protocol's description of the value, which has no "value" for
  // undefined; that comes back as JSON null, unlike the nullopt of a failure.
  return r["result"].value("value", nlohmann::json(nullptr));
}

std::optional<nlohmann::json> HeadlessChromium::Cookies(int timeoutMs) {
  const nlohmann::json r = Call("Storage.getCookies", nlohmann::json::object(), false, timeoutMs);
  if (!r.is_object() || !r.contains("cookies")) return std::nullopt;
  return r["cookies"];
}

bool HeadlessChromium::Screenshot(const std::string& path, int timeoutMs) {
  const nlohmann::json r = Call("Page.captureScreenshot", {{"format", "png"}}, true, timeoutMs);
  if (!r.is_object() || !r.contains("data")) return false;
  std::ofstream file(path, std::ios::binary);
  file << FromBase64(r["data"].get<std::string>());
  return static_cast<bool>(file);
}

}  // namespace webtest
