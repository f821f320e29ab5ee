// orvik status: the ports of a running watch at a glance, from its status
// file or its web view's /api/status: one line a cradle with its state, the
// reader in it, the progress of a download and how the last one ended. The
// exit status tells a monitoring script what it needs:
//   0  the watch runs and no port needs attention
//   1  the status cannot be read (no file, not the watch's JSON, no answer)
//   3  the watch is not running (the status file's process is gone, or it
//      has stopped)
//   4  a port needs attention
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/Subcommand.h"
#include "cli/terminal/OptionChecks.h"
#include "web/AccessToken.h"
#include "web/HttpFetch.h"
#include "web/PortTile.h"

namespace {

constexpr int kNotRunning = 3;
constexpr int kNeedsAttention = 4;

struct StatusOptions {
  std::string statusFile;
  std::string url;
  std::string tokenFile;
  std::string format = "text";
};

int Fail(const std::string& message, int status) {
  std::fprintf(stderr, "orvik status: %s\n", message.c_str());
  return status;
}

// The status as the watch wrote it, or why there is none.
Result<std::string> ReadStatus(const StatusOptions& o) {
  if (!o.statusFile.empty()) {
    std::ifstream in(o.statusFile, std::ios::binary);
    if (!in) return Failure{"cannot read " + o.statusFile + ": " + std::strerror(errno)};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::optional<std::string> token;
  if (!o.tokenFile.empty()) {
    Result<web::AccessToken> read = web::AccessToken::FromFile(o.tokenFile);
    if (!read) return Failure{"--http-token-file: " + read.Error()};
    token = read->Text();
  }
  std::string url = o.url;
  if (url.find("/api/status") == std::string::npos) url += (url.ends_with("/") ? "" : "/") + std::string("api/status");
  Result<web::FetchedPage> page = web::HttpFetch(url, token);
  if (!page) return Failure{"the watch is unreachable: " + page.Error()};
  if (page->status == 401) return Failure{url + " needs the watch's token (--http-token-file)"};
  if (page->status != 200) return Failure{url + " answered " + std::to_string(page->status) + ": " + page->body};
  return page->body;
}

// Whether the watch that wrote the status still runs; a status fetched from
// its web view is from a running one.
bool Running(const nlohmann::json& status, bool fromFile) {
  if (status.value("stopping", false)) {
    bool allStopped = true;
    for (const nlohmann::json& p : status["ports"]) allStopped = allStopped && p.value("state", "") == "stopped";
    if (allStopped) return false;
  }
  if (!fromFile) return true;
  const long pid = status.value("pid", 0L);
  return pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

std::string Padded(const std::string& text, std::size_t width) {
  return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

int RunStatus(const StatusOptions& o) {
  const Result<std::string> text = ReadStatus(o);
  if (!text) return Fail(text.Error(), 1);
  nlohmann::json status = nlohmann::json::parse(*text, nullptr, false);
  if (!status.is_object() || !status.contains("ports") || !status["ports"].is_array())
    return Fail((o.statusFile.empty() ? o.url : o.statusFile) + " is not the status of orvik watch", 1);
  const bool running = Running(status, !o.statusFile.empty());
  const std::vector<web::PortTile> tiles = web::PortTile::FromStatus(status);
  bool attention = false;
  for (const web::PortTile& t : tiles) attention = attention || t.state == "needs-attention";

  if (o.format == "json") {
    status["running"] = running;
    std::printf("%s\n", status.dump(2).c_str());
  } else {
    std::size_t deviceWidth = 6;
    bool grouped = false;
    for (const web::PortTile& t : tiles) {
      deviceWidth = std::max(deviceWidth, t.device.size());
      grouped = grouped || !t.group.empty();
    }
    // A watch served in groups of four says each cradle's group.
    const auto group = [grouped](const std::string& text) { return grouped ? Padded(text, 6) : std::string(); };
    std::printf("%s%s%s%s%s%s\n", Padded("DEVICE", deviceWidth + 1).c_str(), group("GROUP").c_str(),
                Padded("STATE", 22).c_str(), Padded("READER", 12).c_str(), Padded("PROGRESS", 22).c_str(),
                "LAST DOWNLOAD");
    for (const web::PortTile& t : tiles) {
      std::string last = t.last.empty() ? "-" : t.last.substr(t.last.find(' ', 5) + 1);
      if (!t.problem.empty()) last += "; " + t.problem;
      std::printf("%s%s%s%s%s%s\n", Padded(t.device, deviceWidth + 1).c_str(),
                  group(t.group.empty() ? "-" : t.group.substr(t.group.find(' ') + 1)).c_str(),
                  Padded(t.label, 22).c_str(),
                  Padded(t.reader.empty() ? "-" : t.reader.substr(t.reader.find(' ') + 1), 12).c_str(),
                  Padded(t.progress.empty() ? "-" : t.progress, 22).c_str(), last.c_str());
    }
  }
  std::fflush(stdout);
  if (!running) return Fail("the watch is not running (pid " + std::to_string(status.value("pid", 0L)) + ")", kNotRunning);
  if (attention) return Fail("a port needs attention", kNeedsAttention);
  return 0;
}

const bool kStatus = cli::RegisterSubcommand(
    {"status", "Show the ports of a running orvik watch, from its status file or its web view",
     [](CLI::App& app) -> cli::Subcommand::Runner {
       auto o = std::make_shared<StatusOptions>();
       auto* file = app.add_option("--status", o->statusFile, "The watch's status file (its --status)")
                        ->transform(cli::NotEmpty("a file"));
       auto* http = app.add_option("--http", o->url,
                                   "The watch's web view: http://HOST:PORT/ (its --http); /api/status is asked")
                        ->transform(cli::NotEmpty("a URL such as http://127.0.0.1:8080/"));
       file->excludes(http);
       app.add_option("--http-token-file", o->tokenFile, "The file of the bearer token the web view asks for")
           ->needs(http)
           ->check(CLI::ExistingFile);
       app.add_option("--format", o->format, "text (default): one line a cradle; json: the status itself, and "
                                             "\"running\"")
           ->check(CLI::IsMember({"text", "json"}));
       app.callback([file, http] {
         if (file->count() == 0 && http->count() == 0) throw CLI::RequiredError("--status or --http");
       });
       app.footer(
           "Exit status: 0 the watch runs and no port needs attention; 1 the status cannot be read (no file, no "
           "answer, not the watch's status); 2 bad usage; 3 the watch is not running; 4 a port needs attention.");
       return [o] { return RunStatus(*o); };
     }});

}  // namespace
