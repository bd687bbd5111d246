// Pictures of each notice and of the privacy panel at 1080x1920, drawn headless. They land in
// $HOUSE_SHOTS_DIR when set (to look at them), else in a temporary folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "design/HouseOverlay.hpp"
#include "engine/services/Consent.hpp"
#include "game/house/TesmirWebViewMng.hpp"
#include "tests/house/HouseRun.hpp"

namespace housetest {
namespace {

using game::Tesmir;

std::string ShotsDir(const TempDir& fallback) {
  const char* dir = std::getenv("HOUSE_SHOTS_DIR");
  const std::string path = dir && *dir ? dir : fallback.Path();
  std::filesystem::create_directories(path);
  return path;
}

Options Drawn(const Server& s, const std::string& lang) {
  Options o;
  o.baseUrl = s.BaseUrl();
  o.lang = lang;
  o.width = 1080;
  o.height = 1920;
  o.render = true;
  return o;
}

void ExpectPicture(HouseRun& run, const std::string& path) {
  ASSERT_TRUE(run.App().SaveScreenshot(path)) << path;
  EXPECT_GT(std::filesystem::file_size(path), 10000u) << path;
}

void EachNoticeAndThePrivacyPanel(const std::string& lang) {
  TempDir tmp;
  const std::string dir = ShotsDir(tmp);
  {
    const std::string news =
        R"([{"DiscriptJP":"あたらしい ステージが ふえました！\nこんどの おやすみに あそんでみてね。","DiscriptEN":"New stages are here!\nHave fun on your next holiday.","LinkURL":"https://mitokaro.example/news/1"}])";
    struct Case {
      std::string name;
      std::string what, body;
    };
    const Case cases[] = {
        {"news", "Nortification", news},
        {"update", "Property",
         R"([{"Bundle":"test.bundle","Maintenance":"False","ReviewVer":"0.0.0","AndroidID":"jp.mojimekuri.app","AndroidVer":"9.0.0"}])"},
        {"maintenance", "Property", R"([{"Bundle":"All","Maintenance":"True"}])"},
        {"network", "CommonInfo", "Error"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      Server server;
      server.Set(c.what, 200, c.body);
      if (c.name == "network") server.Set("Nortification", 200, news);  // a notice due besides the failure
      HouseRun run(Drawn(server, lang));
      ASSERT_TRUE(run.Until([&] { return run.ChainDone(); }));
      run.Seconds(0.6);
      ExpectPicture(run, dir + "/notice-" + c.name + "-" + lang + ".png");
    }

    Server server;
    HouseRun run(Drawn(server, lang));
    ASSERT_TRUE(run.Until([&] { return run.StartShown(); }));
    // The desktop's web view, which draws the page's area (its browser goes to the recording opener).
    eng::Object* platform = run.Find("Platform");
    ASSERT_NE(platform, nullptr);
    run.App().Ctx().services->webViews = platform->Get<design::HouseServices>().webViews.get();
    run.Tesmir().canvas->SetEnabled(true);
    run.Tesmir().AlertObj->SetActive(true);
    run.Tesmir().AlertAtt->SetActive(true);
    run.Seconds(0.2);
    ExpectPicture(run, dir + "/notice-tracking-" + lang + ".png");
    run.Tesmir().ButtonControl("NotAllow");
    run.Seconds(0.5);

    game::TesmirWebViewMng::type = "privacy";
    run.Tesmir().canvas->SetEnabled(true);
    run.Tesmir().WebViewObj->SetActive(true);
    run.Seconds(0.1);
    ExpectPicture(run, dir + "/privacy-sliding-" + lang + ".png");
    run.Seconds(0.5);
    ExpectPicture(run, dir + "/privacy-" + lang + ".png");
    EXPECT_EQ(run.Urls().opened.size(), 1u);  // the desktop's browser, once the page has loaded
    run.Tesmir().WebViewObj->Find<game::TesmirWebViewMng>()->OnCloseButton();
    run.Seconds(0.3);
    run.App().Ctx().services->webViews = &run.WebViews();
  }
}

TEST(HouseScreens, JapaneseNoticesAndPrivacyPanel) { EachNoticeAndThePrivacyPanel("ja"); }
TEST(HouseScreens, EnglishNoticesAndPrivacyPanel) { EachNoticeAndThePrivacyPanel("en"); }

TEST(HouseScreens, TheConsentForm) {
  TempDir tmp;
  const std::string dir = ShotsDir(tmp);
  Server server;
  Options o = Drawn(server, "ja");
  o.consent = "form_required";
  HouseRun run(o);
  ASSERT_TRUE(run.Until([&] { return run.Find(eng::StandInConsentService::kFormName) != nullptr; }));
  run.Seconds(0.2);
  ExpectPicture(run, dir + "/consent-form.png");
}

}  // namespace
}  // namespace housetest
