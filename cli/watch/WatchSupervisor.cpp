/*
 * Splits the devices into groups, starts the first alone and the others once it has sent a state,
 * and merges what they all report into one status. The groups' two callbacks drive the work:
 * OnChanged clears a group's problem, and OnEnded either schedules a restart, gives up the watch
 * or, during a stop, notes the exit status. Once stopping_ is set no group starts again, and Run
 * returns when no process is left or the stop allowance has run out.
 */
#include "cli/watch/WatchSupervisor.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "cli/exchange/LocalTimestamp.h"
#include "cli/exchange/StopSignals.h"
#include "cli/watch/GroupChannel.h"

namespace cli {
namespace {

std::string Seconds(platform::Micros micros) { return std::to_string(micros / platform::kSecond) + " s"; }

std::string Joined(const std::vector<std::string>& devices) {
  std::string text;
  for (const std::string& d : devices) text += (text.empty() ? "" : ", ") + d;
  return text;
}

}  // namespace

WatchSupervisor::WatchSupervisor(Settings settings, const WatchLog& log)
    : settings_(std::move(settings)), log_(log) {
  const std::size_t size = GroupChannel::kGroupSize;
  // Rounds up, so a remainder gets a group of its own: with a group size of 4, nine devices give
  // (9 + 3) / 4 = 3 groups, of 4, 4 and 1.
  const std::size_t count = (settings_.devices.size() + size - 1) / size;
  // Sized once, before the callbacks below take references to its elements. Growing the vector
  // later would move the groups and leave those references dangling.
  groups_.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto first = settings_.devices.begin() + static_cast<std::ptrdiff_t>(i * size);
    const auto end = settings_.devices.begin() +
                     static_cast<std::ptrdiff_t>(std::min(settings_.devices.size(), (i + 1) * size));
    Group& group = groups_[i];
    WatchGroup::Events events;
    events.changed = [this, &group] { OnChanged(group); };
    events.ended = [this, &group] { OnEnded(group); };
    group.process = std::make_unique<WatchGroup>(static_cast<int>(i), std::vector<std::string>(first, end),
                                                 settings_.command, std::move(events));
    // While a problem is set, PortsOf shows the group's ports as unavailable, so they have a state
    // before any process has reported.
    group.problem = "its group's process has not started yet";
  }
  if (!settings_.statusFile.empty()) status_ = std::make_unique<StatusWriter>(settings_.statusFile, log_);
}

// The pending tasks hold this object's address, so none may be left in the loop once it is gone.
WatchSupervisor::~WatchSupervisor() {
  if (statusTask_ != 0) loop_.Cancel(statusTask_);
  for (Group& g : groups_)
    if (g.restartTask != 0) loop_.Cancel(g.restartTask);
}

Result<std::vector<std::string>> WatchSupervisor::OwnCommandLine() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> words;
  std::size_t at = 0;
  // Each word ends with a NUL, and empty words are kept: the bytes of "a", "" and "b" give three
  // words. The last NUL moves `at` to the end of the text and adds no word.
  while (at < text.size()) {
    const std::size_t end = text.find('\0', at);
    words.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  if (words.empty()) return Failure{"cannot read this program's command line from /proc/self/cmdline"};
  return words;
}

void WatchSupervisor::StartGroup(Group& group) {
  // The scheduled task, if one led here, is spent; a stale ID would later be cancelled by StopAll
  // or the destructor.
  group.restartTask = 0;
  if (stopping_) return;
  const bool again = group.everStarted;
  group.everStarted = true;
  if (const Result<void> started = group.process->Start(); !started) {
    // Nothing ran: the same as a process that ended at once.
    log_.Program(WatchLog::kError, started.Error());
    // OnEnded schedules the next try, so a failed start gets the same back-off as a process that
    // ended.
    OnEnded(group);
    return;
  }
  if (again)
    log_.Program(WatchLog::kNotice, "group " + std::to_string(group.process->Index() + 1) + " (" +
                                        Joined(group.process->Devices()) + ") started again");
  group.problem = "its group's process is starting";
  WriteStatusSoon();
}

void WatchSupervisor::StartTheRest() {
  if (restStarted_) return;
  // Set before the starts, because StartGroup can call OnEnded directly. With the flag still
  // false, a failed start of the second group would be taken for the first group's and stop the
  // whole watch.
  restStarted_ = true;
  for (std::size_t i = 1; i < groups_.size(); ++i) StartGroup(groups_[i]);
}

void WatchSupervisor::OnChanged(Group& group) {
  group.problem.clear();
  if (group.process->Index() == 0) StartTheRest();
  WriteStatusSoon();
}

// Decides what an ended process means: part of a stop, a first group that could not start at all,
// or a failure to be followed by a restart.
void WatchSupervisor::OnEnded(Group& group) {
  WatchGroup& p = *group.process;
  const std::string name = "group " + std::to_string(p.Index() + 1) + " (" + Joined(p.Devices()) + ")";
  if (stopping_) {
    if (p.ExitStatus() != 0) {
      log_.Program(WatchLog::kError, name + " ended with " + p.Ended());
      exitStatus_ = 1;
    }
    WriteStatusSoon();
    return;
  }
  // Reported() covers the latest start only, so the restart count is needed too: a group that
  // fails again after a restart is not on its first start.
  const bool firstStart = !p.Reported() && group.restarts == 0;
  if (firstStart && !restStarted_) {
    // The first group could not start: the others, with the same command
    // line, would not either. Its own reason is in the log already.
    exitStatus_ = p.ExitStatus() != 0 ? p.ExitStatus() : 1;
    log_.Program(WatchLog::kError, name + " did not start (" + p.Ended() + ")");
    // No other group has been started yet, so AllEnded holds at once and Run returns with the exit
    // status set above.
    StopAll(SIGTERM);
    return;
  }
  // A group that ran for a while before it ended starts the back-off afresh.
  if (p.Reported() && loop_.Now() - p.StartedAt() >= kLongestRestart) group.restarts = 0;
  // The delay doubles with each restart in a row: 0 earlier restarts give 5 s, 1 gives 10 s, 5
  // give 160 s, and 6 give 320 s, cut to 300 s. The loop ends once the limit is passed, so a large
  // count cannot overflow the delay.
  platform::Micros delay = kFirstRestart;
  for (int i = 0; i < group.restarts && delay < kLongestRestart; ++i) delay *= 2;
  delay = std::min(delay, kLongestRestart);
  ++group.restarts;
  group.problem = "its group's process ended (" + p.Ended() + "); starting it again in " + Seconds(delay);
  log_.Program(WatchLog::kError, name + ": its process ended (" + p.Ended() + "); starting it again in " +
                                     Seconds(delay));
  group.restartTask = loop_.ScheduleAfter(delay, [this, &group] { StartGroup(group); });
  WriteStatusSoon();
}

void WatchSupervisor::OnStopSignal(int signal) {
  if (stopping_) return;
  log_.Program(WatchLog::kNotice, "stopping on " + SignalName(signal) +
                                      ": exchanges in progress end with the reader restarted; a second signal "
                                      "stops at once");
  StopAll(signal);
}

void WatchSupervisor::StopAll(int signal) {
  // Set before the stop is passed on, so that a process ending from here on is not started again.
  stopping_ = true;
  stopAt_ = loop_.Now();
  if (settings_.stopping) settings_.stopping();
  for (Group& g : groups_) {
    if (g.restartTask != 0) loop_.Cancel(g.restartTask);
    g.restartTask = 0;
    g.process->Stop(signal);
  }
  WriteStatusSoon();
}

// A group waiting for its restart has no process either, so the answer means the end of the watch
// only together with stopping_.
bool WatchSupervisor::AllEnded() const {
  return std::none_of(groups_.begin(), groups_.end(), [](const Group& g) { return g.process->Running(); });
}

// Gives one entry for each device, reported or not. `com` counts within the group: the sixth
// device is the second of group 2 and gets com 2.
nlohmann::json WatchSupervisor::PortsOf(const Group& group) const {
  const WatchGroup& p = *group.process;
  nlohmann::json ports = nlohmann::json::array();
  const nlohmann::json& told = p.Ports();
  for (std::size_t i = 0; i < p.Devices().size(); ++i) {
    // What the group told is matched by position, then checked by device name; an entry that is
    // absent or names another device is replaced by a blank one.
    nlohmann::json port = i < told.size() && told[i].is_object() ? told[i] : nlohmann::json::object();
    if (port.value("device", "") != p.Devices()[i])
      port = {{"device", p.Devices()[i]}, {"com", static_cast<int>(i) + 1}, {"since", started_},
              {"reader_docked", false}, {"downloads", 0}};
    // What the group told stands while its process runs, and after a stop.
    if (!group.problem.empty() && !(stopping_ && !p.Running() && p.Reported())) {
      // Only the state and the problem are overwritten; the other values last told, such as the
      // download count, stay visible.
      port["state"] = "unavailable";
      port["problem"] = group.problem;
    }
    port["group"] = p.Index() + 1;
    ports.push_back(std::move(port));
  }
  return ports;
}

nlohmann::json WatchSupervisor::Status() const {
  nlohmann::json ports = nlohmann::json::array();
  for (const Group& g : groups_)
    for (nlohmann::json& port : PortsOf(g)) ports.push_back(std::move(port));
  return nlohmann::json{{"pid", static_cast<long>(getpid())},
                        {"started", started_},
                        {"updated", LocalTimestamp()},
                        {"stopping", stopping_},
                        {"ports", ports}};
}

std::string WatchSupervisor::StatusJson() const { return Status().dump(2) + "\n"; }

// Several groups' news in one turn of the loop make one new status.
void WatchSupervisor::WriteStatusSoon() {
  // A task already waiting covers this news as well, since the status is built when the task runs.
  if ((!status_ && !settings_.published) || statusTask_ != 0) return;
  statusTask_ = loop_.ScheduleAfter(0, [this] {
    // Cleared first, so that news arriving during the write can schedule another one.
    statusTask_ = 0;
    WriteStatus();
  });
}

void WatchSupervisor::WriteStatus() {
  nlohmann::json status = Status();
  const std::string json = status.dump(2) + "\n";
  if (settings_.published) {
    std::vector<std::string> states;
    // A port without a state gives an empty string, which keeps the list in step with the ports.
    for (const nlohmann::json& port : status["ports"]) states.push_back(port.value("state", ""));
    settings_.published(json, states);
  }
  if (!status_) return;
  // A running download's progress alone is news for the web view, not a
  // new file: the file has it as of the port's latest change, as a watch
  // of one group writes it.
  status.erase("updated");
  for (nlohmann::json& port : status["ports"]) {
    port.erase("percentage");
    port.erase("records_so_far");
  }
  // Only this reduced text is compared; the file gets `json`, made before the erasures, with the
  // time and progress in it.
  std::string written = status.dump();
  if (written == statusWritten_) return;
  // One that could not be written is tried again with the next news.
  if (status_->Write(json)) statusWritten_ = std::move(written);
}

int WatchSupervisor::Run() {
  started_ = LocalTimestamp();
  StopSignals signals;
  // Installed before the first group starts, so a stop signal always finds its handler once
  // processes exist.
  if (!signals.Install([this](int signal) { OnStopSignal(signal); })) {
    log_.Program(WatchLog::kError, "cannot watch for SIGTERM");
    return 1;
  }
  log_.Program(WatchLog::kInfo, "watching " + std::to_string(settings_.devices.size()) + " ports in " +
                                    std::to_string(groups_.size()) +
                                    " groups of up to four, a process each; records go to " + settings_.where);
  StartGroup(groups_.front());
  WriteStatus();
  while (!(stopping_ && AllEnded())) {
    // Returns after a second at the latest even if groups still run, so that the allowance below
    // is checked regularly.
    loop_.RunUntil([this] { return stopping_ && AllEnded(); }, platform::kSecond);
    if (stopping_ && !AllEnded() && loop_.Now() - stopAt_ > settings_.stopAllowance) {
      log_.Program(WatchLog::kError, "a group did not end after it was stopped; giving up");
      for (Group& g : groups_) g.process->Kill();
      exitStatus_ = 1;
      break;
    }
  }
  // The final WriteStatus below takes the place of a write still waiting.
  if (statusTask_ != 0) loop_.Cancel(statusTask_);
  statusTask_ = 0;
  if (exitStatus_ == 0) log_.Program(WatchLog::kNotice, "stopped");
  WriteStatus();
  return exitStatus_;
}

}  // namespace cli
