// ORVIKGETPROGRESS: what the exchange has done, as the session itself knows
// it. The store's reset counts as acknowledged from the map reset's valid
// reply on, not before; the restart counts once "G" went out.
#include <string>
#include <vector>

#include "tests/engine/SessionFixture.h"

namespace sessiontest {
namespace {

class ExchangeProgressTest : public SessionFixture {};

TEST_F(ExchangeProgressTest, TheResetCountsFromTheMapResetsReplyOn) {
  struct Case {
    const char* name;
    const char* fault;  // nullptr: none
    // A stopped Download still sends the restart but leaves the store unreset, hence 0 and 1 in
    // the last row.
    bool stop;  // the host stops it during the records
    bool fails;
    WORD acknowledged;
    WORD restartSent;
  };
  const Case cases[] = {
      {"complete", nullptr, false, false, 1, 1},
      {"the map reset never answered: fails just before its reply", "silent,on=map-reset,times=all", false, true, 0, 0},
      {"the map reset's reply spoilt: fails just before", "badsum,on=map-reset,times=all", false, true, 0, 0},
      {"the checksum clear never answered: fails just after", "silent,on=checksum-clear,times=all", false, true, 1, 0},
      {"the clock set never answered", "silent,on=clock-set,times=all", false, true, 1, 0},
      {"stopped during the records", nullptr, true, false, 0, 1},
  };
  const int records = 6;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh reader, so the records and the fault have to be put in after
    // this.
    ResetReader();
    LoadStore(sim::RecordStore::Generate(records, 8, ReaderClock()), 0);
    Control().readerId = 300;
    Control().loadProgram = 0;
    Control().showErrors = 0;
    if (c.fault != nullptr) AddFault(c.fault);
    onNotify = [&](const Notification& n) {
      // A record is already counted when its notification arrives, so stopping at a count of 3
      // leaves exactly 3 of the 6 delivered.
      if (c.stop && n.code == kNotifyInput && n.type == 1 && Progress().recordsDelivered == 3) Stop();
    };
    Start(kDownload);
    // A failed exchange also reaches its end, so this holds for the faulty cases too; `failed`
    // below tells them apart.
    ASSERT_TRUE(RunToEnd());
    const OrvikProgress p = Progress();
    EXPECT_EQ(p.size, sizeof(OrvikProgress));
    // The faults all strike after the last record, so the failing cases deliver all 6 as well.
    EXPECT_EQ(p.recordsDelivered, static_cast<DWORD>(c.stop ? 3 : records));
    EXPECT_EQ(p.storeResetAcknowledged, c.acknowledged);
    EXPECT_EQ(p.restartSent, c.restartSent);
    EXPECT_EQ(p.holding, 0);
    EXPECT_EQ(p.identityRead, 0);
    bool failed = false;
    for (const Notification& n : notifications) failed = failed || n.code == kNotifyError;
    EXPECT_EQ(failed, c.fails);
  }
}

// No store is loaded here. With nothing to clear, the Download passes over the map reset, so its
// acknowledgement stays 0 although the exchange succeeds.
TEST_F(ExchangeProgressTest, AReaderWithoutRecordsIsOnlyRestarted) {
  Control().readerId = 300;
  Start(kDownload);
  ASSERT_TRUE(RunToEnd());
  const OrvikProgress p = Progress();
  EXPECT_EQ(p.recordsDelivered, 0u);
  EXPECT_EQ(p.storeResetAcknowledged, 0);
  EXPECT_EQ(p.restartSent, 1);
}

TEST_F(ExchangeProgressTest, TheProgressLastsUntilTheNextExchangeStarts) {
  LoadStore(sim::RecordStore::Generate(4, 8, ReaderClock()), 0);
  Control().readerId = 300;
  Control().loadProgram = 0;
  Start(kDownload);
  ASSERT_TRUE(RunToEnd());
  ASSERT_EQ(Progress().recordsDelivered, 4u);
  // Still there after the end, and a property set meanwhile changes nothing.
  Control().loadProgram = 1;
  EXPECT_EQ(Progress().recordsDelivered, 4u);
  EXPECT_EQ(Progress().storeResetAcknowledged, 1);

  Start(kInitialize);
  // The loop has not run since Start, so the zeros show that Start itself clears the old figures,
  // before any reply from the reader.
  const OrvikProgress fresh = Progress();
  EXPECT_EQ(fresh.recordsDelivered, 0u);
  EXPECT_EQ(fresh.storeResetAcknowledged, 0);
  EXPECT_EQ(fresh.restartSent, 0);
  ASSERT_TRUE(RunToEnd());
}

TEST_F(ExchangeProgressTest, AQueryWithoutRoomOrControlFillsNothing) {
  OrvikProgress p{};
  // 77 is a marker: the check at the end finds it unchanged only if none of the refused calls
  // wrote to the structure.
  p.recordsDelivered = 77;
  // The size must match exactly: nothing, one byte too few and four bytes too many are all
  // refused.
  for (const DWORD size : {DWORD{0}, DWORD{sizeof(OrvikProgress) - 1}, DWORD{sizeof(OrvikProgress) + 4}}) {
    p.size = size;
    EXPECT_EQ(ORVIKGETPROGRESS(window, &p), 0) << size;
  }
  // From here on the size is right, so a 0 can come only from the window handle or the null
  // pointer.
  p.size = sizeof p;
  EXPECT_EQ(ORVIKGETPROGRESS(parent, &p), 0);
  EXPECT_EQ(ORVIKGETPROGRESS(0, &p), 0);
  EXPECT_EQ(ORVIKGETPROGRESS(window, nullptr), 0);
  EXPECT_EQ(p.recordsDelivered, 77u);
}

}  // namespace
}  // namespace sessiontest
