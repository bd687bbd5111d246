// The notices on the house client's overlay, driven by taps on their controls.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/platform/Tracking.hpp"
#include "game/house/Notices.hpp"
#include "tests/house/HouseRun.hpp"

namespace housetest {
namespace {

using game::Tesmir;

std::string AppRecord(const std::string& id, const std::string& version) {
  return R"([{"Bundle":"test.bundle","Maintenance":"False","ReviewVer":"0.0.0","AndroidID":")" + id +
         R"(","AndroidVer":")" + version + R"("}])";
}

Options At(const Server& s) {
  Options o;
  o.baseUrl = s.BaseUrl();
  return o;
}

TEST(HouseNotice, ClosingTheNewsGoesOnToTheStartButton) {
  Server server;
  server.Set("Nortification", 200, R"([{"DiscriptJP":"あたらしい ステージが ふえたよ","DiscriptEN":"New stages"}])");
  HouseRun run(At(server));
  ASSERT_TRUE(run.Until([&] { return run.Active(run.Tesmir().NewsCloseObj); }));
  run.Seconds(0.1);
  EXPECT_FALSE(run.StartShown());
  EXPECT_FALSE(run.Log().Contains("ConsentMng Init"));
  ASSERT_TRUE(run.Tap(*run.Tesmir().NewsCloseObj));
  // All panels go at once; the frame, the overlay and the blocker a quarter second later.
  EXPECT_FALSE(run.Active(run.Tesmir().AlertNews));
  EXPECT_TRUE(run.Until([&] { return run.StartShown(); }));
  EXPECT_FALSE(run.Active(run.Tesmir().AlertObj));
  EXPECT_FALSE(run.OverlayOn());
  EXPECT_FALSE(run.BlockerOn());
  EXPECT_EQ(run.LogCount("ConsentMng Init"), 1);
}

// The controls wait for the description's layout pass, not for the fallback bound.
TEST(HouseNotice, NewsControlsFollowTheLaidOutDescription) {
  for (const std::string& text : {std::string("おしらせ"), std::string(R"(あたらしい ステージが ふえたよ\nあそんでみてね)")}) {
    SCOPED_TRACE(text);
    Server server;
    server.Set("Nortification", 200, R"([{"DiscriptJP":")" + text + R"(","DiscriptEN":"News"}])");
    HouseRun run(At(server));
    ASSERT_TRUE(run.Until([&] { return run.ChainDone(); }));
    ASSERT_TRUE(run.Active(run.Tesmir().AlertNews));
    const double opened = run.App().Ctx().time.time;
    ASSERT_TRUE(run.Until([&] { return run.Active(run.Tesmir().NewsCloseObj); }));
    EXPECT_LT(run.App().Ctx().time.time - opened, 0.1);
    EXPECT_GT(run.Tesmir().NewsDiscriptObj->Find<eng::RectTransform>()->height, 0);
    EXPECT_FALSE(run.Active(run.Tesmir().NewsCheckObj));  // no link
  }
}

TEST(HouseNotice, CheckOpensOnlyWebAddresses) {
  struct Case {
    std::string link;
    bool opened;
  };
  const std::vector<Case> cases = {
      {"https://mitokaro.example/news?id=3", true},
      {"HTTP://mitokaro.example/", true},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"mailto:someone@example.com", false},
      {"intent://scan/#Intent;scheme=zxing;end", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    Server server;
    server.Set("Nortification", 200,
               R"([{"DiscriptJP":"おしらせ","DiscriptEN":"News","LinkURL":")" + c.link + R"("}])");
    HouseRun run(At(server));
    ASSERT_TRUE(run.Until([&] { return run.Active(run.Tesmir().NewsCheckObj); }));
    run.Seconds(0.1);
    ASSERT_TRUE(run.Tap(*run.Tesmir().NewsCheckObj));
    if (c.opened) {
      EXPECT_EQ(run.Urls().opened, std::vector<std::string>{c.link});
    } else {
      EXPECT_TRUE(run.Urls().opened.empty());
      EXPECT_TRUE(run.Log().Contains("Refused to open the Check address"));
    }
    EXPECT_TRUE(run.Active(run.Tesmir().AlertNews));  // the notice stays
  }
}

TEST(HouseNotice, TheUpdateNoticeOpensTheStoreAndStays) {
  Server server;
  server.Set("Property", 200, AppRecord("jp.app&x=1 y/z", "2.0.0"));
  HouseRun run(At(server));
  ASSERT_TRUE(run.RunChain());
  ASSERT_TRUE(run.Active(run.Tesmir().AlertUpdate));
  ASSERT_TRUE(run.Tap(*run.Find("UpdateButton")));
  EXPECT_EQ(run.Urls().opened,
            std::vector<std::string>{"https://play.google.com/store/apps/details?id=jp.app%26x%3D1%20y%2Fz"});
  run.Seconds(1);
  EXPECT_TRUE(run.Active(run.Tesmir().AlertUpdate));
  EXPECT_TRUE(run.OverlayOn());
  EXPECT_FALSE(run.StartShown());
}

TEST(HouseNotice, TheMaintenanceNoticeOpensTheAccountPageAndStays) {
  Server server;
  server.Set("Property", 200, R"([{"Bundle":"All","Maintenance":"True"}])");
  HouseRun run(At(server));
  ASSERT_TRUE(run.RunChain());
  ASSERT_TRUE(run.Active(run.Tesmir().AlertMaintenance));
  ASSERT_TRUE(run.Tap(*run.Find("MaintenanceButton")));
  EXPECT_EQ(run.Urls().opened, std::vector<std::string>{"https://mitokaro.example/official-twitter"});
  run.Seconds(1);
  EXPECT_TRUE(run.Active(run.Tesmir().AlertMaintenance));
  EXPECT_FALSE(run.StartShown());
}

TEST(HouseNotice, ARefusedStoreOrAccountAddressIsLogged) {
  Server server;
  Options o = At(server);
  o.more = {{"social.url", "javascript:void(0)"}, {"store.url", "market:"}};
  HouseRun run(o);
  ASSERT_TRUE(run.RunChain());
  run.Tesmir().ButtonControl("Twitter");
  run.Tesmir().ButtonControl("Store");
  EXPECT_TRUE(run.Urls().opened.empty());
  EXPECT_TRUE(run.Log().Contains("Refused to open the Twitter address"));
  EXPECT_TRUE(run.Log().Contains("Refused to open the Store address"));
}

TEST(HouseNotice, PriorityAndTheModalEntry) {
  Server server;
  HouseRun run(At(server));
  ASSERT_TRUE(run.Until([&] { return run.StartShown(); }));
  Tesmir& t = run.Tesmir();
  const std::vector<eng::Object*> panels{t.AlertNetwork, t.AlertUpdate, t.AlertMaintenance, t.AlertNews};
  auto shown = [&] {
    std::vector<bool> v;
    for (eng::Object* p : panels) v.push_back(run.Active(p));
    return v;
  };
  // No flag: the frame and the overlay without a panel.
  t.ShowAlertModal("Anything");
  EXPECT_TRUE(run.Active(t.AlertObj));
  EXPECT_TRUE(run.OverlayOn());
  EXPECT_EQ(shown(), (std::vector<bool>{false, false, false, false}));
  t.OnClose();
  run.Seconds(0.3);
  EXPECT_FALSE(run.Active(t.AlertObj));
  EXPECT_FALSE(run.OverlayOn());

  t.UpdateFlag = true;
  run.Session().tesmir.MaintenanceFlag = true;
  t.ShowAlertModal("Update");
  EXPECT_EQ(shown(), (std::vector<bool>{false, true, false, false}));
  t.OnClose();
  t.ShowAlertModal("NonNetwork");
  EXPECT_TRUE(t.NonNetworkFlag);
  EXPECT_EQ(shown(), (std::vector<bool>{true, false, false, false}));
  // A notice shown within a quarter second of a close goes again with that close.
  run.Seconds(0.3);
  EXPECT_FALSE(run.OverlayOn());
  EXPECT_FALSE(run.Active(t.AlertObj));
  EXPECT_TRUE(t.AlertNetwork->ActiveSelf());
  t.ButtonControl("close");  // case matters: nothing happens
  t.ButtonControl("");
  EXPECT_TRUE(t.AlertNetwork->ActiveSelf());
}

// The type each control passes, by the control's caption field: the names stay what the design's
// controls and outside callers spell.
TEST(HouseNotice, EachControlTakesTheActionItsTypeNames) {
  const std::vector<std::pair<eng::Text* Tesmir::*, const char*>> controls{
      {&Tesmir::NetworkLink, "Retry"}, {&Tesmir::MaintenanceLink, "Twitter"}, {&Tesmir::UpdateLink, "Store"},
      {&Tesmir::NewsCheck, "Check"},   {&Tesmir::NewsClose, "Close"},         {&Tesmir::AttAllow, "Allow"},
      {&Tesmir::AttExtend, "While"},   {&Tesmir::AttNotAllow, "NotAllow"}};
  std::size_t withAction = 0;
  for (const game::NoticeText& row : game::NoticeTexts()) withAction += row.action.has_value();
  EXPECT_EQ(withAction, controls.size());
  for (const auto& [field, type] : controls) {
    const std::optional<game::NoticeAction> action = game::NoticeTextOf(field).action;
    ASSERT_TRUE(action.has_value()) << type;
    EXPECT_EQ(game::NoticeActionNamed(type), action) << type;
    EXPECT_EQ(game::NoticeActionName(*action), type);
  }
  for (const char* type : {"close", "Retry ", "", "NonNetwork", "Twitter\n"}) {
    EXPECT_EQ(game::NoticeActionNamed(type), std::nullopt) << type;
  }
}

struct Field {
  eng::Text* Tesmir::*text;
  const char* english;
};

const std::vector<Field>& EnglishFields() {
  static const std::vector<Field> fields = {
      {&Tesmir::NetworkIndex, "No Network Connection"},
      {&Tesmir::NetworkDiscript, "Can't connect to the server.\nPlease check your internet connection and retry."},
      {&Tesmir::NetworkLink, "Retry"},
      {&Tesmir::MaintenanceIndex, "Maintenance"},
      {&Tesmir::MaintenanceDiscript,
       "We are currently performing maintenance.\nFor maintenance period and details,\nPlease check on our official "
       "Twitter account."},
      {&Tesmir::MaintenanceLink, "Official Twitter"},
      {&Tesmir::UpdateIndex, "New Version Available"},
      {&Tesmir::UpdateDiscript, "The latest version has been published in the store\nPlease update from the store"},
      {&Tesmir::UpdateLink, "Update Now"},
      {&Tesmir::NewsIndex, "Nortification"},
      {&Tesmir::NewsCheck, "Check More"},
      {&Tesmir::NewsClose, "Close"},
      {&Tesmir::AttIndex, "Tracking is Turned OFF"},
      {&Tesmir::AttDiscript,
       "Not be able to display appropriate Ads because tracking is turned off.\nPlease turn on toggle button and "
       "allow tracking,\nto display appropriate Ads for you. "},
      {&Tesmir::AttCaution, "* If do not allow, inappropriate Ads may be displayed."},
      {&Tesmir::AttAllow, "Allow Now"},
      {&Tesmir::AttExtend, "Do Not Display For While"},
      {&Tesmir::AttNotAllow, "Do Not Now"},
  };
  return fields;
}

TEST(HouseNotice, EnglishTextsOnANonJapaneseDevice) {
  Server server;
  Options o = At(server);
  o.lang = "en";
  HouseRun run(o);
  Tesmir& t = run.Tesmir();
  ASSERT_EQ(EnglishFields().size(), 18u);
  for (const Field& f : EnglishFields()) {
    ASSERT_NE(t.*f.text, nullptr);
    EXPECT_EQ((t.*f.text)->text, f.english);
  }
  EXPECT_EQ(t.AttAppName->text, "もじめくり");
  EXPECT_EQ(t.NewsDiscript->text, "");
}

TEST(HouseNotice, JapaneseDeviceKeepsTheDesignTexts) {
  Server server;
  HouseRun run(At(server));
  Tesmir& t = run.Tesmir();
  for (const Field& f : EnglishFields()) {
    ASSERT_NE(t.*f.text, nullptr);
    EXPECT_NE((t.*f.text)->text, f.english);
    EXPECT_FALSE((t.*f.text)->text.empty());
  }
  EXPECT_EQ(t.NetworkLink->text, "再試行");
  EXPECT_EQ(t.NewsIndex->text, "お知らせ");
}

}  // namespace
}  // namespace housetest
