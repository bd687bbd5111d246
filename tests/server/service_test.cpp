// The house web service over HTTP: the exact answers, refusals of bad requests, the admin page's
// login, sessions, CSRF and audit, the admin command, static files, CORS, HTTPS and the store's
// migrations; on SQLite and PostgreSQL where a store is involved.
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "server/AdminCli.hpp"
#include "server/Cidr.hpp"
#include "server/Static.hpp"
#include "tests/server/AdminClient.hpp"
#include "tests/server/ServerFixture.hpp"

namespace servertest {
namespace {

using house::Change;

// The path devices post their forms to. The Mode field in the body picks the answer, so most
// device requests in these tests share this path, and the access log test compares it with the
// logged one.
const char* kData = "/appli/AppProperty/mysql_GetData.php";

// Sends one form and returns the body. If no response came at all, the status becomes -1 and the
// body a fixed text, so a comparison in the calling test fails readably instead of dereferencing
// an empty result.
std::string Post(httplib::Client& c, const std::string& body, int* status = nullptr) {
  auto r = c.Post(kData, body, "application/x-www-form-urlencoded");
  if (status) *status = r ? r->status : -1;
  return r ? r->body : std::string("<no answer>");
}

// --- answers and their pieces, without a network --------------------------------------------

TEST(HouseAnswers, ExactShapes) {
  // The empty state comes first because its three answers differ in form: an empty list for the
  // common data, one service-wide record for the properties and a bare null for the news. Devices
  // must get exactly these bytes.
  house::Published p;
  EXPECT_EQ(house::CommonInfoAnswer(p), "[]");
  EXPECT_EQ(house::PropertyAnswer(p, "a.b"), R"([{"Bundle":"All","Maintenance":"False"}])");
  EXPECT_EQ(house::NotificationAnswer(p, "Android", "a.b"), "null");
  p.maintenance = true;
  p.apps = {{"a.b", false, "1.0.1"}, {"c.d", true, "0.0.0"}};
  p.versions = {{"a.b", "Android", "jp.a", "1.2.10"}, {"a.b", "iPhone", "123", "1.2.9"}};
  // The three rows cover the targeting: row 1 names no app and no OS and so goes to everyone, row
  // 2 goes to c.d alone, row 3 to iPhones alone. Android with a.b therefore gets row 1, Android
  // with c.d gets rows 1 and 2, and row 3 shows up in neither. Rows without a link leave LinkURL
  // out instead of sending it empty.
  p.news = {{1, "", "", "にほんご", "English", "https://x.example/1"}, {2, "c.d", "", "c", "c", ""},
            {3, "", "iPhone", "i", "i", ""}};
  p.common = {{1, "iPadModel", "iPad8"}, {2, "iPhoneSize", "1125,2436"}};
  EXPECT_EQ(house::CommonInfoAnswer(p),
            R"([{"Kind":"iPadModel","Data":"iPad8"},{"Kind":"iPhoneSize","Data":"1125,2436"}])");
  // The two version rows of a.b, one per OS, are folded into a single record: each OS contributes
  // its own ID and Ver pair, next to the app's maintenance flag and review version.
  EXPECT_EQ(house::PropertyAnswer(p, "a.b"),
            R"([{"Bundle":"All","Maintenance":"True"},{"Bundle":"a.b","Maintenance":"False","ReviewVer":"1.0.1",)"
            R"("AndroidID":"jp.a","AndroidVer":"1.2.10","iPhoneID":"123","iPhoneVer":"1.2.9"}])");
  // An app without a published version gets the service-wide record only.
  EXPECT_EQ(house::PropertyAnswer(p, "c.d"), R"([{"Bundle":"All","Maintenance":"True"}])");
  EXPECT_EQ(house::NotificationAnswer(p, "Android", "a.b"),
            R"([{"DiscriptJP":"にほんご","DiscriptEN":"English","LinkURL":"https://x.example/1"}])");
  EXPECT_EQ(house::NotificationAnswer(p, "Android", "c.d"),
            R"([{"DiscriptJP":"にほんご","DiscriptEN":"English","LinkURL":"https://x.example/1"},)"
            R"({"DiscriptJP":"c","DiscriptEN":"c"}])");
}

TEST(HouseAnswers, ChangesAreValidated) {
  // Each of the three builders fills just the fields that belong to its kind of change and leaves
  // the rest at their defaults, so a refused case is refused for a value visible in its row.
  auto version = [](std::string bundle, std::string os, std::string id, std::string v) {
    Change c;
    c.kind = Change::Kind::PutVersion;
    c.bundle = bundle;
    c.os = os;
    c.storeId = id;
    c.version = v;
    return c;
  };
  auto news = [](std::string jp, std::string en, std::string link) {
    Change c;
    c.kind = Change::Kind::AddNews;
    c.jp = jp;
    c.en = en;
    c.link = link;
    return c;
  };
  auto common = [](std::string kind, std::string data) {
    Change c;
    c.kind = Change::Kind::AddCommon;
    c.commonKind = kind;
    c.commonData = data;
    return c;
  };
  struct Case {
    Change change;
    bool ok;
  };
  // Most refused rows spoil one field of an accepted one, so a failure points at a single rule.
  // The links go through the parts of a URL in turn: the scheme, an empty host, a port beyond
  // 65535, an empty port, a broken percent escape, an unclosed IPv6 bracket and a second fragment.
  // The 2001 letters are valid text and are refused for their length.
  const std::vector<Case> cases = {
      {version("jp.app", "Android", "jp.app", "1.2.10"), true},
      {version("All", "Android", "x", "1.0"), false},  // the service-wide record's name
      {version("jp app", "Android", "x", "1.0"), false},
      {version("jp.app", "Windows", "x", "1.0"), false},
      {version("jp.app", "Android", "x", "1.x"), false},
      {version("jp.app", "Android", "x", "1..2"), false},
      {version("jp.app", "Android", "", "1.0"), false},
      {news("おしらせ", "News", ""), true},
      {news("おしらせ", "News", "https://x.example/a?b=1"), true},
      {news("おしらせ", "", ""), false},
      {news("おしらせ", "News", "javascript:alert(1)"), false},
      {news("おしらせ", "News", "https://x.example/a b"), false},
      {news("おしらせ", "News", "https://x.example/\"<>"), false},
      {news("おしらせ", "News", "https://x.example/a\"onmouseover=\"x"), false},
      {news("おしらせ", "News", "https://"), false},
      {news("おしらせ", "News", "https:///path"), false},
      {news("おしらせ", "News", "https://x.example:99999/"), false},
      {news("おしらせ", "News", "https://x.example:/"), false},
      {news("おしらせ", "News", "https://x.example/%zz"), false},
      {news("おしらせ", "News", "https://[::1/"), false},
      {news("おしらせ", "News", "https://x.example/a#b#c"), false},
      {news("おしらせ", "News", "http://x.example:8080/a/b.html?c=d&e=%E3%81%82#top"), true},
      {news("おしらせ", "News", "https://[2001:db8::1]:8443/"), true},
      {news("おしらせ", "News", "https://203.0.113.5"), true},
      {news("\xed\xa0\x80", "News", ""), false},  // a surrogate: no UTF-8 at all
      {news("\xc0\xaf", "News", ""), false},      // an overlong '/' 
      {news("おしらせ", "Error fixed", ""), false},  // every device would take it for a refusal
      {news("\xff\xfe", "News", ""), false},
      {news("a\x01", "News", ""), false},
      {news(std::string(2001, 'a'), "News", ""), false},
      {common("iPadModel", "iPad8"), true},
      {common("iPhoneSize", "1125,2436"), true},
      {common("iPhoneSize", "1125x2436"), false},
      {common("Other", "x"), false},
  };
  // Validate returns a message, and an empty one means the change is acceptable; that emptiness is
  // compared with the expected flag. The message is printed on a mismatch, since it tells which
  // rule spoke.
  for (const Case& c : cases) {
    SCOPED_TRACE(house::Describe(c.change));
    EXPECT_EQ(house::Validate(c.change).empty(), c.ok) << house::Validate(c.change);
  }
}

TEST(HouseAnswers, CountryTable) {
  // The rows also try the accepted spellings: a comment line, which is not counted, a lower-case
  // code, which comes back in capitals, a bare address without a prefix length, and a comma after
  // the block.
  const auto t = house::CidrTable::FromText(
      "# comment\n203.0.113.0/24 JP\n203.0.113.128/25 us\n198.51.100.7 FR\n2001:db8::/32, DE\n0.0.0.0/0 ZZ\n");
  EXPECT_EQ(t.Size(), 5u);
  EXPECT_EQ(t.Lookup("203.0.113.5"), "JP");
  EXPECT_EQ(t.Lookup("203.0.113.200"), "US");  // the longer block wins
  EXPECT_EQ(t.Lookup("198.51.100.7"), "FR");
  EXPECT_EQ(t.Lookup("198.51.100.8"), "ZZ");
  EXPECT_EQ(t.Lookup("2001:db8:1::5"), "DE");
  EXPECT_EQ(t.Lookup("2001:db9::1"), "");
  EXPECT_EQ(t.Lookup("not an address"), "");
  EXPECT_EQ(house::CidrTable::FromText("").Lookup("203.0.113.5"), "");
  // A malformed line makes the whole load throw instead of being skipped. The cases are prefixes
  // past the 32 and 128 bits of an address, a three-letter code, an address of three parts and a
  // missing country.
  for (const char* bad : {"1.2.3.0/33 JP", "1.2.3.0/24 JPN", "1.2.3 JP", "1.2.3.0/24", "::/129 JP"}) {
    EXPECT_THROW(house::CidrTable::FromText(bad), std::runtime_error) << bad;
  }
}

TEST(HouseAnswers, FormsAreReadStrictly) {
  // The limits are four fields, eight bytes of name and sixteen bytes of value. The good form
  // below uses up all four fields, the repeated Mode included. Among the bad ones, five pairs, an
  // eleven-letter name and a value of seventeen digits each go past one limit.
  const house::FormLimits limits{4, 8, 16};
  auto f = house::ParseForm("Mode=Property&Bundle=a.b&x=%E3%81%82+b&Mode=second", limits);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->at("Mode"), "Property");  // the first of a repeated name
  EXPECT_EQ(f->at("x"), "あ b");
  for (const char* bad : {"a=%zz", "a=%4", "=v", "a=1&b=2&c=3&d=4&e=5", "toolongname=1", "a=12345678901234567"}) {
    EXPECT_FALSE(house::ParseForm(bad, limits)) << bad;
  }
}

// --- over HTTP ---------------------------------------------------------------------------------

class Http : public testing::TestWithParam<std::string> {};

// Runs the same requests with the cache on and off, because the answers are then served by two
// different routes and a device must not be able to tell which one it got.
TEST_P(Http, DataPathRefusalsSayError) {
  FreshStore db(GetParam());
  SKIP_WITHOUT_STORE(db);
  house::Config cfg = TestConfig(db.Address(), db.Dir().Path());
  // Set low so that the body of 5000 letters passes it and gets 413, while the other bad requests
  // stay well below it and get 400 for their content.
  cfg.limits.bodyBytes = 1024;
  for (const bool cached : {true, false}) {
    SCOPED_TRACE(cached ? "from the cache" : "from the store");
    cfg.cache = cached;
    house::Service s(cfg);
    s.Start();
    httplib::Client c("127.0.0.1", s.HousePort());
    struct Case {
      std::string body;
      int status;
      std::string answer;  // empty: only "Error" is checked
    };
    const std::vector<Case> cases = {
        {"Mode=CommonInfo", 200, "[]"},
        {"Mode=Property&Bundle=test.bundle", 200, R"([{"Bundle":"All","Maintenance":"False"}])"},
        {"Mode=Nortification&OS=Android&Bundle=test.bundle", 200, "null"},
        {"Mode=Property", 400, ""},
        {"Mode=Nortification&Bundle=test.bundle", 400, ""},
        {"Bundle=test.bundle", 400, ""},
        {"Mode=Delete", 400, ""},
        {"Mode=Property&Bundle=%ZZ", 400, ""},
        {"Mode=Property&Bundle=" + std::string(5000, 'a'), 413, ""},
    };
    // The trace is cut to 60 bytes to keep the oversized body out of the failure output.
    for (const Case& k : cases) {
      SCOPED_TRACE(k.body.substr(0, 60));
      int status = 0;
      const std::string body = Post(c, k.body, &status);
      EXPECT_EQ(status, k.status);
      if (!k.answer.empty()) {
        EXPECT_EQ(body, k.answer);
      } else {
        EXPECT_NE(body.find("Error"), std::string::npos) << body;
      }
    }
    // Reading the data path with GET is refused with 405, and the body still contains "Error",
    // like the other refusals on this path.
    auto g = c.Get(kData);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->status, 405);
    EXPECT_NE(g->body.find("Error"), std::string::npos);
    auto country = c.Get("/appli/ipcheck_v2.php");
    ASSERT_TRUE(country);
    EXPECT_EQ(country->status, 200);
    EXPECT_EQ(country->body, "");  // no table: no country
    auto missing = c.Get("/nothing/here");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
  }
}

// Makes a user the way an operator would: through the admin command, with the password as one line
// on its standard input. It works on the store directly, so tests can call it before a service
// runs. Returns the command's exit code, 0 for success.
int AddUser(const house::Config& cfg, const std::string& name, const std::string& password) {
  std::istringstream in(password + "\n");
  std::ostringstream out, err;
  return house::RunAdmin(cfg, {"user-add", name}, in, out, err);
}

// One long scenario in which each step needs the ones before it: no session, failed logins, a
// login, forged changes, a draft, its publishing, the preview and audit, and the logout. The
// device client looks in between to see whether anything has been published.
TEST_P(Http, AdminPageLoginCsrfAuditLogout) {
  FreshStore db(GetParam());
  SKIP_WITHOUT_STORE(db);
  const house::Config cfg = TestConfig(db.Address(), db.Dir().Path());
  ASSERT_EQ(AddUser(cfg, "mika", "correct horse battery"), 0);
  house::Service s(cfg);
  s.Start();
  httplib::Client device("127.0.0.1", s.HousePort());
  AdminClient admin(s.AdminPort());

  // Nothing without a session.
  auto r = admin.Get("/");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 303);
  EXPECT_EQ(r->get_header_value("Location"), "/login");
  r = admin.PostForm("/change/maintenance", {{"maintenance", "on"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 401);

  int status = 0;
  // A wrong password and an unknown name get the same 401, so the status does not tell whether a
  // name exists. Neither attempt may leave a session cookie behind.
  EXPECT_FALSE(admin.Login("mika", "wrong password", &status));
  EXPECT_EQ(status, 401);
  EXPECT_FALSE(admin.Login("nobody", "correct horse battery", &status));
  EXPECT_EQ(status, 401);
  EXPECT_EQ(admin.cookies.count("mh_session"), 0u);
  ASSERT_TRUE(admin.Login("mika", "correct horse battery"));
  ASSERT_EQ(admin.cookies.count("mh_session"), 1u);
  // The last cookie set need not be the session's, so if its text does not name mh_session, the
  // one before it is taken.
  const std::string sessionCookie = admin.setCookies.back().find("mh_session") != std::string::npos
                                        ? admin.setCookies.back()
                                        : admin.setCookies[admin.setCookies.size() - 2];
  for (const char* attr : {"HttpOnly", "SameSite=Strict", "Path=/"}) {
    EXPECT_NE(sessionCookie.find(attr), std::string::npos) << sessionCookie;
  }
  EXPECT_EQ(sessionCookie.find("Secure"), std::string::npos);  // plain HTTP on loopback

  // A change without the token, or with another one, is refused and changes nothing.
  for (const std::string& token : std::vector<std::string>{"", "00", std::string(64, 'a')}) {
    // An empty token stands for a form without the field, not for an empty field. "00" has the
    // wrong length, while the 64 letters have the length of a real token and so can fail only on
    // their value.
    httplib::Params f{{"jp", "にせもの"}, {"en", "forged"}};
    if (!token.empty()) f.emplace("csrf", token);
    r = admin.PostForm("/change/news", f);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403);
  }
  // A 403 alone would not prove that the forged news was dropped, so the device is asked as well.
  EXPECT_EQ(Post(device, "Mode=Nortification&OS=Android&Bundle=test.bundle"), "null");

  const std::string csrf = admin.Csrf();
  ASSERT_EQ(csrf.size(), 64u);
  r = admin.PostForm("/change/news", {{"csrf", csrf}, {"jp", "ふゆの おしらせ"}, {"en", "Winter news"},
                                      {"link", "https://mitokaro.example/w"}, {"bundle", ""}, {"os", ""}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 303);
  // Into the draft: devices get it only once the draft is published.
  EXPECT_EQ(Post(device, "Mode=Nortification&OS=Android&Bundle=test.bundle"), "null");
  r = admin.PostForm("/change/version",
                     {{"csrf", csrf}, {"bundle", "test.bundle"}, {"os", "Android"}, {"store_id", "jp.x"}, {"version", "2.0"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 303);
  // A version that is not made of numbers is refused when it is drafted, with the reason on the
  // page, and does not wait for the publishing to be found.
  r = admin.PostForm("/change/version", {{"csrf", csrf}, {"bundle", "test.bundle"}, {"os", "Android"},
                                         {"store_id", "jp.x"}, {"version", "two"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400);
  EXPECT_NE(r->body.find("The version must be numbers"), std::string::npos);
  ASSERT_EQ(s.GetStore().Audit(10).size(), 1u);  // the user's making: drafting is no change yet

  // Publishing takes the draft's revision from the page: without the token, or with a revision
  // the draft has left, nothing is published.
  r = admin.Get("/");
  ASSERT_TRUE(r);
  std::smatch m;
  // The match results hold iterators into the searched string. The body is therefore copied into a
  // variable of its own, which outlives both the match and the next assignment to r.
  const std::string before = r->body;
  ASSERT_TRUE(std::regex_search(before, m, std::regex("name=\"draft\" value=\"([0-9]+)\"")));
  const std::string revision = m[1];
  // The revision is right here and only the token is missing, so the 403 comes from the token
  // check. The next request has the right token and a revision one lower than the page showed, and
  // gets 400 for that.
  r = admin.PostForm("/draft/publish", {{"draft", revision}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 403);
  r = admin.PostForm("/draft/publish", {{"csrf", csrf}, {"draft", std::to_string(std::stoll(revision) - 1)}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400);
  EXPECT_NE(r->body.find("The draft changed"), std::string::npos);
  EXPECT_EQ(Post(device, "Mode=Nortification&OS=Android&Bundle=test.bundle"), "null");
  // With the token and the current revision together the publishing goes through, and the device
  // gets the news on its very next request, without waiting.
  r = admin.PostForm("/draft/publish", {{"csrf", csrf}, {"draft", revision}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 303);
  EXPECT_EQ(Post(device, "Mode=Nortification&OS=Android&Bundle=test.bundle"),
            R"([{"DiscriptJP":"ふゆの おしらせ","DiscriptEN":"Winter news","LinkURL":"https://mitokaro.example/w"}])");

  // The page previews what the device gets, and lists the publishing with its user and changes.
  r = admin.Get("/?bundle=test.bundle&os=Android&version=1.0.0&lang=en");
  ASSERT_TRUE(r);
  const std::string page = r->body;
  // The JSON is full of quotes, which the page has to escape, so the expected text is escaped the
  // same way before it is searched for.
  EXPECT_NE(page.find(house::HtmlEscape(house::PropertyAnswer(s.Cache().Get()->state, "test.bundle"))), std::string::npos);
  EXPECT_NE(page.find("<strong id=\"live-notice\">update</strong>"), std::string::npos);
  EXPECT_NE(page.find("Winter news"), std::string::npos);
  const auto audit = s.GetStore().Audit(10);
  // The two entries are the user's making and one publishing, newest first. The news and the
  // version were drafted separately, yet they share a single entry whose detail names both.
  ASSERT_EQ(audit.size(), 2u);
  EXPECT_EQ(audit[0].user, "mika");
  EXPECT_EQ(audit[0].action, "publish");
  EXPECT_NE(audit[0].detail.find("news-add every app: Winter news"), std::string::npos) << audit[0].detail;
  EXPECT_NE(audit[0].detail.find("version test.bundle Android: version 2.0"), std::string::npos) << audit[0].detail;
  EXPECT_FALSE(audit[0].time.empty());
  for (const char* h : {"Content-Security-Policy", "X-Frame-Options"}) EXPECT_TRUE(r->has_header(h)) << h;

  // Logging out ends the session on the server, not only in this browser.
  const std::string old = admin.cookies["mh_session"];
  r = admin.PostForm("/logout", {{"csrf", csrf}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 303);
  admin.cookies["mh_session"] = old;
  r = admin.Get("/");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 303);
}

// The output of hash-password is passed unaltered to the setting, so this also checks that the two
// agree on the format. The user comes into being when the service starts, without any user-add.
TEST(HouseHttp, FirstAdminUserFromASetting) {
  TempDir dir;
  house::Config cfg = TestConfig("sqlite:" + dir.Path("h.sqlite"), dir.Path());
  std::istringstream in("from the settings file\n");
  std::ostringstream out, err;
  ASSERT_EQ(house::RunAdmin(cfg, {"hash-password"}, in, out, err), 0);
  std::string error;
  ASSERT_TRUE(house::ApplySetting(cfg, "initial_admin_user", "ops", error));
  ASSERT_TRUE(house::ApplySetting(cfg, "initial_admin_password_hash", out.str(), error)) << error;
  // Text that is not a hash is refused, and the good hash set just before stays in force: the
  // login below still succeeds with its password.
  EXPECT_FALSE(house::ApplySetting(cfg, "initial_admin_password_hash", "plain text", error));
  house::Service s(cfg);
  s.Start();
  AdminClient admin(s.AdminPort());
  EXPECT_FALSE(admin.Login("ops", "not it"));
  EXPECT_TRUE(admin.Login("ops", "from the settings file"));
  EXPECT_EQ(s.GetStore().UserCount(), 1);
}

TEST_P(Http, AdminCommandMakesTheSameChanges) {
  FreshStore db(GetParam());
  SKIP_WITHOUT_STORE(db);
  house::Config cfg = TestConfig(db.Address(), db.Dir().Path());
  // The commands write to the store without going through the running service, whose cache learns
  // of it by polling. A short interval keeps the wait below short.
  cfg.cachePollMs = 50;
  house::Service s(cfg);
  s.Start();
  // Runs one command in this process with nothing on standard input, and returns its exit code
  // with both outputs joined. The codes checked below are 0 for done, 1 for refused input and 2
  // for an unknown command.
  auto admin = [&](std::vector<std::string> args) {
    std::istringstream in;
    std::ostringstream out, err;
    const int rc = house::RunAdmin(cfg, args, in, out, err);
    return std::make_pair(rc, out.str() + err.str());
  };
  EXPECT_EQ(admin({"version", "test.bundle", "Android", "jp.cli", "1.4.0"}).first, 0);
  EXPECT_EQ(admin({"maintenance", "on"}).first, 0);
  EXPECT_EQ(admin({"app", "test.bundle", "--review-ver", "1.3.0"}).first, 0);
  EXPECT_EQ(admin({"news-add", "--jp", "て", "--en", "t", "--os", "Android"}).first, 0);
  EXPECT_EQ(admin({"version", "test.bundle", "Android", "jp.cli", "1.x"}).first, 1);
  EXPECT_EQ(admin({"news-rm", "999"}).first, 1);
  EXPECT_EQ(admin({"frobnicate"}).first, 2);
  EXPECT_EQ(admin({"user-add", "short"}).first, 1);  // no password on standard input
  const auto show = admin({"show"});
  EXPECT_NE(show.second.find("version test.bundle Android jp.cli 1.4.0"), std::string::npos) << show.second;
  // The running service sees them (it polls the store's revision).
  httplib::Client device("127.0.0.1", s.HousePort());
  // Combines the three commands on version, maintenance and review version in one answer. Nothing
  // was published in a separate step: unlike changes made on the admin page, these take effect
  // without a draft.
  const std::string want = R"([{"Bundle":"All","Maintenance":"True"},{"Bundle":"test.bundle","Maintenance":"False",)"
                           R"("ReviewVer":"1.3.0","AndroidID":"jp.cli","AndroidVer":"1.4.0"}])";
  std::string got;
  // Asks up to 200 times with 20 ms between, about four seconds at most, and stops at the first
  // match. In between, the device may see the state from before the commands or a part of them.
  for (int i = 0; i < 200 && got != want; ++i) {
    got = Post(device, "Mode=Property&Bundle=test.bundle");
    if (got != want) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(got, want);
  // Asks for the newest entry alone. Searching backwards from position 0 makes this a test for the
  // prefix, which marks changes made on the command line instead of by a user of the page.
  const auto audit = s.GetStore().Audit(1);
  ASSERT_EQ(audit.size(), 1u);
  EXPECT_EQ(audit[0].user.rfind("cli:", 0), 0u);
}

TEST_P(Http, MigrationsRunOnceAndRefuseANewerSchema) {
  FreshStore db(GetParam());
  SKIP_WITHOUT_STORE(db);
  {
    // The block closes the first store before the second opens, so what is read afterwards has
    // come from the database and not from a living object.
    auto a = house::OpenStore(db.Address(), 1);
    Change c;
    c.kind = Change::Kind::ServiceMaintenance;
    c.flag = true;
    a->Apply(c, "t");
  }
  auto b = house::OpenStore(db.Address(), 1);  // the second start keeps the data
  EXPECT_TRUE(b->Load().maintenance);
  // The single change made above counts as revision 1. Opening the store again must not raise it.
  EXPECT_EQ(b->Revision(), 1);
  b.reset();
  // A schema from a later program: this one must not touch it.
  const std::string bump = "INSERT INTO schema_migrations (version, applied_at) VALUES (99, 'later')";
  if (GetParam() == "sqlite") {
    sqlite3* file = nullptr;
    // Skips the seven characters of "sqlite:" to get the file name. The raw connection goes past
    // the store's own code to plant the migration row.
    ASSERT_EQ(sqlite3_open(db.Address().substr(7).c_str(), &file), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    // SQLite records the WAL mode in the database file itself, so a new connection sees what the
    // store chose. The text belongs to the statement and has to be compared before the statement
    // is finalized.
    ASSERT_EQ(sqlite3_prepare_v2(file, "PRAGMA journal_mode", -1, &st, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "wal");  // made so on first start
    sqlite3_finalize(st);
    EXPECT_EQ(sqlite3_exec(file, bump.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(file);
  } else {
    // Skips the eleven characters of "postgresql:"; what remains is the connection string libpq
    // expects.
    PGconn* c = PQconnectdb(db.Address().substr(11).c_str());
    PQclear(PQexec(c, bump.c_str()));
    PQfinish(c);
  }
  EXPECT_THROW(house::OpenStore(db.Address(), 1), house::StoreError);
}

TEST(HouseHttp, StaticFilesTypesGzipCachingAndNoTraversal) {
  TempDir dir;
  const std::string root = dir.Path("web");
  std::filesystem::create_directories(root + "/sub");
  // One repeated letter compresses extremely well, which allows the check below that the gzip
  // answer is under a tenth of the size, here 2000 bytes.
  const std::string js(20000, 'x');
  std::ofstream(root + "/index.html") << "<!doctype html><title>game</title>";
  std::ofstream(root + "/game.js") << js;
  // The length is given because the literal starts with a NUL byte, at which the plain constructor
  // would stop. These unnamed streams close at the end of their statements, so the files are
  // complete before the service starts.
  std::ofstream(root + "/game.wasm") << std::string("\0asm", 4) << std::string(5000, '\0');
  std::ofstream(root + "/sub/a.png") << "PNG";
  std::ofstream(root + "/.secret") << "hidden";
  std::ofstream(dir.Path("outside.txt")) << "outside";
  std::filesystem::create_symlink(dir.Path("outside.txt"), root + "/link.txt");
  house::Config cfg = TestConfig("sqlite:" + dir.Path("h.sqlite"), dir.Path());
  cfg.webRoot = root;
  cfg.webMaxAge = 600;
  house::Service s(cfg);
  s.Start();
  httplib::Client c("127.0.0.1", s.HousePort());

  struct Case {
    std::string path, type, cache;
  };
  // The page itself has to be revalidated on each use, so that a browser notices new content,
  // while the other files may be kept for the 600 seconds of webMaxAge.
  for (const Case& k : std::vector<Case>{{"/", "text/html; charset=utf-8", "no-cache"},
                                         {"/game.js", "text/javascript; charset=utf-8", "public, max-age=600"},
                                         {"/game.wasm", "application/wasm", "public, max-age=600"},
                                         {"/sub/a.png", "image/png", "public, max-age=600"}}) {
    auto r = c.Get(k.path.c_str());
    ASSERT_TRUE(r) << k.path;
    EXPECT_EQ(r->status, 200) << k.path;
    EXPECT_EQ(r->get_header_value("Content-Type"), k.type) << k.path;
    EXPECT_EQ(r->get_header_value("Cache-Control"), k.cache) << k.path;
  }
  // Compressed for a client that asks, plain for one that does not, and validated by the ETag.
  c.set_decompress(false);
  // Decompression has been switched off in the client, so the body arrives as it was sent and
  // Gunzip has to restore the original.
  auto gz = c.Get("/game.js", {{"Accept-Encoding", "gzip"}});
  ASSERT_TRUE(gz);
  EXPECT_EQ(gz->get_header_value("Content-Encoding"), "gzip");
  auto plain = c.Get("/game.js", {{"Accept-Encoding", "identity"}});
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->body == js);
  EXPECT_TRUE(house::Gunzip(gz->body) == js);
  EXPECT_LT(gz->body.size(), js.size() / 10);
  EXPECT_FALSE(plain->has_header("Content-Encoding"));
  auto again = c.Get("/game.js", {{"If-None-Match", plain->get_header_value("ETag")}});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 304);
  // HEAD announces the length a plain GET would send, 20000 bytes, but carries no body.
  auto head = c.Head("/game.js");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->get_header_value("Content-Length"), std::to_string(js.size()));
  EXPECT_TRUE(head->body.empty());
  auto png = c.Get("/sub/a.png", {{"Accept-Encoding", "gzip"}});
  ASSERT_TRUE(png);
  EXPECT_FALSE(png->has_header("Content-Encoding"));  // pictures are compressed already

  // Last, a second leading slash before the root's own absolute path and another one.
  for (const std::string& path : std::vector<std::string>{
           "/../outside.txt", "/%2e%2e/outside.txt", "/sub/%2E%2E/%2E%2E/outside.txt", "/.secret", "/link.txt",
           "/sub/..%2f..%2foutside.txt", "/%00index.html", "/sub\\..\\index.html", "/" + root + "/index.html",
           "/" + dir.Path("outside.txt")}) {
    // Sent as typed: the client must not tidy the path.
    httplib::Request req;
    // The request is built by hand to keep the path as written. Decoded, %2e is a dot, %2f a slash
    // and %00 a NUL, so several of these paths turn into climbs or odd names only after decoding.
    // Others try a hidden file, a symbolic link out of the root, backslashes and absolute paths.
    req.method = "GET";
    req.path = path;
    auto r = c.send(req);
    ASSERT_TRUE(r) << path;
    // The same 404 as for a file that does not exist, so the answer does not reveal what is there.
    // Several paths contain the word "outside" themselves, so the body must not repeat the path
    // either.
    EXPECT_EQ(r->status, 404) << path;
    EXPECT_EQ(r->body.find("outside"), std::string::npos) << path;
    EXPECT_EQ(r->body.find("hidden"), std::string::npos) << path;
  }
}

TEST(HouseHttp, StaticFilesSendTheBuildsCompressedCopiesAndKeepHashedNamesForGood) {
  TempDir dir;
  const std::string root = dir.Path("web");
  std::filesystem::create_directories(root + "/fonts");
  const auto write = [](const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  };
  // The build's copies: the server sends them as they are, so any bytes stand for a brotli one.
  const std::string wasm = std::string("\0asm", 4) + std::string(30000, 'w');
  const std::string page = "<!doctype html><title>game</title>" + std::string(3000, 'p');
  const std::string font(8000, 'f');
  // The twelve hex digits in the name mark a file whose content is tied to its name. Such files
  // may be cached for a year, 365 * 86400 = 31536000 seconds, because changed content would come
  // under another name.
  write(root + "/mojimekuri.0123456789ab.wasm", wasm);
  write(root + "/mojimekuri.0123456789ab.wasm.br", "brotli copy of the wasm");
  write(root + "/mojimekuri.0123456789ab.wasm.gz", house::Gzip(wasm));
  write(root + "/index.html", page);
  // The page gets a gzip copy but no brotli one, so a client that accepts br alone must receive it
  // uncompressed.
  write(root + "/index.html.gz", house::Gzip(page));
  write(root + "/sw.js", "self.addEventListener('fetch', () => {});" + std::string(500, ' '));
  write(root + "/manifest.webmanifest", "{\"name\": \"game\"}" + std::string(500, ' '));
  write(root + "/fonts/MTLmr3m.ba9876543210.ttf", font);  // no copies beside it
  write(root + "/game.js", std::string(4000, 'j'));
  write(dir.Path("outside.txt"), "outside");
  // The link must not be followed. A client that prefers br is to get game.js in gzip, compressed
  // by the server since there is no .gz copy beside it either.
  std::filesystem::create_symlink(dir.Path("outside.txt"), root + "/game.js.br");  // a copy that leads out
  house::Config cfg = TestConfig("sqlite:" + dir.Path("h.sqlite"), dir.Path());
  cfg.webRoot = root;
  cfg.webMaxAge = 600;
  house::Service s(cfg);
  s.Start();
  httplib::Client c("127.0.0.1", s.HousePort());
  c.set_decompress(false);

  const std::string forGood = "public, max-age=31536000, immutable";
  struct Case {
    std::string path, accept, encoding, body, cache;
  };
  // The wasm rows try the negotiation: q=0 forbids an encoding, the higher q wins, a star admits
  // everything and then brotli is chosen, and identity or no header gives the plain file. The font
  // has no copies, so gzip is made by the server, but br alone yields the plain bytes. The service
  // worker stays at no-cache although its neighbours may be kept.
  for (const Case& k : std::vector<Case>{
           {"/mojimekuri.0123456789ab.wasm", "gzip, deflate, br", "br", "brotli copy of the wasm", forGood},
           {"/mojimekuri.0123456789ab.wasm", "br;q=0, gzip", "gzip", wasm, forGood},
           {"/mojimekuri.0123456789ab.wasm", "gzip;q=0.5, br;q=0.8", "br", "brotli copy of the wasm", forGood},
           {"/mojimekuri.0123456789ab.wasm", "*", "br", "brotli copy of the wasm", forGood},
           {"/mojimekuri.0123456789ab.wasm", "identity", "", wasm, forGood},
           {"/mojimekuri.0123456789ab.wasm", "", "", wasm, forGood},
           {"/", "gzip, br", "gzip", page, "no-cache"},
           {"/index.html", "br", "", page, "no-cache"},
           {"/sw.js", "gzip", "gzip", "", "no-cache"},
           {"/manifest.webmanifest", "gzip", "gzip", "", "public, max-age=600"},
           {"/fonts/MTLmr3m.ba9876543210.ttf", "gzip, br", "gzip", font, forGood},
           {"/fonts/MTLmr3m.ba9876543210.ttf", "br", "", font, forGood},
           {"/game.js", "br, gzip", "gzip", std::string(4000, 'j'), "public, max-age=600"},
       }) {
    const std::string what = k.path + " with '" + k.accept + "'";
    httplib::Headers h;
    if (!k.accept.empty()) h.emplace("Accept-Encoding", k.accept);
    auto r = c.Get(k.path.c_str(), h);
    ASSERT_TRUE(r) << what;
    EXPECT_EQ(r->status, 200) << what;
    EXPECT_EQ(r->get_header_value("Content-Encoding"), k.encoding) << what;
    // Vary is expected on the uncompressed answers too. Without it a shared cache could hand a
    // stored plain or compressed body to a client that asked for the other.
    EXPECT_EQ(r->get_header_value("Vary"), "Accept-Encoding") << what;
    EXPECT_EQ(r->get_header_value("Cache-Control"), k.cache) << what;
    EXPECT_EQ(r->body.find("outside"), std::string::npos) << what;
    if (!k.body.empty()) {
      EXPECT_TRUE((k.encoding == "gzip" ? house::Gunzip(r->body) : r->body) == k.body) << what;
    }
  }

  // One entity tag per encoding; a 304 only for the tag of what would be sent.
  const auto tag = [&](const std::string& accept) {
    auto r = c.Get("/mojimekuri.0123456789ab.wasm", {{"Accept-Encoding", accept}});
    return r ? r->get_header_value("ETag") : std::string();
  };
  const std::string br = tag("br"), gz = tag("gzip"), plain = tag("identity");
  EXPECT_FALSE(br.empty());
  EXPECT_NE(br, gz);
  EXPECT_NE(gz, plain);
  EXPECT_NE(br, plain);
  struct Validation {
    std::string accept, ifNoneMatch;
    int status;
  };
  // A tag matches inside a list and also with the weak prefix W/. The gzip tag sent with a request
  // for br gets a full 200: the client holds another encoding than the one it would be sent.
  for (const Validation& v : std::vector<Validation>{{"br", br, 304},
                                                     {"br", "\"other\", " + br, 304},
                                                     {"br", "W/" + br, 304},
                                                     {"br", gz, 200},
                                                     {"gzip", gz, 304},
                                                     {"identity", plain, 304},
                                                     {"identity", "\"stale\"", 200}}) {
    auto r = c.Get("/mojimekuri.0123456789ab.wasm", {{"Accept-Encoding", v.accept}, {"If-None-Match", v.ifNoneMatch}});
    ASSERT_TRUE(r) << v.accept << " " << v.ifNoneMatch;
    EXPECT_EQ(r->status, v.status) << v.accept << " " << v.ifNoneMatch;
    // A 304 carries no body but repeats the caching rule, so the stored copy keeps its long
    // lifetime.
    if (v.status == 304) {
      EXPECT_TRUE(r->body.empty());
      EXPECT_EQ(r->get_header_value("Cache-Control"), forGood);
    }
  }
}

TEST(HouseHttp, CorsForTheGameOriginOnly) {
  TempDir dir;
  house::Config cfg = TestConfig("sqlite:" + dir.Path("h.sqlite"), dir.Path());
  cfg.corsOrigins = {"http://127.0.0.1:8000"};
  house::Service s(cfg);
  s.Start();
  httplib::Client c("127.0.0.1", s.HousePort());
  auto ok = c.Post(kData, {{"Origin", "http://127.0.0.1:8000"}}, "Mode=CommonInfo", "application/x-www-form-urlencoded");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->get_header_value("Access-Control-Allow-Origin"), "http://127.0.0.1:8000");
  // A foreign origin still gets an answer, but without the header that would let a browser show it
  // to the page.
  auto other = c.Post(kData, {{"Origin", "http://evil.example"}}, "Mode=CommonInfo", "application/x-www-form-urlencoded");
  ASSERT_TRUE(other);
  EXPECT_FALSE(other->has_header("Access-Control-Allow-Origin"));
  httplib::Request pre;
  // The preflight goes to the country path and asks about GET, yet the allowed methods must
  // include POST as well, which the data path needs.
  pre.method = "OPTIONS";
  pre.path = "/appli/ipcheck_v2.php";
  pre.headers = {{"Origin", "http://127.0.0.1:8000"}, {"Access-Control-Request-Method", "GET"}};
  auto p = c.send(pre);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->status, 204);
  EXPECT_EQ(p->get_header_value("Access-Control-Allow-Origin"), "http://127.0.0.1:8000");
  EXPECT_NE(p->get_header_value("Access-Control-Allow-Methods").find("POST"), std::string::npos);
}

TEST(HouseHttp, RateLimitPerAddress) {
  TempDir dir;
  house::Config cfg = TestConfig("sqlite:" + dir.Path("h.sqlite"), dir.Path());
  // At 0.01 requests per second a used slot takes 100 seconds to return, so none comes back during
  // the test. The burst of 3 lets three requests through and the fourth gets 429.
  cfg.ratePerSecond = 0.01;
  cfg.rateBurst = 3;
  house::Service s(cfg);
  s.Start();
  httplib::Client c("127.0.0.1", s.HousePort());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Post(c, "Mode=CommonInfo"), "[]");
  int status = 0;
  const std::string body = Post(c, "Mode=CommonInfo", &status);
  EXPECT_EQ(status, 429);
  EXPECT_NE(body.find("Error"), std::string::npos);
}

TEST(HouseHttp, HttpsWithTheConfiguredCertificateAndPlainHttpOnLoopbackOnly) {
  TempDir dir;
  const std::string cert = dir.Path("cert.pem"), key = dir.Path("key.pem");
  // Makes a self-signed certificate that is valid for two days. The key is left without a
  // passphrase so that the service can read it unattended, and the paths are quoted for the shell.
  const std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -keyout '" + key +
                          "' -out '" + cert + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << "openssl is needed to make a test certificate";
  house::Config cfg = TestConfig("sqlite:" + dir.Path("h.sqlite"), dir.Path());
  {
    // Works on a copy, so the wide listening address does not leak into the HTTPS part below. No
    // certificate is set at this point, so Start has to refuse.
    house::Config open = cfg;
    open.listen = "0.0.0.0:0";
    house::Service s(open);
    EXPECT_THROW(s.Start(), std::runtime_error);  // plain HTTP to the world needs allow_plain_http
  }
  cfg.tlsCert = cert;
  cfg.tlsKey = key;
  house::Service s(cfg);
  s.Start();
  EXPECT_EQ(s.HouseUrl().rfind("https://", 0), 0u);
  httplib::SSLClient c("127.0.0.1", s.HousePort());
  // No authority has signed the test certificate, so the client must not verify it; what is tested
  // is the encrypted connection and not the trust in it.
  c.enable_server_certificate_verification(false);
  auto r = c.Post(kData, "Mode=Property&Bundle=x", "application/x-www-form-urlencoded");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, R"([{"Bundle":"All","Maintenance":"False"}])");
  httplib::SSLClient a("127.0.0.1", s.AdminPort());
  a.enable_server_certificate_verification(false);
  auto login = a.Get("/login");
  ASSERT_TRUE(login);
  // Over HTTPS the login page's cookie carries Secure, the counterpart of the plain loopback case
  // above, where the attribute has to be missing because browsers would otherwise withhold the
  // cookie.
  EXPECT_NE(login->get_header_value("Set-Cookie").find("; Secure"), std::string::npos);
  // Plain HTTP to the HTTPS port gets nothing readable.
  httplib::Client plainClient("127.0.0.1", s.HousePort());
  // The server may wait for a TLS handshake that never comes, so the wait is limited to two
  // seconds. Both no answer and an answer other than the data are accepted.
  plainClient.set_read_timeout(2);
  auto p = plainClient.Post(kData, "Mode=CommonInfo", "application/x-www-form-urlencoded");
  EXPECT_TRUE(!p || p->body != "[]");
}

TEST(HouseHttp, AccessLogIsOneJsonLinePerRequest) {
  TempDir dir;
  house::Config cfg = TestConfig("sqlite:" + dir.Path("h.sqlite"), dir.Path());
  cfg.accessLog = dir.Path("access.log");
  {
    // The service is destroyed at the end of the block, before the log is read, so that both lines
    // have been written by then.
    house::Service s(cfg);
    s.Start();
    httplib::Client c("127.0.0.1", s.HousePort());
    EXPECT_EQ(Post(c, "Mode=CommonInfo"), "[]");
    ASSERT_TRUE(c.Get("/appli/ipcheck_v2.php?secret=1"));
  }
  std::istringstream lines(ReadFile(dir.Path("access.log")));
  std::vector<nlohmann::json> entries;
  for (std::string line; std::getline(lines, line);) entries.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0]["method"], "POST");
  EXPECT_EQ(entries[0]["path"], kData);
  EXPECT_EQ(entries[0]["status"], 200);
  // Two bytes is the length of the answer "[]", so the field counts the body and not the headers.
  EXPECT_EQ(entries[0]["bytes"], 2);
  EXPECT_EQ(entries[0]["peer"], "127.0.0.1");
  EXPECT_EQ(entries[0]["listener"], "house");
  EXPECT_TRUE(entries[0]["time"].is_string());
  EXPECT_TRUE(entries[0]["micros"].is_number());
  EXPECT_EQ(entries[1]["path"], "/appli/ipcheck_v2.php");  // the query stays out of the log
}

// A store that fails shows in the service's log, never in an answer.
TEST(HouseHttp, StoreFailuresAreNotShown) {
  TempDir dir;
  house::Config cfg = TestConfig("sqlite:" + dir.Path("h.sqlite"), dir.Path());
  // With the cache on, the device's answer could come from memory and hide the broken store.
  // Without it, each request has to read the store.
  cfg.cache = false;
  ASSERT_EQ(AddUser(cfg, "mika", "correct horse battery"), 0);
  house::Service s(cfg);
  s.Start();
  AdminClient admin(s.AdminPort());
  ASSERT_TRUE(admin.Login("mika", "correct horse battery"));
  // The token is fetched while the store is still whole, since the later change request needs it
  // and the page may no longer be readable once the table is gone.
  const std::string csrf = admin.Csrf();
  sqlite3* db = nullptr;
  // A second connection drops the table underneath the running service, which makes its next use
  // of the news fail with an SQLite error.
  ASSERT_EQ(sqlite3_open(dir.Path("h.sqlite").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "DROP TABLE news", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  httplib::Client device("127.0.0.1", s.HousePort());
  int status = 0;
  const std::string body = Post(device, "Mode=Nortification&OS=Android&Bundle=test.bundle", &status);
  EXPECT_EQ(status, 503);
  EXPECT_EQ(body, "Error: service unavailable\n");
  auto r = admin.PostForm("/change/news", {{"csrf", csrf}, {"jp", "て"}, {"en", "t"}});
  ASSERT_TRUE(r);
  EXPECT_GE(r->status, 400);
  // Fragments of what an SQL error, a statement or a C++ exception would contain. Both the
  // device's answer and the admin page are searched for them.
  for (const char* word : {"SQL", "sqlite", "no such table", "news (", "INSERT", "std::"}) {
    EXPECT_EQ(r->body.find(word), std::string::npos) << word;
    EXPECT_EQ(body.find(word), std::string::npos) << word;
  }
}

// Bytes no store takes (not UTF-8, NULs, surrogates) and overlong fields are bad input on every
// path that reaches a store: a 4xx (the devices' refusal says "Error"), one event line each, and
// nothing said of the store.
TEST_P(Http, BadBytesAreRefusedAsBadInputNotAsABrokenStore) {
  FreshStore db(GetParam());
  SKIP_WITHOUT_STORE(db);
  house::Config cfg = TestConfig(db.Address(), db.Dir().Path());
  ASSERT_EQ(AddUser(cfg, "mika", "correct horse battery"), 0);
  // Broken UTF-8 in either field, a NUL in the middle of a name, an encoded surrogate and a name
  // of 300 letters. The long name is refused as a field with 400, unlike a whole body over the
  // limit, which gets 413.
  const std::vector<std::string> device = {
      "Mode=Property&Bundle=%FF%FE",
      "Mode=Nortification&OS=Android&Bundle=%FF%FE",
      "Mode=Nortification&OS=%FF&Bundle=test.bundle",
      "Mode=Property&Bundle=test%00bundle",
      "Mode=Property&Bundle=%ED%A0%80",
      "Mode=Property&Bundle=" + std::string(300, 'a'),
  };
  const int refusals = static_cast<int>(device.size()) + 3;  // and the login and two changes
  for (const bool cached : {true, false}) {
    SCOPED_TRACE(cached ? "from the cache" : "from the store");
    cfg.cache = cached;
    // Each pass writes its own log, so the refusals of the first are not counted in the second.
    cfg.accessLog = db.Dir().Path(cached ? "cached.log" : "store.log");
    testing::internal::CaptureStderr();
    {
      house::Service s(cfg);
      s.Start();
      httplib::Client c("127.0.0.1", s.HousePort());
      for (const std::string& body : device) {
        SCOPED_TRACE(body.substr(0, 60));
        int status = 0;
        const std::string answer = Post(c, body, &status);
        EXPECT_EQ(status, 400);
        EXPECT_NE(answer.find("Error"), std::string::npos) << answer;
      }
      AdminClient admin(s.AdminPort());
      int status = 0;
      // Bytes that are not text get 400, not the 401 of a failed login: the name is refused as
      // input and not looked up as an unknown user.
      EXPECT_FALSE(admin.Login("\xff\xfe", "correct horse battery", &status));
      EXPECT_EQ(status, 400);
      ASSERT_TRUE(admin.Login("mika", "correct horse battery"));
      const std::string csrf = admin.Csrf();
      for (const char* bad : {"\xed\xa0\x80", "\xff"}) {
        auto r = admin.PostForm("/change/news", {{"csrf", csrf}, {"jp", bad}, {"en", "bad bytes"}});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 400);
      }
      EXPECT_EQ(s.GetStore().Load().news.size(), 0u);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("unavailable"), std::string::npos) << err;
    std::istringstream lines(ReadFile(cfg.accessLog));
    int events = 0;
    for (std::string line; std::getline(lines, line);) {
      // Parsing without exceptions gives a discarded value for a broken line, so the failure can
      // print the line itself.
      const auto j = nlohmann::json::parse(line, nullptr, false);
      ASSERT_FALSE(j.is_discarded()) << line;
      if (j.contains("event") && j["event"].get<std::string>().find("refused") != std::string::npos) ++events;
    }
    // Six device requests, one login and two changes make nine refusal events per pass. More would
    // mean that a refusal was logged twice, fewer that one went unrecorded.
    EXPECT_EQ(events, refusals);
  }
}

// --- login limits ------------------------------------------------------------------------------

// One address may fail three times a minute here. A browser that has logged in as the user
// before, and has not failed since, still gets in from that address; any other browser waits.
TEST(HouseLogin, AKnownBrowserGetsInPastItsAddressLimit) {
  TempDir dir;
  house::Config cfg = TestConfig("sqlite:" + dir.Path("h.sqlite"), dir.Path());
  cfg.loginPerMinute = 3;
  ASSERT_EQ(AddUser(cfg, "mika", "correct horse battery"), 0);
  house::Service s(cfg);
  s.Start();
  // This browser logs in before any failure happens. Its client object keeps its cookies through
  // the logout, and that is how the server can recognise it later.
  AdminClient mine(s.AdminPort());
  ASSERT_TRUE(mine.Login("mika", "correct horse battery"));
  auto r = mine.PostForm("/logout", {{"csrf", mine.Csrf()}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 303);

  AdminClient other(s.AdminPort());  // the same address: 127.0.0.1
  int status = 0;
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(other.Login("mika", "a guess " + std::to_string(i), &status));
    EXPECT_EQ(status, 401);
  }
  // The right password gets 429 as well once the three failures are used up, so a guesser cannot
  // learn from the answer that he has found it.
  EXPECT_FALSE(other.Login("mika", "correct horse battery", &status));
  EXPECT_EQ(status, 429);
  EXPECT_FALSE(other.retryAfter.empty());
  // A third client without any failure of its own is held back too, because the limit counts the
  // address and not the browser.
  AdminClient fresh(s.AdminPort());
  EXPECT_FALSE(fresh.Login("mika", "correct horse battery", &status));
  EXPECT_EQ(status, 429);

  ASSERT_TRUE(mine.Login("mika", "correct horse battery", &status)) << status;
  mine.PostForm("/logout", {{"csrf", mine.Csrf()}});
  // A failure marks it: from then on it is one browser among the others.
  EXPECT_FALSE(mine.Login("mika", "a typo", &status));
  EXPECT_EQ(status, 401);
  EXPECT_FALSE(mine.Login("mika", "correct horse battery", &status));
  EXPECT_EQ(status, 429);
}

// Wrong passwords for one user from ever new addresses (behind a trusted proxy): after five,
// each failure makes the user name wait longer; the wait holds for every browser that has not
// logged in as that user before, whatever its address, and holds for unknown names alike.
TEST(HouseLogin, FailuresSpreadOverAddressesMakeTheUserWaitLongerEachTime) {
  TempDir dir;
  house::Config cfg = TestConfig("sqlite:" + dir.Path("h.sqlite"), dir.Path());
  // Lets the service believe the X-Forwarded-For header of the local client. Each attempt can then
  // come from an address of its own, which keeps the limit per address out of the way.
  cfg.trustedProxies = {"127.0.0.1/32"};
  ASSERT_EQ(AddUser(cfg, "mika", "correct horse battery"), 0);
  house::Service s(cfg);
  s.Start();
  AdminClient mine(s.AdminPort());
  ASSERT_TRUE(mine.Login("mika", "correct horse battery"));
  int address = 0;
  // Each attempt uses a new client without cookies and the next address, so nothing but the user
  // name connects them. The status is returned, and the Retry-After text if it is wanted.
  auto attempt = [&](const std::string& user, const std::string& password, std::string* retry = nullptr) {
    AdminClient c(s.AdminPort());
    c.extra = {{"X-Forwarded-For", "203.0.113." + std::to_string(++address)}};
    int status = 0;
    c.Login(user, password, &status);
    if (retry) *retry = c.retryAfter;
    return status;
  };
  for (const std::string user : {"mika", "nobody"}) {
    SCOPED_TRACE(user);
    // Six guesses are checked, and the sixth failure, the first past the five free ones, starts a
    // wait of one second. Guess 6 is therefore turned away with Retry-After 1, and so is the right
    // password.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(attempt(user, "guess " + std::to_string(i)), 401) << i;
    std::string retry;
    EXPECT_EQ(attempt(user, "guess 6", &retry), 429);
    EXPECT_EQ(retry, "1");
    if (user == "mika") {
      EXPECT_EQ(attempt(user, "correct horse battery"), 429);
    }
    // Outlasts the one-second wait by a small margin. The next guess is checked again, and its
    // failure raises the wait to two seconds. Attempts refused in the meantime do not lengthen it:
    // the user with one more of them sees the same figures.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_EQ(attempt(user, "guess 7"), 401);
    EXPECT_EQ(attempt(user, "guess 8", &retry), 429);
    EXPECT_EQ(retry, "2");
  }
  // The user name is still waiting after the guesses, yet the browser that logged in at the start
  // gets through.
  int status = 0;
  EXPECT_TRUE(mine.Login("mika", "correct horse battery", &status)) << status;
}

// One check at a time and one waiting: of many logins at once, those with no room get a 503
// with Retry-After at once instead of waiting on a thread, and the rest are checked.
TEST(HouseLogin, LoginsPastTheCheckQueueAreToldToComeBack) {
  TempDir dir;
  house::Config cfg = TestConfig("sqlite:" + dir.Path("h.sqlite"), dir.Path());
  cfg.trustedProxies = {"127.0.0.1/32"};
  std::string error;
  // Room for one password check in progress and one waiting, so sixteen logins at once are bound
  // to find the queue full if they overlap.
  ASSERT_TRUE(house::ApplySetting(cfg, "login_hash_threads", "1", error)) << error;
  ASSERT_TRUE(house::ApplySetting(cfg, "login_queue", "1", error)) << error;
  house::Service s(cfg);
  s.Start();
  std::mutex mutex;
  std::map<int, int> statuses;
  std::set<std::string> retryAfter;
  // Whether the logins overlap depends on the scheduling of the threads, so the round is repeated
  // up to five times until a 503 has been seen.
  for (int round = 0; round < 5 && !statuses.count(503); ++round) {
    std::vector<std::thread> clients;
    for (int i = 0; i < 16; ++i) {
      clients.emplace_back([&, i, round] {
        AdminClient c(s.AdminPort());
        c.extra = {{"X-Forwarded-For", "198.51.100." + std::to_string(round * 16 + i + 1)}};
        int status = 0;
        c.Login("user" + std::to_string(round * 16 + i), "wrong password", &status);
        // Guards the shared map and set. The lock is taken after the login has returned, for
        // otherwise the logins would run one after another and never fill the queue.
        std::lock_guard lock(mutex);
        ++statuses[status];
        if (status == 503) retryAfter.insert(c.retryAfter);
      });
    }
    for (auto& t : clients) t.join();
  }
  EXPECT_GT(statuses[503], 0);
  EXPECT_GT(statuses[401], 0);
  // The lambda adds up all counts, so equality means that no status other than 401 and 503
  // occurred, a failed connection included.
  EXPECT_EQ(statuses[401] + statuses[503], [&] {
    int n = 0;
    for (const auto& [k, v] : statuses) n += v;
    return n;
  }());
  EXPECT_EQ(retryAfter, std::set<std::string>{"5"});
}

// --- the access log, the store's files ---------------------------------------------------------

TEST(HouseHttp, AccessLogNamesTheClientBehindATrustedProxy) {
  TempDir dir;
  house::Config cfg = TestConfig("sqlite:" + dir.Path("h.sqlite"), dir.Path());
  cfg.accessLog = dir.Path("access.log");
  cfg.trustedProxies = {"127.0.0.1/32"};
  {
    house::Service s(cfg);
    s.Start();
    httplib::Client c("127.0.0.1", s.HousePort());
    auto r = c.Post(kData, {{"X-Forwarded-For", "198.51.100.7"}}, "Mode=CommonInfo", "application/x-www-form-urlencoded");
    ASSERT_TRUE(r);
    r = c.Post(kData, "Mode=CommonInfo", "application/x-www-form-urlencoded");
    ASSERT_TRUE(r);
  }
  std::istringstream lines(ReadFile(dir.Path("access.log")));
  std::vector<nlohmann::json> entries;
  for (std::string line; std::getline(lines, line);) entries.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(entries.size(), 2u);
  // The first request is logged under the forwarded address, the second, which has no such header,
  // under the address of the connection itself.
  EXPECT_EQ(entries[0]["peer"], "198.51.100.7");
  EXPECT_EQ(entries[1]["peer"], "127.0.0.1");
}

// Gives the permission bits as three octal digits, such as "600", so that a failed comparison
// reads like the output of common tools. The mask removes the file type and the special bits, and
// a file that cannot be examined gives "missing".
std::string ModeOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return "missing";
  char buf[8];
  std::snprintf(buf, sizeof buf, "%03o", static_cast<unsigned>(st.st_mode & 0777));
  return buf;
}

TEST(HouseStore, ANewStoreIsPrivateWhateverTheUmaskAndAWideOneIsReported) {
  TempDir dir;
  const std::string file = dir.Path("new/house.sqlite");
  // With an empty umask nothing is taken away from the modes asked for, so 700 and 600 can only be
  // the store's own doing. The mask belongs to the whole process and is restored after the block
  // for the tests that follow.
  const mode_t before = umask(0);
  {
    auto store = house::OpenStore("sqlite:" + file, 2);
    Change c;
    c.kind = Change::Kind::ServiceMaintenance;
    c.flag = true;
    store->Apply(c, "t");  // the -wal and -shm files exist while it is open
    EXPECT_EQ(ModeOf(dir.Path("new")), "700");
    for (const char* suffix : {"", "-wal", "-shm"}) EXPECT_EQ(ModeOf(file + suffix), "600") << suffix;
  }
  umask(before);

  std::filesystem::create_directories(dir.Path("old"));
  // The modes are set with chmod because those given at creation would be narrowed by the umask in
  // force. SQLite accepts the empty file as a new database.
  chmod(dir.Path("old").c_str(), 0755);
  const std::string wide = dir.Path("old/house.sqlite");
  std::ofstream(wide).close();
  chmod(wide.c_str(), 0644);
  testing::internal::CaptureStderr();
  house::OpenStore("sqlite:" + wide, 1);
  const std::string err = testing::internal::GetCapturedStderr();
  // Directory and file are both too open, yet one line is expected for the two, naming the path
  // and both modes.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find(wide), std::string::npos) << err;
  EXPECT_NE(err.find("755"), std::string::npos) << err;
  EXPECT_NE(err.find("644"), std::string::npos) << err;
  EXPECT_EQ(ModeOf(wide), "644");  // the operator's to change
  // A private one says nothing.
  testing::internal::CaptureStderr();
  house::OpenStore("sqlite:" + file, 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Runs every Http test once per store. The string is what GetParam returns and what FreshStore is
// made from, and StoreName supplies the readable part of the test's name.
INSTANTIATE_TEST_SUITE_P(Stores, Http, testing::Values("sqlite", "postgresql"), StoreName());

}  // namespace
}  // namespace servertest
