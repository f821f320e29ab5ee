// What a failed exchange's code means to the person at the command line.
#include <gtest/gtest.h>

#include <string>

#include "cli/exchange/ErrorMeanings.h"

namespace {

// A reader that kept silent and one whose replies could not be read both
// end with the reader time-out; only the silent one is asked about its
// cradle and its ID.
TEST(ErrorMeaning, ATimeOutSaysWhetherTheReaderAnsweredAtAll) {
  const std::string silent = cli::ErrorMeaning(255, "/dev/ttyUSB0", cli::ReaderReplies::None);
  EXPECT_NE(silent.find("did not answer"), std::string::npos) << silent;
  EXPECT_NE(silent.find("--id"), std::string::npos) << silent;

  const std::string garbled = cli::ErrorMeaning(255, "/dev/ttyUSB0", cli::ReaderReplies::Unreadable);
  EXPECT_EQ(garbled.find("did not answer"), std::string::npos) << garbled;
  EXPECT_EQ(garbled.find("--id"), std::string::npos) << garbled;
  EXPECT_NE(garbled.find("could not be read"), std::string::npos) << garbled;
  EXPECT_NE(garbled.find("/dev/ttyUSB0"), std::string::npos) << garbled;

  // Other codes do not depend on what came back.
  EXPECT_EQ(cli::ErrorMeaning(68, "/dev/ttyUSB0", cli::ReaderReplies::Unreadable),
            cli::ErrorMeaning(68, "/dev/ttyUSB0", cli::ReaderReplies::None));
}

}  // namespace
