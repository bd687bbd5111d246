// The game's own start-up chain, headless, against the house web service over loopback: for each
// thing the admin can publish, the notice the device shows.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/io/Device.hpp"
#include "game/play/DataMng.hpp"
#include "tests/house/HouseRun.hpp"
#include "tests/server/ServerFixture.hpp"

namespace servertest {
namespace {

using game::Tesmir;
using house::Change;

Change Version(const std::string& v, const std::string& bundle = "test.bundle") {
  Change c;
  c.kind = Change::Kind::PutVersion;
  c.bundle = bundle;
  c.os = "Android";
  c.storeId = "jp.mojimekuri.studio";
  c.version = v;
  return c;
}
Change Maintenance(bool on) {
  Change c;
  c.kind = Change::Kind::ServiceMaintenance;
  c.flag = on;
  return c;
}
Change AppMaintenance(bool on) {
  Change c;
  c.kind = Change::Kind::PutApp;
  c.bundle = "test.bundle";
  c.flag = on;
  c.reviewVer = "1.0.0";
  return c;
}
Change News(const std::string& jp, const std::string& en, const std::string& link, const std::string& bundle = "") {
  Change c;
  c.kind = Change::Kind::AddNews;
  c.bundle = bundle;
  c.jp = jp;
  c.en = en;
  c.link = link;
  return c;
}

enum class Notice { None, Update, Maintenance, News };

struct Case {
  std::string name;
  std::vector<Change> published;
  std::string lang;
  Notice notice;
  std::string newsText;  // for Notice::News
  std::string link;      // empty: no Check control
};

class Contract : public testing::TestWithParam<std::string> {
 protected:
  void Run(const Case& c) {
    SCOPED_TRACE(c.name + " (" + c.lang + ")");
    FreshStore db(GetParam());
    SKIP_WITHOUT_STORE(db);
    house::Service service(TestConfig(db.Address(), db.Dir().Path()));
    for (const Change& ch : c.published) ASSERT_EQ(service.Publish(ch, "test"), "");
    service.Start();

    housetest::Options o;
    o.baseUrl = service.HouseUrl();
    o.lang = c.lang;
    housetest::HouseRun run(o);
    const std::string ownVersion = run.App().Ctx().device->AppVersion();
    ASSERT_TRUE(run.RunChain());
    if (c.notice == Notice::News) {
      ASSERT_TRUE(run.Until([&] { return run.Active(run.Tesmir().NewsCloseObj); }));
    }

    Tesmir& t = run.Tesmir();
    // Every answer of this service reads as an answer: nothing is taken for a refusal.
    EXPECT_FALSE(t.NonNetworkFlag);
    EXPECT_EQ(run.LogCount("Failed: "), 0);
    EXPECT_EQ(run.Active(t.AlertNetwork), false);
    EXPECT_EQ(run.Active(t.AlertUpdate), c.notice == Notice::Update);
    EXPECT_EQ(run.Active(t.AlertMaintenance), c.notice == Notice::Maintenance);
    EXPECT_EQ(run.Active(t.AlertNews), c.notice == Notice::News);
    EXPECT_EQ(run.StartShown(), c.notice == Notice::None);
    EXPECT_EQ(run.OverlayOn(), c.notice != Notice::None);
    if (c.notice == Notice::None) {
      EXPECT_FALSE(run.BlockerOn());
    }
    if (c.notice == Notice::Update) {
      EXPECT_TRUE(t.UpdateFlag);
      EXPECT_EQ(run.Session().tesmir.AppID, "jp.mojimekuri.studio");
      if (c.lang == "en") {
        EXPECT_EQ(t.UpdateIndex->text, "New Version Available");
      }
    }
    if (c.notice == Notice::Maintenance && c.lang == "en") {
      EXPECT_EQ(t.MaintenanceIndex->text, "Maintenance");
    }
    if (c.notice == Notice::News) {
      EXPECT_EQ(t.NewsDiscript->text, c.newsText);
      EXPECT_EQ(t.NewsLinkFlag, !c.link.empty());
      EXPECT_EQ(run.Active(t.NewsCheckObj), !c.link.empty());
      if (!c.link.empty()) {
        EXPECT_EQ(t.LinkURL, c.link);
      }
      if (c.lang == "en") {
        EXPECT_EQ(t.NewsIndex->text, "Nortification");
      }
    }
    if (c.notice == Notice::None && c.published.empty()) {
      EXPECT_TRUE(run.Log().Contains("Notification is null"));
      EXPECT_EQ(run.Session().tesmir.Version, ownVersion);  // nothing published: the app's own version stands
    }
  }
};

TEST_P(Contract, NothingPublishedShowsNoNotice) {
  for (const std::string lang : {"ja", "en"}) Run({"nothing", {}, lang, Notice::None, "", ""});
}

TEST_P(Contract, NewerVersionShowsTheUpdateNotice) {
  for (const std::string lang : {"ja", "en"}) Run({"newer", {Version("1.0.10")}, lang, Notice::Update, "", ""});
}

TEST_P(Contract, SameOrOlderVersionShowsNoNotice) {
  Run({"same", {Version("1.0.0")}, "ja", Notice::None, "", ""});
  Run({"older", {Version("0.9.9")}, "ja", Notice::None, "", ""});
  Run({"other app newer", {Version("9.0.0", "other.bundle")}, "ja", Notice::None, "", ""});
}

TEST_P(Contract, MaintenanceShowsTheMaintenanceNotice) {
  for (const std::string lang : {"ja", "en"}) Run({"service", {Maintenance(true)}, lang, Notice::Maintenance, "", ""});
  Run({"app", {Version("1.0.0"), AppMaintenance(true)}, "ja", Notice::Maintenance, "", ""});
  Run({"switched off again", {Maintenance(true), Maintenance(false)}, "ja", Notice::None, "", ""});
}

TEST_P(Contract, NewsInBothLanguagesWithItsLink) {
  const std::string link = "https://mitokaro.example/news/2026-12";
  const Change news = News("あたらしい もじが ふえました", "New letters are here", link);
  Run({"news ja", {news}, "ja", Notice::News, "あたらしい もじが ふえました", link});
  Run({"news en", {news}, "en", Notice::News, "New letters are here", link});
  Run({"news without link", {News("おしらせ", "Notice", "")}, "en", Notice::News, "Notice", ""});
  Run({"news for this app only", {News("このアプリ", "This app", "", "test.bundle")}, "ja", Notice::News, "このアプリ", ""});
  Run({"news for another app", {News("べつのアプリ", "Other app", "", "other.bundle")}, "ja", Notice::None, "", ""});
}

TEST_P(Contract, EverythingAtOnceShowsTheUpdateNotice) {
  const std::vector<Change> all = {Version("2.0.0"), Maintenance(true),
                                   News("おしらせ", "News", "https://mitokaro.example/n")};
  Run({"all", all, "ja", Notice::Update, "", ""});
  // Without the update, maintenance comes before the news.
  Run({"maintenance and news", {Maintenance(true), News("おしらせ", "News", "")}, "en", Notice::Maintenance, "", ""});
}

TEST_P(Contract, CountryFromTheTableAndDeviceLists) {
  FreshStore db(GetParam());
  SKIP_WITHOUT_STORE(db);
  const std::string table = db.Dir().Path("countries.txt");
  {
    std::ofstream f(table);
    f << "# the studio's table\n10.0.0.0/8 JP\n127.0.0.0/8 US\n::1/128 US\n";
  }
  house::Config cfg = TestConfig(db.Address(), db.Dir().Path());
  cfg.countryTable = table;
  house::Service service(cfg);
  Change model;
  model.kind = Change::Kind::AddCommon;
  model.commonKind = "iPadModel";
  model.commonData = "iPad99";
  Change size = model;
  size.commonKind = "iPhoneSize";
  size.commonData = "1179,2556";
  ASSERT_EQ(service.Publish(model, "test"), "");
  ASSERT_EQ(service.Publish(size, "test"), "");
  service.Start();
  housetest::Options o;
  o.baseUrl = service.HouseUrl();
  o.utcOffsetHours = 9;
  housetest::HouseRun run(o);
  ASSERT_TRUE(run.RunChain());
  EXPECT_EQ(run.Session().data.Area, "US");
  EXPECT_TRUE(run.Log().Contains("country_code: US"));
  const auto& models = run.Session().tesmir.iPadModelList;
  EXPECT_NE(std::find(models.begin(), models.end(), "iPad99"), models.end());
  const auto& sizes = run.Session().tesmir.iPhoneList;
  EXPECT_NE(std::find(sizes.begin(), sizes.end(), std::pair<float, float>{1179, 2556}), sizes.end());
  EXPECT_TRUE(run.StartShown());
}

TEST_P(Contract, WithoutACountryTableTheTimeZoneDecides) {
  FreshStore db(GetParam());
  SKIP_WITHOUT_STORE(db);
  house::Service service(TestConfig(db.Address(), db.Dir().Path()));
  service.Start();
  for (const int offset : {9, 1}) {
    housetest::Options o;
    o.baseUrl = service.HouseUrl();
    o.utcOffsetHours = offset;
    housetest::HouseRun run(o);
    ASSERT_TRUE(run.RunChain());
    EXPECT_EQ(run.Session().data.Area, offset == 9 ? "JP" : "");
    EXPECT_FALSE(run.Log().Contains("country_code: "));
  }
}

// The game started against the preview paths (as in the admin page's frame) shows the draft's
// notice; against the device paths, what is published; with a token that is not valid, the
// refusal it takes for no network.
TEST_P(Contract, ThePreviewPathsShowTheDraftToTheGameAndTheDevicePathsDoNot) {
  FreshStore db(GetParam());
  SKIP_WITHOUT_STORE(db);
  house::Service service(TestConfig(db.Address(), db.Dir().Path()));
  ASSERT_EQ(service.AddToDraft(News("したがきの おしらせ", "Draft news", "https://mitokaro.example/d"), "mika"), "");
  const std::string session = house::RandomHex(32), token = house::RandomHex(32);
  service.GetStore().PutSession(house::TokenHash(session), {"mika", house::RandomHex(32), house::UnixNow() + 600});
  service.GetStore().PutPreviewToken(house::TokenHash(token), house::TokenHash(session), house::UnixNow() + 600);
  service.Start();
  for (const std::string& path : {"/preview/" + token, std::string(), "/preview/" + house::RandomHex(32)}) {
    SCOPED_TRACE(path.empty() ? "device paths" : path.substr(0, 20));
    housetest::Options o;
    o.baseUrl = service.HouseUrl() + path;
    housetest::HouseRun run(o);
    ASSERT_TRUE(run.RunChain());
    Tesmir& t = run.Tesmir();
    if (path.empty()) {
      EXPECT_TRUE(run.StartShown());
      EXPECT_FALSE(t.NewsFlag);
    } else if (path.find(token) != std::string::npos) {
      ASSERT_TRUE(run.Until([&] { return run.Active(t.NewsCloseObj); }));
      EXPECT_FALSE(t.NonNetworkFlag);
      EXPECT_EQ(t.NewsDiscript->text, "したがきの おしらせ");
      EXPECT_TRUE(run.Active(t.NewsCheckObj));
      EXPECT_EQ(t.LinkURL, "https://mitokaro.example/d");
    } else {
      EXPECT_TRUE(t.NonNetworkFlag);
      EXPECT_FALSE(t.NewsFlag);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, Contract, testing::Values("sqlite", "postgresql"), StoreName());

}  // namespace
}  // namespace servertest
