// The start-up chain of the house client against a real server on 127.0.0.1: country lookup,
// common information, app property with the version check, notification, and the decision.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "engine/io/Device.hpp"
#include "protocol/Version.hpp"
#include "game/play/DataMng.hpp"
#include "tests/house/HouseRun.hpp"

namespace housetest {
namespace {

using game::Tesmir;

std::string Property(const std::string& version, const std::string& appMaintenance = "False",
                     const std::string& allMaintenance = "False", bool allFirst = true) {
  const std::string all = R"({"Bundle":"All","Maintenance":")" + allMaintenance + R"("})";
  const std::string app = R"({"Bundle":"test.bundle","Maintenance":")" + appMaintenance +
                          R"(","ReviewVer":"0.0.0","AndroidID":"jp.mojimekuri.app","AndroidVer":")" + version + R"("})";
  return "[" + (allFirst ? all + "," + app : app + "," + all) + "]";
}

Options At(const Server& s) {
  Options o;
  o.baseUrl = s.BaseUrl();
  return o;
}

TEST(HouseChain, NoNetworkReachesTheStartButtonWithTheOverlayOff) {
  for (const int offset : {9, 0}) {
    SCOPED_TRACE("UTC offset " + std::to_string(offset));
    RefusingPort nobody;
    Options o;
    o.baseUrl = nobody.BaseUrl();
    o.utcOffsetHours = offset;
    HouseRun run(o);
    ASSERT_TRUE(run.Until([&] { return run.StartShown(); }));
    EXPECT_TRUE(run.Tesmir().NonNetworkFlag);
    EXPECT_FALSE(run.OverlayOn());
    EXPECT_FALSE(run.BlockerOn());
    EXPECT_FALSE(run.Active(run.Tesmir().AlertObj));
    EXPECT_TRUE(run.Log().Contains("ConsentMng Init"));
    // The time-zone rule decides: +9 is Japan, UTC is not (the area keeps its value).
    EXPECT_EQ(run.Session().data.Area, offset == 9 ? "JP" : "");
    EXPECT_TRUE(run.Log().Contains(offset == 9 ? "LanguageSetting: JP" : "LanguageSetting: "));
    // Every request failed and was logged with its address.
    EXPECT_GE(run.LogCount("127.0.0.1"), 4);
  }
}

TEST(HouseChain, CountryAnswers) {
  struct Case {
    std::string body;
    int status;
    int offset;
    std::string area;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"JP", 200, 0, "JP", "country_code: JP"},
      {"US", 200, 9, "US", "country_code: US"},
      {"JP\n", 200, 0, "", "LanguageSetting: "},  // three characters: no answer
      {"JP\n", 200, 9, "JP", "LanguageSetting: JP"},
      {"JPN", 200, 0, "", "LanguageSetting: "},
      {"<html>", 200, 9, "JP", "LanguageSetting: JP"},
      {"FR", 500, 0, "FR", "country_code: FR"},  // the body counts whatever the outcome
      {"", 404, 0, "", "LanguageSetting: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("body '" + c.body + "' status " + std::to_string(c.status));
    Server server;
    server.Set("country", c.status, c.body);
    Options o = At(server);
    o.utcOffsetHours = c.offset;
    HouseRun run(o);
    ASSERT_TRUE(run.RunChain());
    EXPECT_EQ(run.Session().data.Area, c.area);
    EXPECT_TRUE(run.Log().Contains(c.line));
    EXPECT_FALSE(run.Tesmir().NonNetworkFlag);  // the country lookup never raises it
  }
}

// The rule compares clock hours, so Japan's offset shows as 9 or, across midnight UTC, as -15.
TEST(HouseChain, TheTimeZoneRuleReadsTheClockHours) {
  struct Case {
    int localHour, utcHour;
    std::string area;
  };
  const std::vector<Case> cases = {
      {8, 23, "JP"},  // UTC+9 before 09:00 local
      {10, 1, "JP"},
      {0, 15, "JP"},
      {9, 23, ""},  // UTC+10
      {8, 0, ""},   // UTC+8
      {12, 12, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("local " + std::to_string(c.localHour) + ", UTC " + std::to_string(c.utcHour));
    Server server;
    server.Set("country", 404, "");
    HouseRun run(At(server));
    // The country request is on its way; its answer is read against this device's clocks.
    eng::Device* real = run.App().Ctx().device;
    ASSERT_NE(real, nullptr);
    eng::FakeDevice fake;
    fake.appVersion = real->AppVersion();
    fake.packageId = real->PackageId();
    fake.dataFolder = real->DataFolder();
    fake.cacheFolder = real->CacheFolder();
    fake.localClock.hour = c.localHour;
    fake.utcClock.hour = c.utcHour;
    run.App().Ctx().device = &fake;
    const bool done = run.RunChain();
    run.App().Ctx().device = real;
    ASSERT_TRUE(done);
    EXPECT_EQ(run.Session().data.Area, c.area);
    EXPECT_TRUE(run.Log().Contains("LanguageSetting: " + c.area));
  }
}

TEST(HouseChain, RequestsGoInOrderWithTheirFields) {
  Server server;
  HouseRun run(At(server));
  ASSERT_TRUE(run.RunChain());
  const auto reqs = server.Requests();
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_EQ(reqs[0].method, "GET");
  // Wire spellings: installed services answer exactly these paths.
  EXPECT_EQ(reqs[0].path, "/appli/ipcheck_v2.php");
  EXPECT_EQ(reqs[1].Field("Mode"), "CommonInfo");
  EXPECT_EQ(reqs[2].Field("Mode"), "Property");
  EXPECT_EQ(reqs[2].Field("Bundle"), "test.bundle");
  EXPECT_EQ(reqs[3].Field("Mode"), "Nortification");
  EXPECT_EQ(reqs[3].Field("OS"), "Android");
  EXPECT_EQ(reqs[3].Field("Bundle"), "test.bundle");
  for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(reqs[i].path, "/appli/AppProperty/mysql_GetData.php");
  EXPECT_TRUE(run.Until([&] { return run.StartShown(); }));
  EXPECT_TRUE(run.Log().Contains("Notification is null"));
  EXPECT_EQ(run.Session().tesmir.AppID, "jp.mojimekuri.app");
  EXPECT_EQ(run.Session().tesmir.Version, "1.0.0");
}

TEST(HouseChain, MaintenanceRecordsInBothOrders) {
  struct Case {
    bool allFirst;
    std::string app, all;
    bool expected;
  };
  const std::vector<Case> cases = {
      {false, "True", "False", false},  // the service-wide record lowers it again
      {true, "False", "True", true},    // the app's record cannot lower it
      {true, "true", "FALSE", true},    // any letter case
      {false, "False", "tRuE", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("app " + c.app + " all " + c.all + (c.allFirst ? " all first" : " app first"));
    Server server;
    server.Set("Property", 200, Property("1.0.0", c.app, c.all, c.allFirst));
    HouseRun run(At(server));
    ASSERT_TRUE(run.RunChain());
    EXPECT_EQ(run.Session().tesmir.MaintenanceFlag, c.expected);
    EXPECT_EQ(run.Active(run.Tesmir().AlertMaintenance), c.expected);
    EXPECT_EQ(run.StartShown(), !c.expected);
  }
}

TEST(HouseChain, VersionCheck) {
  struct Case {
    std::string own, published;
    bool update;
  };
  const std::vector<Case> cases = {
      {"1.2.3", "1.2.10", true},  // parts are integers
      {"1.10", "1.9", false},
      {"1.0", "1.0.1", false},  // parts beyond the app's own are not looked at
      {"1.0.0", "1.0.0", false},
      {"1.0.0", "2", true},
      {"1.0.1", "1.0", false},
      {"1.0.0", "01.0.0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.own + " against " + c.published);
    EXPECT_EQ(protocol::PublishedIsNewer(c.own, c.published), c.update);
  }
  // Through the server, with the app's own version 1.0.0.
  for (const Case& c : std::vector<Case>{{"1.0.0", "1.0.10", true}, {"1.0.0", "1.0.0", false}, {"1.0.0", "0.9.9", false}}) {
    SCOPED_TRACE("published " + c.published);
    Server server;
    server.Set("Property", 200, Property(c.published));
    HouseRun run(At(server));
    ASSERT_TRUE(run.RunChain());
    EXPECT_EQ(run.Session().tesmir.Version, c.published);
    EXPECT_EQ(run.Tesmir().UpdateFlag, c.update);
    EXPECT_EQ(run.Active(run.Tesmir().AlertUpdate), c.update);
    EXPECT_EQ(run.StartShown(), !c.update);
  }
}

TEST(HouseChain, EmptyNewsListShowsTheNoticeWithItsControls) {
  Server server;
  server.Set("Nortification", 200, "[]");
  HouseRun run(At(server));
  const std::string designText = run.Tesmir().NewsDiscript->text;
  ASSERT_TRUE(run.Until([&] { return run.ChainDone(); }));
  EXPECT_TRUE(run.Tesmir().NewsFlag);
  EXPECT_TRUE(run.Active(run.Tesmir().AlertNews));
  EXPECT_TRUE(run.OverlayOn());
  EXPECT_EQ(run.Tesmir().NewsDiscript->text, designText);
  // The description does not grow, yet Close appears half a second after the notice opened.
  run.Seconds(0.4);
  EXPECT_FALSE(run.Active(run.Tesmir().NewsCloseObj));
  run.Seconds(0.1 + 1.0 / 60);
  EXPECT_TRUE(run.Active(run.Tesmir().NewsCloseObj));
  EXPECT_FALSE(run.Active(run.Tesmir().NewsCheckObj));
  EXPECT_FALSE(run.StartShown());
}

TEST(HouseChain, TwoNewsRecordsWithOneLink) {
  Server server;
  server.Set("Nortification", 200,
             R"([{"DiscriptJP":"さいしょ","DiscriptEN":"first","LinkURL":"https://mitokaro.example/news/1"},)"
             R"({"DiscriptJP":"あたらしい おしらせ","DiscriptEN":"second","LinkURL":null}])");
  HouseRun run(At(server));
  ASSERT_TRUE(run.Until([&] { return run.Active(run.Tesmir().NewsCloseObj); }));
  EXPECT_EQ(run.Tesmir().NewsDiscript->text, "あたらしい おしらせ");
  EXPECT_TRUE(run.Tesmir().NewsLinkFlag);
  EXPECT_EQ(run.Tesmir().LinkURL, "https://mitokaro.example/news/1");
  EXPECT_TRUE(run.Active(run.Tesmir().NewsCheckObj));
}

TEST(HouseChain, EnglishDeviceReadsTheEnglishNews) {
  Server server;
  server.Set("Nortification", 200, R"([{"DiscriptJP":"おしらせ","DiscriptEN":"News for you"}])");
  Options o = At(server);
  o.lang = "en";
  HouseRun run(o);
  ASSERT_TRUE(run.Until([&] { return run.Active(run.Tesmir().NewsCloseObj); }));
  EXPECT_EQ(run.Tesmir().NewsDiscript->text, "News for you");
  EXPECT_FALSE(run.Tesmir().NewsLinkFlag);
  EXPECT_FALSE(run.Active(run.Tesmir().NewsCheckObj));
}

TEST(HouseChain, AFailedRequestAndAnUpdateShowTheNoNetworkNotice) {
  Server server;
  server.Set("CommonInfo", 500, "down");
  server.Set("Property", 200, Property("9.0.0"));
  HouseRun run(At(server));
  ASSERT_TRUE(run.RunChain());
  EXPECT_TRUE(run.Tesmir().NonNetworkFlag);
  EXPECT_TRUE(run.Tesmir().UpdateFlag);
  EXPECT_TRUE(run.Active(run.Tesmir().AlertNetwork));
  EXPECT_FALSE(run.Active(run.Tesmir().AlertUpdate));
  EXPECT_TRUE(run.Log().Contains("500"));
}

TEST(HouseChain, ListsNeverHoldAnEntryTwiceAlsoAfterRetry) {
  const std::vector<std::string> models = game::TesmirState{}.iPadModelList;
  const auto sizes = game::TesmirState{}.iPhoneList;
  Server server;
  server.Set("CommonInfo", 200,
             R"([{"Kind":"iPadModel","Data":"iPad8"},{"Kind":"iPhoneSize","Data":"1125,2436"},)"
             R"({"Kind":"iPadModel","Data":"iPad99"},{"Kind":"iPadModel","Data":"iPad99"},)"
             R"({"Kind":"iPhoneSize","Data":"1179,2556"},{"Kind":"iPhoneSize","Data":"1179, 2556"},)"
             R"({"Kind":"Other","Data":42}])");
  // A failed notification with a published update: the no-network notice and its "Retry".
  server.Set("Property", 200, Property("9.0.0"));
  server.Set("Nortification", 500, "down");
  HouseRun run(At(server));
  ASSERT_TRUE(run.RunChain());
  std::vector<std::string> expectModels = models;
  expectModels.push_back("iPad99");
  auto expectSizes = sizes;
  expectSizes.emplace_back(1179.0f, 2556.0f);
  EXPECT_EQ(run.Session().tesmir.iPadModelList, expectModels);
  EXPECT_EQ(run.Session().tesmir.iPhoneList, expectSizes);
  EXPECT_EQ(run.LogCount("iPad99"), 1);

  ASSERT_TRUE(run.Active(run.Tesmir().AlertNetwork));
  ASSERT_TRUE(run.Tap(*run.Find("NetworkButton")));
  EXPECT_TRUE(run.Until([&] { return server.Requests().size() >= 5; }));
  ASSERT_TRUE(run.RunChain());
  EXPECT_EQ(server.Requests().size(), 8u);
  EXPECT_EQ(run.Session().tesmir.iPadModelList, expectModels);
  EXPECT_EQ(run.Session().tesmir.iPhoneList, expectSizes);
  // The notice stayed up through the retry, which ended on it again.
  EXPECT_TRUE(run.Active(run.Tesmir().AlertNetwork));
  EXPECT_TRUE(run.OverlayOn());
}

// What one app's house client learned is not where the next app's starts: each app has its own
// session.
TEST(HouseChain, TheNextAppStartsWithoutWhatTheLastOneLearned) {
  Server server;
  server.Set("CommonInfo", 200,
             R"([{"Kind":"iPadModel","Data":"iPad99"},{"Kind":"iPhoneSize","Data":"1179,2556"}])");
  server.Set("Property", 200, Property("1.0.0", "True"));
  {
    HouseRun first(At(server));
    ASSERT_TRUE(first.RunChain());
    const game::TesmirState& learned = first.Session().tesmir;
    ASSERT_TRUE(learned.MaintenanceFlag);
    ASSERT_EQ(learned.iPadModelList.back(), "iPad99");
    ASSERT_EQ(learned.iPhoneList.back(), (std::pair<float, float>{1179, 2556}));
    ASSERT_TRUE(first.Active(first.Tesmir().AlertMaintenance));
  }
  server.Set("CommonInfo", 200, "[]");
  server.Set("Property", 200, Property("1.0.0"));
  HouseRun next(At(server));
  ASSERT_TRUE(next.RunChain());
  const game::TesmirState& fresh = next.Session().tesmir;
  EXPECT_FALSE(fresh.MaintenanceFlag);
  EXPECT_EQ(fresh.iPadModelList, game::TesmirState{}.iPadModelList);
  EXPECT_EQ(fresh.iPhoneList, game::TesmirState{}.iPhoneList);
  EXPECT_FALSE(next.Active(next.Tesmir().AlertMaintenance));
  EXPECT_TRUE(next.StartShown());
}

TEST(HouseChain, RetryRunsTheChainAgainAndGoesOnWhenAllIsWell) {
  Server server;
  server.Set("Property", 200, Property("1.0.0"));
  server.Set("Nortification", 500, "down");
  server.Set("CommonInfo", 500, "down");
  // Nothing else is due: with the offline permission a failure alone does not stop start-up.
  HouseRun run(At(server));
  ASSERT_TRUE(run.Until([&] { return run.StartShown(); }));
  EXPECT_TRUE(run.Tesmir().NonNetworkFlag);
  // A retry clears the flag and, with the service back, ends without a failure.
  server.Set("CommonInfo", 200, "[]");
  server.Set("Nortification", 200, "null");
  run.Tesmir().ButtonControl("Retry");
  EXPECT_FALSE(run.Tesmir().NonNetworkFlag);
  EXPECT_TRUE(run.Tesmir().ChainRunning());
  run.Tesmir().ButtonControl("Retry");  // a second tap while the requests run does not overlap them
  ASSERT_TRUE(run.RunChain());
  EXPECT_EQ(server.Requests().size(), 8u);
  EXPECT_FALSE(run.Tesmir().NonNetworkFlag);
  EXPECT_EQ(run.LogCount("ConsentMng Init"), 2);
}

TEST(HouseChain, AServerThatNeverAnswersFailsAfterTheTimeOut) {
  Server server;
  server.Hang("CommonInfo");
  Options o = At(server);
  o.timeout = 1;
  HouseRun run(o);
  const auto began = std::chrono::steady_clock::now();
  ASSERT_TRUE(run.Until([&] { return run.StartShown(); }, 30));
  const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  EXPECT_GE(waited, 0.9);
  EXPECT_TRUE(run.Tesmir().NonNetworkFlag);
  EXPECT_TRUE(run.Log().Contains("imeout") || run.Log().Contains("timed out"));
  EXPECT_EQ(server.Requests().size(), 4u);  // the chain went on after the time-out
}

// Bodies that are no JSON list at all, or refusals: the whole answer fails. (A list with an
// unexpected field fails only what depends on that field: see UnexpectedFieldsFailOnlyTheirPart.)
TEST(HouseChain, UnreadableAnswersTakeTheFailurePath) {
  struct Case {
    std::string what;
    std::string body;
  };
  const std::string html = "<!DOCTYPE html><html><body>502 Bad Gateway</body></html>";
  const std::vector<Case> cases = {
      {"CommonInfo", html},
      {"CommonInfo", "[{\"Kind\":\"iPadModel\",\"Data\":"},
      {"CommonInfo", R"({"Kind":"iPadModel","Data":"iPad8"})"},  // not a list
      {"CommonInfo", ""},
      {"CommonInfo", "Error: no database"},
      {"Property", html},
      {"Property", "[{"},
      {"Property", R"("1.0.0")"},
      {"Nortification", html},
      {"Nortification", "[{\"DiscriptJP\":"},
      {"Nortification", R"({"DiscriptJP":"a","DiscriptEN":"b"})"},
      {"Nortification", "Error"},
      {"Nortification", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what + ": " + c.body);
    Server server;
    server.Set(c.what, 200, c.body);
    HouseRun run(At(server));
    const std::string designNews = run.Tesmir().NewsDiscript->text;
    ASSERT_TRUE(run.Until([&] { return run.StartShown(); }));
    EXPECT_TRUE(run.Tesmir().NonNetworkFlag);
    EXPECT_TRUE(run.Log().Contains("Failed: " + c.body));
    EXPECT_FALSE(run.Tesmir().UpdateFlag);
    EXPECT_FALSE(run.Tesmir().NewsFlag);
    EXPECT_FALSE(run.Session().tesmir.MaintenanceFlag);
    EXPECT_EQ(run.Session().tesmir.Version, "1.0.0");
    EXPECT_EQ(run.Tesmir().NewsDiscript->text, designNews);
    EXPECT_EQ(server.Requests().size(), 4u);
  }
}

// A list whose records carry an unexpected field is not refused: the field fails only what
// depends on it, the rest of the answer is used, and no no-network notice stands in the way of
// the one that is due.
TEST(HouseChain, UnexpectedFieldsFailOnlyTheirPart) {
  const std::string news = R"([{"DiscriptJP":"おしらせ","DiscriptEN":"News"}])";
  const std::string app = R"("Bundle":"test.bundle","AndroidID":"x")";
  struct Case {
    std::string what, body;
    std::string notice;  // "start", "news", "update" or "maintenance"
    std::function<void(HouseRun&)> check;
    bool newsDue = false;
  };
  const std::vector<Case> cases = {
      {"CommonInfo", R"([{"Kind":"iPadModel","Data":7}])", "news",
       [](HouseRun& run) { EXPECT_EQ(run.Session().tesmir.iPadModelList.back(), "7"); }, true},
      {"CommonInfo", R"([{"Data":"iPad77"},{"Kind":"iPadModel","Data":"iPad55"}])", "news",
       [](HouseRun& run) {
         const std::vector<std::string>& models = run.Session().tesmir.iPadModelList;
         EXPECT_EQ(models.back(), "iPad55");
         EXPECT_EQ(std::count(models.begin(), models.end(), "iPad77"), 0);
       },
       true},
      {"CommonInfo",
       R"([{"Kind":5,"Data":"iPad66"},42,{"Kind":"iPhoneSize","Data":"1080"},)"
       R"({"Kind":"iPhoneSize","Data":"wide,tall"},{"Kind":"iPhoneSize","Data":"1179,2556"}])",
       "start",
       [](HouseRun& run) {
         EXPECT_EQ(run.Session().tesmir.iPhoneList.size(), 8u);
         EXPECT_EQ(run.Session().tesmir.iPhoneList.back(), (std::pair<float, float>{1179, 2556}));
         EXPECT_EQ(run.Session().tesmir.iPadModelList.size(), 3u);
       }},
      {"Property", "[{" + app + R"(,"Maintenance":"False","AndroidVer":"9.0.0"}])", "update",
       [](HouseRun& run) {
         EXPECT_EQ(run.Session().tesmir.Version, "9.0.0");
         EXPECT_EQ(run.Session().tesmir.ReviewVer, "0.0.0");
       }},
      {"Property", R"([{"Bundle":"All","Maintenance":true}])", "maintenance", nullptr},
      {"Property", "[{" + app + R"(,"Maintenance":true,"ReviewVer":"0","AndroidVer":"1.0.0"}])", "maintenance",
       nullptr},
      {"Property", R"([{"Bundle":"All","Maintenance":"maybe"},{)" + app + R"(,"AndroidVer":"1.0.0"}])", "start",
       [](HouseRun& run) { EXPECT_EQ(run.Session().tesmir.AppID, "x"); }},
      {"Property", "[{" + app + R"(,"Maintenance":"False","ReviewVer":"0"}])", "start",
       [](HouseRun& run) {
         EXPECT_EQ(run.Session().tesmir.AppID, "x");
         EXPECT_EQ(run.Session().tesmir.Version, "1.0.0");
       }},
      {"Property", "[{" + app + R"(,"Maintenance":"False","AndroidVer":"1.x"}])", "start",
       [](HouseRun& run) { EXPECT_EQ(run.Session().tesmir.Version, "1.0.0"); }},
      {"Property", "[{" + app + R"(,"Maintenance":"False","AndroidVer":9}])", "start",
       [](HouseRun& run) { EXPECT_EQ(run.Session().tesmir.Version, "1.0.0"); }},
      {"Property", R"([{"Bundle":["All"],"Maintenance":"True"}])", "start", nullptr},
      {"Nortification", R"([{"DiscriptJP":"a","DiscriptEN":{"x":1}}])", "news",
       [](HouseRun& run) { EXPECT_EQ(run.Tesmir().NewsDiscript->text, "a"); }},
      {"Nortification", R"([{"DiscriptJP":"a","DiscriptEN":"b","LinkURL":17}])", "news",
       [](HouseRun& run) {
         EXPECT_FALSE(run.Tesmir().NewsLinkFlag);
         EXPECT_FALSE(run.Active(run.Tesmir().NewsCheckObj));
       }},
      {"Nortification", R"([["a","b"],{"DiscriptJP":7,"DiscriptEN":"c"}])", "news", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what + ": " + c.body);
    Server server;
    server.Set(c.what, 200, c.body);
    if (c.newsDue) server.Set("Nortification", 200, news);
    HouseRun run(At(server));
    ASSERT_TRUE(run.RunChain());
    if (c.notice == "news") {
      EXPECT_TRUE(run.Until([&] { return run.Active(run.Tesmir().NewsCloseObj); }));
    }
    EXPECT_FALSE(run.Tesmir().NonNetworkFlag);
    EXPECT_FALSE(run.Active(run.Tesmir().AlertNetwork));
    EXPECT_EQ(run.LogCount("Failed: "), 0);
    EXPECT_EQ(run.StartShown(), c.notice == "start");
    EXPECT_EQ(run.Active(run.Tesmir().AlertNews), c.notice == "news");
    EXPECT_EQ(run.Active(run.Tesmir().AlertUpdate), c.notice == "update");
    EXPECT_EQ(run.Active(run.Tesmir().AlertMaintenance), c.notice == "maintenance");
    EXPECT_EQ(server.Requests().size(), 4u);
    if (c.check) c.check(run);
  }
}

TEST(HouseChain, OversizedAnswersFailTheRequest) {
  const std::string huge = "[" + std::string(2 * 1024 * 1024, ' ') + "]";
  for (const std::string what : {"CommonInfo", "Property", "Nortification"}) {
    SCOPED_TRACE(what);
    Server server;
    server.Set(what, 200, huge);
    HouseRun run(At(server));
    ASSERT_TRUE(run.Until([&] { return run.StartShown(); }));
    EXPECT_TRUE(run.Tesmir().NonNetworkFlag);
    EXPECT_TRUE(run.Log().Contains("exceeds"));
    EXPECT_FALSE(run.Tesmir().NewsFlag);
    EXPECT_EQ(server.Requests().size(), 4u);
  }
}

TEST(HouseChain, LongBodiesAreCutInTheLog) {
  const std::string html = "<html>" + std::string(50000, 'x') + "</html>";
  Server server;
  server.Set("Property", 200, html);
  HouseRun run(At(server));
  ASSERT_TRUE(run.Until([&] { return run.StartShown(); }));
  const int at = run.Log().Find("Failed: <html>");
  ASSERT_GE(at, 0);
  EXPECT_LT(run.Log().Entries()[at].text.size(), 2100u);
}

// Server bodies and addresses reach the log escaped: no terminal escape, control byte or broken
// UTF-8 from outside, and no password of the base address.
TEST(HouseChain, TheLogCarriesNoRawOutsideBytesOrSecrets) {
  Server server;
  server.Set("country", 200, "\x1b[2J\x1b[31mJP\xff\x01");
  static const char kBody[] = "<html>\x1b]0;owned\x07\0</html>";
  server.Set("Property", 200, std::string(kBody, sizeof kBody - 1));
  Options o = At(server);
  o.baseUrl = "http://maker:s3cret@" + o.baseUrl.substr(std::string("http://").size());
  HouseRun run(o);
  ASSERT_TRUE(run.Until([&] { return run.StartShown(); }));
  bool sawBody = false;
  for (const auto& e : run.Log().Entries()) {
    SCOPED_TRACE(e.text);
    EXPECT_EQ(e.text.find("s3cret"), std::string::npos);
    EXPECT_EQ(e.text.find("maker:"), std::string::npos);
    for (const unsigned char c : e.text) EXPECT_TRUE(c >= 0x20 && c != 0x7F && c != 0xFF);
    sawBody = sawBody || e.text.find("\\x1B]0;owned\\x07\\x00") != std::string::npos;
  }
  EXPECT_TRUE(sawBody);
}

}  // namespace
}  // namespace housetest
