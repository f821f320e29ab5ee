// A reply that comes after its command has been sent again: the repeat's
// reply moves the session on, and the late one arrives during a later
// exchange. It must never be taken for the reply to the command then
// waiting, whose checks would pass it (a read reply is judged by its own
// checksum alone): the clock, the data map or a block would be wrong, records
// reported twice or lost, and the reset that follows would clear the reader.
#include <algorithm>
#include <string>
#include <vector>

#include "sim/RecordStore.h"
#include "tests/engine/SessionFixture.h"

namespace sessiontest {
namespace {

using platform::kSecond;

struct Row {
  const char* commandClass;
  int periodMs;  // the wait the command's sending state gives the reply
  int nth;
};

// What the host was told: every value of every ComInput, in order.
std::vector<std::string> Inputs(const std::vector<Notification>& notifications) {
  std::vector<std::string> out;
  for (const Notification& n : notifications) {
    if (n.code == kNotifyInput) {
      out.push_back(std::to_string(n.type) + " " + n.date + " " + n.time + " " + n.record);
    }
  }
  return out;
}

class LateReplyTest : public SessionFixture {
 protected:
  void Download(const std::string& fault) {
    ResetReader();
    LoadStore(store, 13);
    if (!fault.empty()) AddFault(fault);
    Control().readerId = 300;
    Control().loadProgram = 0;
    Start(kDownload);
    ASSERT_TRUE(RunToEnd(600 * kSecond));
  }

  const sim::RecordStore store = sim::RecordStore::Generate(10, 8, ReaderClock());
};

TEST_F(LateReplyTest, ALateReplyIsNeverTakenForTheNextCommand) {
  Download("");
  const std::vector<std::string> expected = Inputs(notifications);
  ASSERT_EQ(expected.size(), 11u);

  const Row rows[] = {
      {"count-read", 700, 1},
      {"clock-read", 700, 1},
      {"map-read", 2000, 1},
      {"block-read", 2000, 1},
      {"block-read", 2000, 2},  // records of the first block already reported
      {"block-read", 2000, 4},  // the last, short block
  };
  // How much later than two periods the late reply leaves: it then lands in
  // different states of the exchanges that follow.
  const int laterBy[] = {50, 200, 500, 800, 1200, 2000, 3000};
  for (const Row& row : rows) {
    for (const int later : laterBy) {
      const std::string fault = "late=" + std::to_string(2 * row.periodMs + later) + ",on=" + row.commandClass +
                                ",nth=" + std::to_string(row.nth);
      SCOPED_TRACE(fault);
      Download(fault);
      EXPECT_EQ(Inputs(notifications), expected);
      const std::vector<std::uint16_t> codes = Codes();
      ASSERT_FALSE(codes.empty());
      EXPECT_EQ(codes.back(), kNotifyEnd);
      EXPECT_EQ(std::count(codes.begin(), codes.end(), kNotifyError), 0);
      EXPECT_TRUE(sim::RecordStore::ReadFrom(reader.Model()).Records().empty());
    }
  }
}

}  // namespace
}  // namespace sessiontest
