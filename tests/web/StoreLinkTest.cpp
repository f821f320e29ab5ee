// A site's store opened again after its connection is lost: at once on the
// first request that finds it lost, then with a growing wait while opening
// fails; the loss and the return told once each; a database still in use
// (an export streaming) is kept for its user.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "store/Database.h"
#include "tests/support/ResultAssertions.h"
#include "web/StoreLink.h"

namespace {

// A connection that answers every statement until it is lost.
class FakeConnection : public store::SqlConnection {
 public:
  explicit FakeConnection(std::shared_ptr<bool> lost) : lost_(std::move(lost)) {}
  Result<void> Run(std::string_view, const std::vector<Value>&, std::vector<Row>*) override {
    if (*lost_) return Failure{"server closed the connection"};
    return {};
  }
  Result<void> Begin() override { return {}; }
  void Rollback() override {}
  Refusal LastRefusal() const override { return Refusal::None; }
  store::Dialect Dialect() const override { return store::Dialect::Postgresql; }
  const std::string& Name() const override { return name_; }
  bool Lost() const override { return *lost_; }

 private:
  std::shared_ptr<bool> lost_;
  std::string name_ = "postgresql://station@db/scans";
};

struct Rig {
  std::shared_ptr<bool> lost = std::make_shared<bool>(false);
  bool opens = false;  // whether the next opening works
  int openings = 0;
  std::vector<std::string> said;
  std::chrono::steady_clock::time_point now{};
  std::unique_ptr<web::StoreLink> link;

  Rig() {
    link = std::make_unique<web::StoreLink>(
        std::make_unique<store::Database>(std::make_unique<FakeConnection>(lost), "", store::Access::ReadOnly, -1),
        [this]() -> Result<std::unique_ptr<store::Database>> {
          ++openings;
          if (!opens) return Failure{"cannot connect to db: connection refused"};
          lost = std::make_shared<bool>(false);
          return std::make_unique<store::Database>(std::make_unique<FakeConnection>(lost), "", store::Access::ReadOnly, -1);
        },
        [this](const std::string& news) { said.push_back(news); }, [this] { return now; });
  }
};

TEST(StoreLink, OpensALostStoreAgainWithAGrowingWaitAndSaysSoOnce) {
  Rig rig;
  const Result<std::shared_ptr<store::Database>> first = rig.link->Current();
  ASSERT_TRUE(Succeeded(first));
  EXPECT_EQ(rig.link->Current()->get(), first->get());
  EXPECT_EQ(rig.openings, 0);

  *rig.lost = true;
  EXPECT_TRUE(FailedWith(rig.link->Current(), "connection refused"));  // tried at once
  EXPECT_EQ(rig.openings, 1);
  // Then after 1, 2, 4 ... s, and not before.
  for (const int wait : {1, 2, 4, 8}) {
    SCOPED_TRACE(wait);
    rig.now += std::chrono::seconds(wait) - std::chrono::milliseconds(10);
    EXPECT_TRUE(FailedWith(rig.link->Current(), "is lost (cannot connect to db: connection refused); opening it again shortly"));
    const int before = rig.openings;
    rig.now += std::chrono::milliseconds(10);
    EXPECT_TRUE(FailedWith(rig.link->Current(), "connection refused"));
    EXPECT_EQ(rig.openings, before + 1);
  }
  rig.opens = true;
  rig.now += std::chrono::seconds(16);
  const Result<std::shared_ptr<store::Database>> again = rig.link->Current();
  ASSERT_TRUE(Succeeded(again));
  EXPECT_NE(again->get(), nullptr);
  EXPECT_EQ(rig.said, (std::vector<std::string>{"the connection to postgresql://station@db/scans is lost; opening it again",
                                                "postgresql://station@db/scans answers again"}));
  // Lost a second time: opened again at once, the wait starting over.
  *rig.lost = true;
  ASSERT_TRUE(Succeeded(rig.link->Current()));
  EXPECT_EQ(rig.said.size(), 4u);
}

TEST(StoreLink, ADatabaseInUseOutlivesItsReplacement) {
  Rig rig;
  rig.opens = true;
  std::shared_ptr<store::Database> streaming = *rig.link->Current();
  *rig.lost = true;
  const std::shared_ptr<store::Database> fresh = *rig.link->Current();
  EXPECT_NE(fresh.get(), streaming.get());
  EXPECT_TRUE(streaming->Connection().Lost());  // still there to be asked, and to fail
  EXPECT_FALSE(streaming->Connection().Run("SELECT 1").Ok());
}

}  // namespace
