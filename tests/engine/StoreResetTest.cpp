// Every session that prepares the reader leaves it without the records it
// held: an Initialize reads the data map before it resets it, and a session
// that loads a program resets the map before "Z", whatever "Z" does to the
// records of the reader at hand.
#include <string>
#include <vector>

#include "tests/engine/SessionFixture.h"

namespace sessiontest {
namespace {

class StoreResetTest : public SessionFixture {};

TEST_F(StoreResetTest, TheDownloadAfterAResetFindsNoRecords) {
  struct Case {
    const char* name;
    std::int16_t first;  // the session that resets the reader
    std::int16_t loadProgram;
    bool zClearsRecords;  // the reader's own choice
    int startPage;  // where its store lies: beyond the first pages too
  };
  const Case cases[] = {
      {"Initialize without program", kInitialize, 0, false, 0},
      {"Initialize without program, store on page 13", kInitialize, 0, false, 13},
      {"Initialize with program, Z keeps the records", kInitialize, 1, false, 13},
      {"Initialize with program, Z clears the records", kInitialize, 1, true, 13},
      {"Download without program", kDownload, 0, false, 3},
      {"Download with program, Z keeps the records", kDownload, 1, false, 0},
      {"Download with program, Z keeps the records, store on page 13", kDownload, 1, false, 13},
      {"Download with program, Z clears the records", kDownload, 1, true, 0},
  };
  const sim::RecordStore store = sim::RecordStore::Generate(20, 12, ReaderClock());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetReader();
    reader.Model().SetZClearsRecords(c.zClearsRecords);
    LoadStore(store, c.startPage);
    Control().readerId = 300;
    Control().loadProgram = c.loadProgram;
    Start(c.first);
    ASSERT_TRUE(RunToEnd(600 * platform::kSecond));
    ASSERT_EQ(Codes().back(), kNotifyEnd);
    const std::size_t delivered = Records().size();
    EXPECT_EQ(delivered, c.first == kDownload ? store.Records().size() : 0u);
    EXPECT_EQ(reader.Model().RecordCount(), 0);
    for (int page = 1; page < 64; ++page) EXPECT_NE(reader.Model().MapByte(page), 0x40) << "page " << page;

    Control().loadProgram = 0;
    Start(kDownload);
    ASSERT_TRUE(RunToEnd(600 * platform::kSecond));
    EXPECT_EQ(Records().size(), delivered) << "records offered again";
    EXPECT_EQ(Codes().back(), kNotifyEnd);
  }
}

}  // namespace
}  // namespace sessiontest
