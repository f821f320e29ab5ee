/*
 * Puts simulated readers on pseudo-terminals, runs the watch program against them as a child, and
 * reads back what it wrote. The readers live on this process's event loop, so a test must keep
 * that loop running through ServeUntil while it waits for the child to make progress. The status
 * and record files are the way back: PortStatus and StoredRecords read them afresh on each call.
 */
#include "tests/cli/WatchRig.h"

#include <unistd.h>

#include <cstdio>
#include <regex>

#include "platform/loop/EventLoop.h"
#include "sim/RecordStore.h"

namespace clitest {

std::vector<std::string> RecordNames(const std::string& prefix, int count, int first) {
  std::vector<std::string> names;
  for (int i = first; i < first + count; ++i) {
    char text[32];
    // Padding is to three digits, so 7 gives prefix-007 and 1000 gives prefix-1000; text past 31
    // characters is cut off.
    std::snprintf(text, sizeof text, "%s-%03d", prefix.c_str(), i);
    names.push_back(text);
  }
  return names;
}

Cradle::Cradle(const TempDir& dir, const std::string& name, const std::string& prefix, int records,
               const sim::ReaderSettings& settings, sim::PtyAttachment::Options line)
    : link(dir.File(name)), output(dir.File(name + ".csv")), reader(settings) {
  Refill(prefix, records);
  // Attached only after Refill, so the reader already holds its records when the link appears. The
  // pty member is declared after reader and so is destroyed before it.
  pty = std::make_unique<sim::PtyAttachment>(reader, line);
  if (pty->Open()) symlink(pty->DevicePath().c_str(), link.c_str());
}

void Cradle::Refill(const std::string& prefix, int records) {
  // A model without a clock gets a fixed start, which keeps the record times the same from run to
  // run.
  const sim::ClockTime clock = reader.Model().Clock().value_or(sim::ClockTime{1996, 1, 5, 14, 30, 0});
  sim::RecordStore store;
  int i = 0;
  for (const std::string& data : RecordNames(prefix, records)) {
    // 64 seconds apart, on the reader's 16-second steps, after its clock.
    store.Add({sim::ClockTime::FromSeconds(clock.ToSeconds() + 64 * i++), data});
  }
  // The rig's stores always fit; a refusal would show as records missing.
  static_cast<void>(store.WriteTo(reader.Model()));
}

int Cradle::Heard(const std::string& prefix) const {
  int n = 0;
  for (const std::string& c : reader.Log().Commands())
    if (c.rfind(prefix, 0) == 0) ++n;
  return n;
}

std::vector<std::string> Cradle::StoredRecords() const {
  std::vector<std::string> records;
  for (const std::string& line : Lines(ReadFile(output))) {
    if (line.rfind("1,", 0) != 0) continue;
    // Takes what follows the last comma, so a record text must not contain a comma itself.
    records.push_back(line.substr(line.find_last_of(',') + 1));
  }
  return records;
}

bool ServeUntil(const std::function<bool()>& check, int timeoutMs) {
  platform::EventLoop& loop = platform::EventLoop::Current();
  const platform::Micros end = loop.Now() + static_cast<platform::Micros>(timeoutMs) * platform::kMillisecond;
  while (loop.Now() < end) {
    if (check()) return true;
    loop.RunFor(20 * platform::kMillisecond);
  }
  // One last look, for a condition that came true during the final 20 ms slice; with a timeout of
  // 0 this is the sole check.
  return check();
}

nlohmann::json PortStatus(const std::string& statusFile, const std::string& device) {
  // Text that does not parse becomes a discarded value instead of an exception. It is not an
  // object, so the caller gets null and can simply poll again.
  const nlohmann::json status = nlohmann::json::parse(ReadFile(statusFile), nullptr, /*allow_exceptions=*/false);
  if (!status.is_object() || !status.contains("ports")) return nullptr;
  for (const auto& port : status["ports"])
    if (port.value("device", "") == device) return port;
  return nullptr;
}

std::unique_ptr<ChildProgram> StartWatch(const TempDir& dir, const std::vector<std::string>& devices,
                                         std::vector<std::string> extra) {
  std::vector<std::string> argv{OrvikPath(), "watch", "--output-dir", dir.Path(), "--status",
                                dir.File("status.json")};
  for (const std::string& d : devices) {
    argv.push_back("--device");
    argv.push_back(d);
  }
  argv.insert(argv.end(), extra.begin(), extra.end());
  return std::make_unique<ChildProgram>(argv);
}

std::uint16_t ServingPort(ChildProgram& watch, const std::string& errFile, int timeoutMs) {
  const std::regex serving("serving the station at http://127\\.0\\.0\\.1:([0-9]+)/");
  std::uint16_t port = 0;
  // The result is dropped because port carries the answer: it stays 0 on a timeout or when the
  // child ended without the line.
  ServeUntil(
      [&] {
        std::smatch m;
        const std::string said = ReadFile(errFile);
        if (std::regex_search(said, m, serving)) port = static_cast<std::uint16_t>(std::stoi(m[1]));
        return port != 0 || watch.HasEnded();
      },
      timeoutMs);
  return port;
}

}  // namespace clitest
