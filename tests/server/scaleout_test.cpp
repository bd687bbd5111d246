// Several instances over one store: a change made through one instance, or by the admin command,
// reaches every other instance's answers by the store's own announcement (PostgreSQL's
// LISTEN/NOTIFY), also after the announcing connection was cut; polling is the fallback. Each
// instance here polls only once a minute, so only an announcement can bring a change in time.
#include <gtest/gtest.h>
#include <httplib.h>
#include <libpq-fe.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

#include "server/AdminCli.hpp"
#include "tests/server/ServerFixture.hpp"

namespace servertest {
namespace {

using house::Change;
using Clock = std::chrono::steady_clock;

constexpr int kRarePollMs = 60000;

std::string Notification(int port) {
  httplib::Client c("127.0.0.1", port);
  auto r = c.Post("/appli/AppProperty/mysql_GetData.php", "Mode=Nortification&OS=Android&Bundle=test.bundle",
                  "application/x-www-form-urlencoded");
  return r ? r->body : std::string();
}

// Whether the instance's answer carries `text` within `seconds`.
bool Shows(const house::Service& s, const std::string& text, double seconds = 10) {
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  do {
    if (Notification(s.HousePort()).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (Clock::now() < end);
  return false;
}

Change News(const std::string& en) {
  Change c;
  c.kind = Change::Kind::AddNews;
  c.jp = "おしらせ";
  c.en = en;
  return c;
}

// Runs one statement as the test server's administrator; returns the first value of its first row.
std::string AdminQuery(const std::string& conninfo, const std::string& sql) {
  PGconn* c = PQconnectdb(conninfo.c_str());
  std::string value;
  if (PQstatus(c) == CONNECTION_OK) {
    PGresult* r = PQexec(c, sql.c_str());
    if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0) value = PQgetvalue(r, 0, 0);
    PQclear(r);
  }
  PQfinish(c);
  return value;
}

class TwoInstances : public testing::Test {
 protected:
  void SetUp() override {
    if (!db_.Skip().empty()) GTEST_SKIP() << db_.Skip();
    for (auto* s : {&a_, &b_}) {
      house::Config cfg = TestConfig(db_.Address(), db_.Dir().Path());
      cfg.cachePollMs = kRarePollMs;
      *s = std::make_unique<house::Service>(cfg);
      (*s)->Start();
    }
  }
  std::string ConnInfo() const { return db_.Address().substr(std::string("postgresql:").size()); }
  int Listeners() const {
    return std::stoi("0" + AdminQuery(ConnInfo(), "SELECT COUNT(*) FROM pg_stat_activity WHERE application_name ="
                                                  " 'mojimekuri-house-listen' AND datname = current_database()"));
  }

  FreshStore db_{"postgresql"};
  std::unique_ptr<house::Service> a_, b_;
};

TEST_F(TwoInstances, AChangeThroughOneReachesTheOtherWithoutPolling) {
  for (int i = 0; i < 3; ++i) {
    const std::string text = "through a " + std::to_string(i);
    ASSERT_EQ(a_->Publish(News(text), "test"), "");
    EXPECT_TRUE(Shows(*a_, text, 0.01)) << "the writing instance answers from its new state at once";
    EXPECT_TRUE(Shows(*b_, text)) << "change " << i;
  }
  // The admin command is a writer like the instances: both hear of its change.
  house::Config cli = TestConfig(db_.Address(), db_.Dir().Path());
  std::istringstream in;
  std::ostringstream out, err;
  ASSERT_EQ(house::RunAdmin(cli, {"news-add", "--jp", "て", "--en", "from the command"}, in, out, err), 0) << err.str();
  EXPECT_TRUE(Shows(*a_, "from the command"));
  EXPECT_TRUE(Shows(*b_, "from the command"));
}

TEST_F(TwoInstances, ACutNotificationConnectionIsOpenedAgainAndWhatWasMissedIsRead) {
  for (int i = 0; i < 500 && Listeners() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(Listeners(), 2);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("cut " + std::to_string(round));
    // Cut both instances' listening connections, then change the store behind their backs.
    EXPECT_EQ(AdminQuery(ConnInfo(), "SELECT COUNT(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE"
                                     " application_name = 'mojimekuri-house-listen' AND datname = current_database()"),
              "2");
    auto store = house::OpenStore(db_.Address(), 1);
    const std::string missed = "while cut " + std::to_string(round);
    store->Apply(News(missed), "test");
    EXPECT_TRUE(Shows(*b_, missed));
    EXPECT_TRUE(Shows(*a_, missed));
    // Listening again: a later change comes by its announcement.
    for (int i = 0; i < 500 && Listeners() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(Listeners(), 2);
    const std::string later = "after cut " + std::to_string(round);
    ASSERT_EQ(a_->Publish(News(later), "test"), "");
    EXPECT_TRUE(Shows(*b_, later));
  }
}

// A store that cannot open its feed now: the cache asks the revision every poll meanwhile and
// tries the feed again with a growing pause, not at every turn.
class FeedDown final : public house::Store {
 public:
  explicit FeedDown(house::Store& inner) : in_(inner) {}
  std::string Kind() const override { return in_.Kind(); }
  std::int64_t Revision() override { return in_.Revision(); }
  house::Published Load(const std::string* bundle) override { return in_.Load(bundle); }
  std::int64_t Apply(const Change& c, const std::string& u) override { return in_.Apply(c, u); }
  std::vector<house::AuditEntry> Audit(int limit) override { return in_.Audit(limit); }
  void PutUser(const std::string& n, const std::string& h, const std::string& b) override { in_.PutUser(n, h, b); }
  std::optional<std::string> UserHash(const std::string& n) override { return in_.UserHash(n); }
  int UserCount() override { return in_.UserCount(); }
  void PutSession(const std::string& t, const house::SessionRecord& s) override { in_.PutSession(t, s); }
  std::optional<house::SessionRecord> GetSession(const std::string& t, std::int64_t now) override {
    return in_.GetSession(t, now);
  }
  void DeleteSession(const std::string& t) override { in_.DeleteSession(t); }
  house::Draft LoadDraft() override { return in_.LoadDraft(); }
  house::Published LoadDrafted() override { return in_.LoadDrafted(); }
  std::int64_t AddToDraft(const Change& c, const std::string& u) override { return in_.AddToDraft(c, u); }
  std::int64_t DropFromDraft(std::int64_t id) override { return in_.DropFromDraft(id); }
  std::int64_t PublishDraft(std::int64_t r, const std::string& u) override { return in_.PublishDraft(r, u); }
  void DiscardDraft(std::int64_t r, const std::string& u) override { in_.DiscardDraft(r, u); }
  void PutPreviewToken(const std::string& t, const std::string& s, std::int64_t e) override {
    in_.PutPreviewToken(t, s, e);
  }
  bool PreviewTokenValid(const std::string& t, std::int64_t now) override { return in_.PreviewTokenValid(t, now); }
  std::unique_ptr<house::ChangeFeed> Watch() override {
    ++attempts;
    throw house::StoreError("cannot connect for change notifications (test)");
  }
  std::atomic<int> attempts{0};

 private:
  house::Store& in_;
};

TEST(HouseScaleOut, WithoutNotificationsTheCachePollsAndRetriesWithAGrowingPause) {
  TempDir dir;
  auto real = house::OpenStore("sqlite:" + dir.Path("house.sqlite"), 2);
  FeedDown store(*real);
  house::AnswerCache cache(store, 20);
  real->Apply(News("polled"), "test");
  const auto end = Clock::now() + std::chrono::seconds(10);
  while (cache.Notification("Android", "test.bundle").find("polled") == std::string::npos && Clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_NE(cache.Notification("Android", "test.bundle").find("polled"), std::string::npos);
  // Pauses of 0.1, 0.2, 0.4, 0.8 s: about five attempts in 1.5 s, where 75 polls were made.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_GE(store.attempts.load(), 3);
  EXPECT_LE(store.attempts.load(), 8);
}

}  // namespace
}  // namespace servertest
