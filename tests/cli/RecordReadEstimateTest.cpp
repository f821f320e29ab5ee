// The time the record reads have left, from the line as the reader and the
// control speak it: the count, the map, then blocks at a measured rate.
#include "cli/terminal/RecordReadEstimate.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using cli::RecordReadEstimate;

constexpr std::int64_t kSecond = 1000000;

// One command and its reply at a time on the line, the reply in two pieces
// as a serial line hands it over.
class Line {
 public:
  explicit Line(RecordReadEstimate& estimate) : estimate_(estimate) {}
  void Exchange(const std::string& command, const std::string& reply, double seconds) {
    const std::int64_t at = static_cast<std::int64_t>(seconds * kSecond);
    Put(true, command + "\r\n", at);
    const std::string whole = reply + "\r\n";
    Put(false, whole.substr(0, whole.size() / 2), at);
    Put(false, whole.substr(whole.size() / 2), at);
  }

 private:
  void Put(bool sent, const std::string& text, std::int64_t at) {
    estimate_.OnBytes(sent, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), at);
  }
  RecordReadEstimate& estimate_;
};

// A block's reply: its data is not looked at, only that it is an R reply.
std::string Block(const std::string& command, int bytes) {
  return command + ":" + std::string(static_cast<std::size_t>(bytes) * 2, '0') + " 00";
}

TEST(RecordReadEstimate, FollowsTheBlocksThroughTheCountAtTheMeasuredRate) {
  RecordReadEstimate estimate;
  Line line(estimate);
  line.Exchange("I 00000000", "*", 0.0);
  line.Exchange("R 0840.02", "R 0840.02:0190 91", 0.1);  // 400 bytes
  line.Exchange("R 0845.05", "R 0845.05:6001050E1E 92", 0.2);
  EXPECT_FALSE(estimate.SecondsLeft()) << "no block yet";
  line.Exchange("R 0800.42", "R 0800.42:" + std::string(128, '0') + "0190 11", 0.3);
  line.Exchange("R 0000.40", Block("R 0000.40", 64), 1.0);
  EXPECT_FALSE(estimate.SecondsLeft()) << "one block gives no rate";
  line.Exchange("R 0040.40", Block("R 0040.40", 64), 1.5);
  // 64 bytes in 0.5 s, 272 to go.
  EXPECT_EQ(estimate.SecondsLeft().value_or(-1), 2);
  // A block sent again on silence and answered twice moves nothing.
  line.Exchange("R 0040.40", Block("R 0040.40", 64), 1.9);
  line.Exchange("R 0040.40", "R 0040.40:garbled", 2.0);
  EXPECT_EQ(estimate.SecondsLeft().value_or(-1), 2);
  for (int block = 2; block < 6; ++block) {
    char command[16];
    std::snprintf(command, sizeof command, "R %04X.40", block * 0x40);
    line.Exchange(command, Block(command, 64), 2.0 + block * 0.5);
  }
  line.Exchange("R 0180.10", Block("R 0180.10", 16), 5.5);
  EXPECT_EQ(estimate.SecondsLeft().value_or(-1), 0) << "all 400 bytes are in";
  // The reads after the records are no blocks.
  line.Exchange("R 0850.02", "R 0850.02:0000 00", 6.0);
  EXPECT_EQ(estimate.SecondsLeft().value_or(-1), 0);
}

TEST(RecordReadEstimate, APageSkippedBeforeTheStoreCountsAsRead) {
  // A count of 300 with the store on the second page: the blocks at 0100
  // and 0120 end the count.
  RecordReadEstimate estimate;
  Line line(estimate);
  line.Exchange("R 0840.02", "R 0840.02:012C 2D", 0.0);
  line.Exchange("R 0800.42", "R 0800.42:0040" + std::string(124, '0') + "012C 6D", 0.1);
  line.Exchange("R 0100.20", Block("R 0100.20", 32), 1.0);
  EXPECT_FALSE(estimate.SecondsLeft());
  line.Exchange("R 0120.0C", Block("R 0120.0C", 12), 1.4);
  EXPECT_EQ(estimate.SecondsLeft().value_or(-1), 0);
}

TEST(RecordReadEstimate, NothingIsKnownWithoutTheCount) {
  RecordReadEstimate estimate;
  Line line(estimate);
  // The count's reply lost: blocks alone say nothing of what is left.
  line.Exchange("R 0840.02", "garbled", 0.0);
  line.Exchange("R 0800.42", "R 0800.42:" + std::string(128, '0') + "0190 11", 0.1);
  line.Exchange("R 0000.20", Block("R 0000.20", 32), 1.0);
  line.Exchange("R 0020.20", Block("R 0020.20", 32), 2.0);
  EXPECT_FALSE(estimate.SecondsLeft());
}

TEST(RecordReadEstimate, WordsForAPerson) {
  struct Case {
    std::int64_t seconds;
    const char* words;
  } const cases[] = {{0, "0 s"}, {59, "59 s"}, {65, "1 min 05 s"}, {3599, "59 min 59 s"}, {7380, "2 h 03 min"}};
  for (const Case& c : cases) EXPECT_EQ(RecordReadEstimate::Words(c.seconds), c.words) << c.seconds;
}

}  // namespace
