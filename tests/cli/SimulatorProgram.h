// `orvik simulate` as a child of the test: a simulated reader on a
// pseudo-terminal of its own, which outlives the downloads run against it.
#pragma once

#include <signal.h>

#include <string>
#include <vector>

#include "tests/support/ChildProgram.h"

namespace clitest {

// `orvik simulate` serving a reader; its terminal's path is its first line.
class Simulator {
 public:
  explicit Simulator(const TempDir& dir, std::vector<std::string> flags)
      : transcript(dir.File("transcript.txt")), dump(dir.File("dump.txt")),
        program([&] {
          std::vector<std::string> argv{OrvikPath(), "simulate", "--transcript", transcript, "--dump", dump};
          argv.insert(argv.end(), flags.begin(), flags.end());
          return argv;
        }()) {
    path = program.FirstLine(5000);
  }
  // Ends it (SIGTERM) so it writes its transcript and dump.
  bool Stop() {
    program.Signal(SIGTERM);
    return program.Finish(5000) && program.Status() == 0;
  }

  std::string transcript;
  std::string dump;
  ChildProgram program;
  std::string path;
};

}  // namespace clitest
