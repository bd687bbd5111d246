// The draft: admin changes wait in the store (both kinds) and are published as one transaction with
// one audit entry, or discarded; the preview paths answer from it only for a valid token that the
// access log never holds; the admin command drafts, publishes and discards; a store of the first
// schema gains the draft and keeps its data.
#include <gtest/gtest.h>
#include <httplib.h>
#include <libpq-fe.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "server/AdminCli.hpp"
#include "tests/server/AdminClient.hpp"
#include "tests/server/ServerFixture.hpp"

namespace servertest {
namespace {

using house::Change;

const char* kData = "/appli/AppProperty/mysql_GetData.php";
const char* kNews = "Mode=Nortification&OS=Android&Bundle=test.bundle";

Change News(const std::string& en) {
  Change c;
  c.kind = Change::Kind::AddNews;
  c.jp = "お " + en;
  c.en = en;
  return c;
}
Change RemoveNews(std::int64_t id) {
  Change c;
  c.kind = Change::Kind::RemoveNews;
  c.id = id;
  return c;
}
Change Maintenance(bool on) {
  Change c;
  c.kind = Change::Kind::ServiceMaintenance;
  c.flag = on;
  return c;
}
Change Version(const std::string& v) {
  Change c;
  c.kind = Change::Kind::PutVersion;
  c.bundle = "test.bundle";
  c.os = "Android";
  c.storeId = "jp.x";
  c.version = v;
  return c;
}

std::vector<std::string> NewsTexts(const house::Published& p) {
  std::vector<std::string> out;
  for (const auto& n : p.news) out.push_back(std::to_string(n.id) + " " + n.en);
  return out;
}

// Runs SQL on the store behind `address` from outside the program.
void Outside(const std::string& address, const std::vector<std::string>& statements) {
  if (address.rfind("sqlite:", 0) == 0) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(address.substr(7).c_str(), &db), SQLITE_OK);
    for (const std::string& sql : statements) {
      EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql << ": " << sqlite3_errmsg(db);
    }
    sqlite3_close(db);
    return;
  }
  PGconn* c = PQconnectdb(address.substr(11).c_str());
  for (const std::string& sql : statements) {
    PGresult* r = PQexec(c, sql.c_str());
    EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << sql << ": " << PQresultErrorMessage(r);
    PQclear(r);
  }
  PQfinish(c);
}

class Drafts : public testing::TestWithParam<std::string> {};

TEST_P(Drafts, WaitInTheStoreAndArePublishedAsOneTransactionWithOneAuditEntry) {
  FreshStore db(GetParam());
  SKIP_WITHOUT_STORE(db);
  auto store = house::OpenStore(db.Address(), 2);
  store->Apply(News("live"), "ops");  // news 1
  const auto auditBefore = store->Audit(100).size();

  store->AddToDraft(Maintenance(true), "mika");
  store->AddToDraft(News("drafted"), "mika");
  store->AddToDraft(RemoveNews(1), "aki");
  store->AddToDraft(Version("2.0.0"), "aki");
  // Checked against the published state with the draft before it: news 1 is gone there already.
  EXPECT_THROW(store->AddToDraft(RemoveNews(1), "aki"), house::StoreError);

  // Devices, and everything published, are as they were.
  const house::Published live = store->Load();
  EXPECT_EQ(live.revision, 1);
  EXPECT_FALSE(live.maintenance);
  EXPECT_EQ(NewsTexts(live), std::vector<std::string>{"1 live"});
  EXPECT_TRUE(live.versions.empty());
  EXPECT_EQ(store->Audit(100).size(), auditBefore);

  const house::Draft draft = store->LoadDraft();
  ASSERT_EQ(draft.entries.size(), 4u);
  EXPECT_EQ(draft.entries[1].change.en, "drafted");
  EXPECT_EQ(draft.entries[2].change.kind, Change::Kind::RemoveNews);
  EXPECT_EQ(draft.entries[2].change.id, 1);
  EXPECT_EQ(draft.entries[3].user, "aki");
  // What publishing would leave, asked several times: that moves no id of what is published.
  house::Published drafted;
  for (int i = 0; i < 3; ++i) drafted = store->LoadDrafted();
  EXPECT_TRUE(drafted.maintenance);
  EXPECT_EQ(drafted.news.size(), 1u);
  ASSERT_EQ(drafted.versions.size(), 1u);
  EXPECT_EQ(store->Load().revision, 1);

  // A page that showed an older draft publishes nothing.
  EXPECT_THROW(store->PublishDraft(draft.revision - 1, "mika"), house::DraftChanged);
  EXPECT_EQ(store->Load().revision, 1);

  EXPECT_EQ(store->PublishDraft(draft.revision, "mika"), 2);
  const house::Published after = store->Load();
  EXPECT_TRUE(after.maintenance);
  EXPECT_EQ(NewsTexts(after), std::vector<std::string>{"2 drafted"});
  EXPECT_EQ(house::PropertyAnswer(after, "test.bundle"), house::PropertyAnswer(drafted, "test.bundle"));
  EXPECT_EQ(house::NotificationAnswer(after, "Android", "test.bundle"),
            house::NotificationAnswer(drafted, "Android", "test.bundle"));
  EXPECT_TRUE(store->LoadDraft().entries.empty());
  const auto audit = store->Audit(100);
  ASSERT_EQ(audit.size(), auditBefore + 1);
  EXPECT_EQ(audit[0].action, "publish");
  EXPECT_EQ(audit[0].user, "mika");
  EXPECT_EQ(audit[0].detail.rfind("4 changes: service-maintenance maintenance on (mika); news-add every app: drafted (mika);"
                                  " news-remove news 1 (aki); version test.bundle Android",
                                  0),
            0u)
      << audit[0].detail;
}

TEST_P(Drafts, ADraftThatNoLongerAppliesPublishesNothingAndDiscardingDropsIt) {
  FreshStore db(GetParam());
  SKIP_WITHOUT_STORE(db);
  auto store = house::OpenStore(db.Address(), 2);
  store->Apply(News("one"), "ops");
  store->AddToDraft(Maintenance(true), "mika");
  store->AddToDraft(RemoveNews(1), "mika");
  // The admin command removes the item meanwhile: the draft's removal has nothing left to remove.
  store->Apply(RemoveNews(1), "cli:ops");
  EXPECT_THROW(store->LoadDrafted(), house::StoreError);
  const std::int64_t revision = store->LoadDraft().revision;
  EXPECT_THROW(store->PublishDraft(revision, "mika"), house::StoreError);
  // Not half of it: the maintenance before the failing change is not published either.
  EXPECT_FALSE(store->Load().maintenance);
  EXPECT_EQ(store->Load().revision, 2);
  EXPECT_EQ(store->LoadDraft().entries.size(), 2u);

  EXPECT_THROW(store->DiscardDraft(revision - 1, "mika"), house::DraftChanged);
  store->DiscardDraft(revision, "mika");
  EXPECT_TRUE(store->LoadDraft().entries.empty());
  EXPECT_EQ(store->Audit(1)[0].action, "discard");
  EXPECT_EQ(store->Audit(1)[0].detail, "2 changes");
  EXPECT_THROW(store->PublishDraft(store->LoadDraft().revision, "mika"), house::StoreError);  // nothing to publish
}

TEST_P(Drafts, AStoreOfTheFirstSchemaGainsTheDraftAndKeepsItsData) {
  FreshStore db(GetParam());
  SKIP_WITHOUT_STORE(db);
  house::OpenStore(db.Address(), 1)->Apply(News("kept"), "ops");
  // Back to what the first schema had.
  Outside(db.Address(), {"DROP TABLE draft_changes", "DROP TABLE preview_tokens",
                         "ALTER TABLE service_state DROP COLUMN draft_revision",
                         "DELETE FROM schema_migrations WHERE version = 2"});
  auto store = house::OpenStore(db.Address(), 1);
  EXPECT_EQ(NewsTexts(store->Load()), std::vector<std::string>{"1 kept"});
  EXPECT_EQ(store->Revision(), 1);
  EXPECT_EQ(store->AddToDraft(News("new"), "mika"), 1);
  EXPECT_EQ(store->PublishDraft(1, "mika"), 2);
  EXPECT_EQ(NewsTexts(store->Load()), (std::vector<std::string>{"1 kept", "2 new"}));
}

int AddUser(const house::Config& cfg, const std::string& name, const std::string& password) {
  std::istringstream in(password + "\n");
  std::ostringstream out, err;
  return house::RunAdmin(cfg, {"user-add", name}, in, out, err);
}

std::string Post(httplib::Client& c, const std::string& path, const std::string& body, int* status = nullptr) {
  auto r = c.Post(path, body, "application/x-www-form-urlencoded");
  if (status) *status = r ? r->status : -1;
  return r ? r->body : std::string("<no answer>");
}

TEST_P(Drafts, PreviewPathsAnswerTheDraftOnlyForAValidTokenThatNoLogHolds) {
  FreshStore db(GetParam());
  SKIP_WITHOUT_STORE(db);
  house::Config cfg = TestConfig(db.Address(), db.Dir().Path());
  cfg.accessLog = db.Dir().Path("access.log");
  std::filesystem::create_directories(db.Dir().Path("web"));
  std::ofstream(db.Dir().Path("web/index.html")) << "<!doctype html><title>game</title>";
  cfg.webRoot = db.Dir().Path("web");
  ASSERT_EQ(AddUser(cfg, "mika", "correct horse battery"), 0);
  std::string token;
  {
    house::Service s(cfg);
    s.Start();
    httplib::Client device("127.0.0.1", s.HousePort());
    AdminClient admin(s.AdminPort());
    ASSERT_TRUE(admin.Login("mika", "correct horse battery"));
    const std::string csrf = admin.Csrf();
    auto r = admin.PostForm("/change/news", {{"csrf", csrf}, {"jp", "したがき"}, {"en", "Draft news"}});
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 303);

    r = admin.Get("/");
    ASSERT_TRUE(r);
    const std::string page = r->body;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(page, m, std::regex("#preview=([0-9a-f]{64})&amp;lang=ja")));
    token = m[1];
    // Both frames on the web build's origin, sandboxed, and only that origin may be framed.
    const std::string origin = s.HouseUrl();
    EXPECT_NE(page.find("src=\"" + origin + "/index.html#house=live&amp;lang=ja\""), std::string::npos);
    const std::string sandbox = "sandbox=\"allow-scripts allow-same-origin\" referrerpolicy=\"no-referrer\"";
    std::size_t frames = 0;
    for (auto at = page.find("<iframe"); at != std::string::npos; at = page.find("<iframe", at + 1)) {
      ++frames;
      EXPECT_NE(page.substr(at, page.find('>', at) - at).find(sandbox), std::string::npos);
    }
    EXPECT_EQ(frames, 2u);
    EXPECT_NE(r->get_header_value("Content-Security-Policy").find("; frame-src " + origin), std::string::npos);

    const std::string draftNews = R"([{"DiscriptJP":"したがき","DiscriptEN":"Draft news"}])";
    const std::string base = "/preview/" + token;
    int status = 0;
    EXPECT_EQ(Post(device, base + kData, kNews, &status), draftNews);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(Post(device, base + kData, "Mode=Property&Bundle=test.bundle"),
              R"([{"Bundle":"All","Maintenance":"False"}])");
    auto country = device.Get(base + "/appli/ipcheck_v2.php");
    ASSERT_TRUE(country);
    EXPECT_EQ(country->status, 200);
    EXPECT_EQ(country->get_header_value("Cache-Control"), "no-store");
    // The device paths never answer from the draft.
    EXPECT_EQ(Post(device, kData, kNews), "null");

    std::string other = token;
    other[0] = other[0] == 'a' ? 'b' : 'a';
    std::string upper = token;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const std::string& bad : {std::string(), std::string("x"), other, upper, token.substr(0, 63),
                                   token + "0"}) {
      SCOPED_TRACE("token '" + bad + "'");
      const std::string body = Post(device, "/preview/" + bad + kData, kNews, &status);
      EXPECT_EQ(status, 403);
      EXPECT_NE(body.find("Error"), std::string::npos) << body;
      EXPECT_EQ(body.find("Draft"), std::string::npos) << body;
    }
    auto elsewhere = device.Get(base + "/index.html");
    ASSERT_TRUE(elsewhere);
    EXPECT_EQ(elsewhere->status, 404);

    // The token ends with its session.
    r = admin.PostForm("/logout", {{"csrf", csrf}});
    ASSERT_TRUE(r);
    EXPECT_EQ(Post(device, base + kData, kNews, &status).find("Draft"), std::string::npos);
    EXPECT_EQ(status, 403);
  }
  const std::string log = ReadFile(cfg.accessLog);
  EXPECT_EQ(log.find(token), std::string::npos);
  EXPECT_EQ(log.find(token.substr(0, 16)), std::string::npos);
  EXPECT_NE(log.find("\"path\":\"/preview/-/appli/AppProperty/mysql_GetData.php\",\"status\":200"), std::string::npos)
      << log;
}

TEST(DraftPreview, NoFramesWithoutAWebBuildOrWhereItWouldShareTheAdminPagesOrigin) {
  TempDir dir;
  house::Config cfg = TestConfig("sqlite:" + dir.Path("h.sqlite"), dir.Path());
  std::filesystem::create_directories(dir.Path("web"));
  cfg.webRoot = dir.Path("web");
  ASSERT_EQ(AddUser(cfg, "mika", "correct horse battery"), 0);
  int port = 0;
  {
    house::Service probe(cfg);  // a port the system gives, for the admin page below
    probe.Start();
    port = probe.AdminPort();
  }
  for (const bool web : {false, true}) {
    SCOPED_TRACE(web ? "web_url is the admin page's address" : "no web_root");
    house::Config c = cfg;
    if (web) {
      c.adminListen = "127.0.0.1:" + std::to_string(port);
      c.webUrl = "http://127.0.0.1:" + std::to_string(port);
    } else {
      c.webRoot.clear();
    }
    house::Service s(c);
    s.Start();
    AdminClient admin(s.AdminPort());
    ASSERT_TRUE(admin.Login("mika", "correct horse battery"));
    auto r = admin.Get("/");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body.find("<iframe"), std::string::npos);
    EXPECT_NE(r->body.find("id=\"no-frames\""), std::string::npos);
    EXPECT_EQ(r->get_header_value("Content-Security-Policy").find("frame-src"), std::string::npos);
  }
}

TEST_P(Drafts, TheAdminCommandDraftsPublishesAndDiscardsAndItsChangesStillPublishAtOnce) {
  FreshStore db(GetParam());
  SKIP_WITHOUT_STORE(db);
  const house::Config cfg = TestConfig(db.Address(), db.Dir().Path());
  auto admin = [&](std::vector<std::string> args) {
    std::istringstream in;
    std::ostringstream out, err;
    const int rc = house::RunAdmin(cfg, args, in, out, err);
    return std::make_pair(rc, out.str() + err.str());
  };
  auto store = house::OpenStore(db.Address(), 1);
  EXPECT_EQ(admin({"news-add", "--jp", "いま", "--en", "now"}).first, 0);  // as before: published at once
  EXPECT_EQ(NewsTexts(store->Load()), std::vector<std::string>{"1 now"});

  EXPECT_EQ(admin({"draft", "news-add", "--jp", "あとで", "--en", "later"}).first, 0);
  EXPECT_EQ(admin({"draft", "app", "test.bundle", "--maintenance", "on"}).first, 0);
  EXPECT_EQ(admin({"draft", "app", "test.bundle", "--review-ver", "1.2.0"}).first, 0);
  EXPECT_EQ(admin({"draft", "version-rm", "test.bundle", "Android"}).first, 1);  // nothing to remove
  EXPECT_EQ(admin({"draft", "user-add", "x"}).first, 2);                          // not a change
  EXPECT_EQ(NewsTexts(store->Load()), std::vector<std::string>{"1 now"});
  const auto listed = admin({"draft"});
  EXPECT_NE(listed.second.find("draft revision 3\n"), std::string::npos) << listed.second;
  EXPECT_NE(listed.second.find(" news-add every app: later\n"), std::string::npos) << listed.second;
  const auto preview = admin({"draft", "preview", "test.bundle"});
  EXPECT_NE(preview.second.find(R"({"DiscriptJP":"あとで","DiscriptEN":"later"})"), std::string::npos) << preview.second;
  // The second `draft app` kept the maintenance the first one drafted.
  EXPECT_EQ(store->LoadDrafted().apps.at(0).maintenance, true);
  EXPECT_EQ(store->LoadDrafted().apps.at(0).reviewVer, "1.2.0");

  EXPECT_EQ(admin({"publish", "2"}).first, 1);  // the draft has moved on since revision 2
  EXPECT_EQ(admin({"publish", "3"}).first, 0);
  EXPECT_EQ(NewsTexts(store->Load()), (std::vector<std::string>{"1 now", "2 later"}));
  EXPECT_EQ(store->Audit(1)[0].action, "publish");
  EXPECT_EQ(store->Audit(1)[0].user.rfind("cli:", 0), 0u);

  EXPECT_EQ(admin({"draft", "news-rm", "1"}).first, 0);
  EXPECT_EQ(admin({"draft", "drop", "99"}).first, 1);
  EXPECT_EQ(admin({"discard"}).first, 0);
  EXPECT_TRUE(store->LoadDraft().entries.empty());
  EXPECT_EQ(admin({"discard"}).first, 1);  // nothing left
  EXPECT_EQ(NewsTexts(store->Load()), (std::vector<std::string>{"1 now", "2 later"}));
}

INSTANTIATE_TEST_SUITE_P(Stores, Drafts, testing::Values("sqlite", "postgresql"), StoreName());

}  // namespace
}  // namespace servertest
