// What the exchange benchmarks share (header only: every bench/*.cpp is a
// program of its own).
//
//   StepRig: one reader session on the session rig (tests/support/
//     SessionRig.h), stepped by the control's own window, against a
//     simulated reader on a virtual line; the rig logs every step, so the
//     time the session spent waiting on its own timer periods can be told
//     apart from the time the line took.
//   HostRig: the control library loaded by the host, controls placed on a
//     form, each against its own simulated reader on COM1..COM4, as a
//     program uses the control.
//   Child processes: the orvik program, run and measured (wall, CPU, peak
//     resident size).
#pragma once

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/ReaderSession.h"
#include "host/Control.h"
#include "host/Host.h"
#include "platform/comm/DeviceTable.h"
#include "platform/loop/EventLoop.h"
#include "platform/base/FarPointer.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/user/User.h"
#include "serial/PortEvent.h"
#include "sim/RecordStore.h"
#include "sim/VirtualReader.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/SessionRig.h"

namespace benchrig {

using platform::kMillisecond;
using platform::kSecond;
using platform::Micros;

// The reader's clock and the store layout every benchmark uses: records of
// 14 characters, 16 bytes each, so 320 bytes are 20 records, 2,048 bytes
// 128 and 13,056 bytes (the whole store from page 13) 816.
inline sim::ClockTime ReaderClock() { return sim::ClockTime{1996, 1, 5, 14, 30, 0}; }
constexpr int kRecordLength = 14;
constexpr int kRecordBytes = kRecordLength + 2;
constexpr int kReaderId = 300;
inline sim::RecordStore StoreOf(int bytes) {
  return sim::RecordStore::Generate(bytes / kRecordBytes, kRecordLength, ReaderClock());
}
// A store fits from page 0 up to 2,048 bytes (the system page is 8); a
// larger one starts after the program's pages, at 13.
inline int StartPageFor(int bytes) { return bytes <= 2048 ? 0 : 13; }

// 11 bits a character at 1200 bit/s.
inline double LineSeconds(std::size_t characters) { return static_cast<double>(characters) * 11.0 / 1200.0; }

// The directory of this program: the control library and the orvik program
// are built beside it.
inline std::string ProgramDirectory() {
  char path[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  std::string p(path, n > 0 ? static_cast<std::size_t>(n) : 0);
  return p.substr(0, p.rfind('/'));
}

// Resident size now, in KiB.
inline long ResidentKiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// ---------------------------------------------------------------- StepRig

class StepRig {
 public:
  StepRig() : reader_(std::make_unique<sim::VirtualReader>(1, sim::ReaderSettings{kReaderId, ReaderClock(), false})) {}
  ~StepRig() {
    // The session closes its port while the line is still there.
    rig_.Close();
    reader_.reset();
  }
  StepRig(const StepRig&) = delete;
  StepRig& operator=(const StepRig&) = delete;

  sim::VirtualReader& Reader() { return *reader_; }

  // One Download (vLoadProgram off) to its end; false when it did not end
  // within an hour of virtual time or failed.
  // `profile` is the control's timing profile; `blockBytes`, when not 0,
  // overrides the size of the record reads the session starts with (for
  // measuring which size is fastest).
  bool Download(TimingProfile profile = TimingProfile::Classic, std::int16_t blockBytes = 0) {
    rig_.steps.clear();
    rig_.notifications.clear();
    rig_.settings.readerId = kReaderId;
    rig_.settings.loadProgram = 0;
    rig_.settings.timingProfile = profile;
    start_ = rig_.Now();
    rig_.Start(2);
    if (blockBytes > 0) rig_.Session().SetBlockBytes(blockBytes);
    const bool ended = rig_.RunToEnd(3600 * kSecond);
    end_ = rig_.Now();
    for (const sessionrig::Notification& n : rig_.notifications) {
      if (n.code == kNotifyError) return false;
    }
    return ended;
  }
  Micros Duration() const { return end_ - start_; }
  int Records() const {
    int n = 0;
    for (const sessionrig::Notification& note : rig_.notifications) {
      if (note.code == kNotifyInput && note.type == 1) ++n;
    }
    return n;
  }

  // The time spent on timer periods: the time before every step that a
  // tick of the session's own timer brought.
  Micros TimerPeriods() const {
    Micros total = 0;
    Micros previous = start_;
    for (const sessionrig::StepRecord& s : rig_.steps) {
      if (s.fromTimer == 1) total += s.began - previous;
      previous = s.began;
    }
    return total;
  }
  // Characters on the line in both directions, line endings included.
  std::size_t LineCharacters() const {
    std::size_t n = 0;
    for (const sim::Transcript::Entry& e : reader_->Log().Entries()) {
      if (e.direction == sim::Transcript::Direction::FromPc) n += e.text.size() + 2;  // framed without CR LF
      if (e.direction == sim::Transcript::Direction::ToPc) n += e.text.size();
    }
    return n;
  }
  std::size_t Commands() const { return reader_->Log().Commands().size(); }
  // The characters of the commands (CR LF included) and of the replies.
  std::size_t CommandCharacters() const {
    std::size_t n = 0;
    for (const sim::Transcript::Entry& e : reader_->Log().Entries()) {
      if (e.direction == sim::Transcript::Direction::FromPc) n += e.text.size() + 2;
    }
    return n;
  }
  std::size_t ReplyCharacters() const { return LineCharacters() - CommandCharacters(); }

 private:
  sessionrig::SessionRig rig_;
  std::unique_ptr<sim::VirtualReader> reader_;
  Micros start_ = 0;
  Micros end_ = 0;
};

// ---------------------------------------------------------------- HostRig

class HostRig {
 public:
  // `controls` controls on one form, control i on COM(i+1) against its own
  // simulated reader; the virtual clock unless `realClock`.
  explicit HostRig(int controls, bool realClock = false) {
    platform::ResetPlatform();
    platform::SetMessageBoxMode(platform::MessageBoxMode::Captured);
    if (realClock) {
      platform::EventLoop::Current().UseRealClock();
    } else {
      platform::EventLoop::Current().UseVirtualClock(platform::LocalTime{1995, 6, 15, 13, 45, 10, 0});
    }
    host_ = std::make_unique<vbhost::Host>();
    const Result<vbhost::ControlLibrary*> library = host_->LoadControl(ProgramDirectory() + "/liborvik.so", true);
    if (!library) {
      error = library.Error();
      return;
    }
    vbhost::Form& form = host_->CreateForm("Form1", 640, 400);
    for (int i = 0; i < controls; ++i) {
      if (!realClock) {
        readers_.push_back(
            std::make_unique<sim::VirtualReader>(i + 1, sim::ReaderSettings{kReaderId, ReaderClock(), false}));
      }
      const Result<vbhost::Control*> placed =
          form.PlaceControl(*(*library)->FindModel("Orvik"), 10, static_cast<std::int16_t>(10 + 70 * i), 200, 60);
      if (!placed) {
        error = placed.Error();
        return;
      }
      vbhost::Control* c = *placed;
      Result<void> set = c->SetProperty("vCommPort", i);
      if (set) set = c->SetProperty("vID", kReaderId);
      if (set) set = c->SetProperty("vLoadProgram", 0);
      if (!set) {
        error = set.Error();
        return;
      }
      c->On("ComInput", [this](vbhost::EventArgs&) { ++inputs; });
      c->On("ComError", [this](vbhost::EventArgs&) { ++errors; });
      c->On("ComEnd", [this](vbhost::EventArgs&) { ++ends; });
      controls_.push_back(c);
    }
  }
  ~HostRig() {
    controls_.clear();
    host_.reset();
    readers_.clear();
    platform::ResetPlatform();
  }
  HostRig(const HostRig&) = delete;
  HostRig& operator=(const HostRig&) = delete;

  bool Ok() const { return error.empty(); }
  sim::VirtualReader& Reader(int i) { return *readers_[static_cast<std::size_t>(i)]; }
  // Puts the store into reader i with the reader's clock set back to the
  // benchmarks' one (a Download sets it to the PC's time, and a record may
  // lie at most 32767 steps of 16 s after the clock). Empty text, or why not.
  std::string Load(int i, const sim::RecordStore& store, int startPage) {
    Reader(i).Model().SetClock(ReaderClock());
    // The simulator's transcript keeps every line: it is the rig's memory,
    // not the control's.
    Reader(i).Reader().Log() = sim::Transcript();
    return Reader(i).Load(store, startPage).Error();
  }
  vbhost::Control& Control(int i) { return *controls_[static_cast<std::size_t>(i)]; }
  int Controls() const { return static_cast<int>(controls_.size()); }

  // Starts a Download on every control at once and runs until all have
  // ended; false when one failed or they did not end within the limit.
  bool DownloadAll(Micros limit = 3600 * kSecond) {
    const int target = ends + Controls();
    const int errorsBefore = errors;
    for (vbhost::Control* c : controls_)
      if (!c->SetProperty("vStart", 2)) return false;
    const bool done = host_->RunUntil([&] { return ends >= target; }, limit);
    return done && errors == errorsBefore;
  }

  std::string error;
  int inputs = 0;
  int errors = 0;
  int ends = 0;

 private:
  std::unique_ptr<vbhost::Host> host_;
  std::vector<std::unique_ptr<sim::VirtualReader>> readers_;
  std::vector<vbhost::Control*> controls_;
};

// ---------------------------------------------------------------- processes

struct ChildResult {
  int status = -1;  // exit status, or -1
  double wallSeconds = 0;
  double cpuSeconds = 0;  // user + system
  long peakResidentKiB = 0;
};

// The longest a benchmark's program may run: a whole store at the classic
// pace takes minutes.
constexpr int kChildLimitMs = 3600 * 1000;

// Runs a program to its end and measures it: its standard output into
// `out` (or /dev/null without one), its standard error the benchmark's own.
inline ChildResult RunMeasured(const std::vector<std::string>& argv, std::string* out = nullptr) {
  const clitest::ChildOutput rows = out != nullptr ? clitest::ChildOutput::Pipe() : clitest::ChildOutput::Null();
  clitest::ChildProgram child(argv, {.out = rows, .err = clitest::ChildOutput::Parent()});
  ChildResult r;
  if (!child.Finish(kChildLimitMs)) return r;
  r.status = child.EndedBySignal() ? -1 : child.Status();
  r.wallSeconds = child.WallSeconds();
  r.cpuSeconds = child.CpuSeconds();
  r.peakResidentKiB = child.PeakResidentKiB();
  if (out != nullptr) *out = child.Out();
  return r;
}

// `orvik simulate` with the store of `bytes` bytes on a fresh pseudo-terminal,
// replies paced at the line's speed, and `extra` flags of its own (e.g.
// --transcript FILE); stopped when the object goes or by Stop().
class SimulatorProcess {
 public:
  // `id`: the reader's ID (several readers under one watch each have their own).
  explicit SimulatorProcess(int bytes, const std::vector<std::string>& extra = {}, int id = kReaderId)
      : program_(Argv(bytes, extra, id), {.err = clitest::ChildOutput::Parent()}) {
    // The first line is the terminal's path.
    path_ = program_.FirstLine(10000);
  }
  ~SimulatorProcess() { Stop(); }
  // Ends the simulator as Ctrl-C would, so it writes its transcript and
  // dump, and waits for it.
  void Stop() {
    program_.Signal(SIGTERM);
    program_.Finish(60000);
  }
  SimulatorProcess(const SimulatorProcess&) = delete;
  SimulatorProcess& operator=(const SimulatorProcess&) = delete;

  bool Ok() const { return program_.Started() && path_.rfind("/dev/", 0) == 0; }
  const std::string& DevicePath() const { return path_; }
  // SIGUSR1 takes the reader out of its cradle, SIGUSR2 puts it back.
  pid_t Pid() const { return program_.Pid(); }

 private:
  static std::vector<std::string> Argv(int bytes, const std::vector<std::string>& extra, int id) {
    const int records = bytes / kRecordBytes;
    std::vector<std::string> argv = {ProgramDirectory() + "/orvik", "simulate", "--id", std::to_string(id),
                                     "--clock", "9601051430", "--generate", std::to_string(records),
                                     "--record-length", std::to_string(kRecordLength), "--start-page",
                                     std::to_string(StartPageFor(bytes))};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return argv;
  }

  clitest::ChildProgram program_;
  std::string path_;
};

// `orvik download` of the reader behind `device` with `extra` flags, records
// to /dev/null unless `extra` names an --output.
inline ChildResult RunOrvikDownload(const std::string& device, const std::vector<std::string>& extra = {}) {
  std::vector<std::string> argv = {ProgramDirectory() + "/orvik", "download", "--device", device, "--id",
                                   std::to_string(kReaderId), "--no-error-box"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  return RunMeasured(argv);
}

}  // namespace benchrig
