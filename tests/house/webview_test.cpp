// The in-app privacy page: address and title, the slide in and out, the close guard.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/common/CmnMng.hpp"
#include "game/house/TesmirWebViewMng.hpp"
#include "game/screens/UiMng.hpp"
#include "tests/house/HouseRun.hpp"

namespace housetest {
namespace {

using game::Tesmir;
using game::TesmirWebViewMng;

Options At(const Server& s, const std::string& lang = "ja", bool kids = true) {
  Options o;
  o.baseUrl = s.BaseUrl();
  o.lang = lang;
  o.more = {{"house.kids", kids ? "true" : "false"}};
  return o;
}

// What the loading screen's privacy button does.
void OpenPrivacy(HouseRun& run) {
  run.Session().webview.type = "privacy";
  run.Tesmir().canvas->SetEnabled(true);
  run.Tesmir().WebViewObj->SetActive(true);
}

TEST(HouseWebView, AddressAndTitleByLanguageAndKidsFlag) {
  struct Case {
    std::string lang;
    bool kids;
    std::string path;
    std::string title;
  };
  const std::vector<Case> cases = {
      {"ja", true, "/appli/privacy/kidsjp/", "プライバシーポリシー"},
      {"ja", false, "/appli/privacy/jp/", "プライバシーポリシー"},
      {"en", true, "/appli/privacy/kidsen/", "PRIVACY POLICY"},
      {"en", false, "/appli/privacy/en/", "PRIVACY POLICY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang + (c.kids ? " kids" : ""));
    Server server;
    HouseRun run(At(server, c.lang, c.kids));
    ASSERT_TRUE(run.Until([&] { return run.StartShown(); }));
    OpenPrivacy(run);
    run.Seconds(0.5);
    TesmirWebViewMng& viewer = *run.Session().tesmir.webviewMng;
    EXPECT_EQ(viewer.Url, "https://www.mitokaro.example" + c.path);
    EXPECT_EQ(viewer.TitleText->text, c.title);
    EXPECT_EQ(run.WebViews().Count("load " + viewer.Url), 1);
  }
}

TEST(HouseWebView, TheLoadingScreensButtonOpensThePage) {
  Server server;
  HouseRun run(At(server));
  ASSERT_TRUE(run.Until([&] { return run.StartShown(); }));
  ASSERT_TRUE(run.Tap(*run.Session().load.mng->PrivacyButton));
  run.Seconds(0.5);
  EXPECT_TRUE(run.Active(run.Tesmir().WebViewObj));
  EXPECT_TRUE(run.OverlayOn());
  EXPECT_EQ(run.WebViews().Count("create"), 1);
}

TEST(HouseWebView, OpensThenTwoQuickClosesSlideOutOnce) {
  Server server;
  HouseRun run(At(server));
  ASSERT_TRUE(run.Until([&] { return run.StartShown(); }));
  OpenPrivacy(run);
  TesmirWebViewMng& viewer = *run.Session().tesmir.webviewMng;
  eng::RectTransform& content = *viewer.Content->Find<eng::RectTransform>();

  // At once: the view exists, loads, and is still hidden.
  const std::vector<std::string> opening{"create", "frame", "spinner on", "back off", "load " + viewer.Url};
  EXPECT_EQ(run.WebViews().Calls(), opening);
  ASSERT_NE(run.Session().webview.webView, nullptr);
  EXPECT_FALSE(run.Session().webview.webView->Shown());
  // The panel starts below the visible area, and the overlay's background is clear.
  const float layerHeight = run.Tesmir().canvas->Size().y;
  EXPECT_FLOAT_EQ(content.anchoredPosition.y, -layerHeight);
  const eng::Color clear{1, 1, 1, 0};
  EXPECT_EQ(run.Tesmir().BackgroundObj->Find<eng::Image>()->color, clear);

  run.Seconds(0.3);
  EXPECT_FLOAT_EQ(content.anchoredPosition.y, 0);
  EXPECT_TRUE(run.Session().webview.webView->Shown());
  EXPECT_EQ(run.WebViews().Count("show"), 1);  // no fade, no slide
  EXPECT_FALSE(run.Session().cmn.processFlag);
  // The view follows the panel: it lies over the area under the title bar.
  EXPECT_EQ(run.Session().webview.webView->Frame(), viewer.WebviewObjRectTransform);

  eng::Object* close = run.Find("CloseButton");
  ASSERT_NE(close, nullptr);
  ASSERT_TRUE(run.Tap(*close));
  EXPECT_TRUE(run.Session().cmn.processFlag);
  const int framesBefore = run.WebViews().Count("frame");
  ASSERT_TRUE(run.Tap(*close));  // during the slide-out: ignored
  run.Seconds(0.4);
  EXPECT_GT(run.WebViews().Count("frame"), framesBefore);  // re-applied on every step
  EXPECT_EQ(run.WebViews().Count("destroy"), 1);
  EXPECT_EQ(run.Session().webview.webView, nullptr);
  EXPECT_FALSE(run.Session().cmn.processFlag);
  EXPECT_FALSE(run.OverlayOn());
  EXPECT_FALSE(run.Active(run.Tesmir().WebViewObj));
  EXPECT_EQ(run.Find("WebView"), nullptr);

  // Opened again, the page loads afresh; the background stays clear behind a later notice.
  OpenPrivacy(run);
  run.Seconds(0.3);
  EXPECT_EQ(run.WebViews().Count("create"), 2);
  run.Tap(*close);
  run.Seconds(0.4);
  run.Tesmir().ShowAlertModal("NonNetwork");
  run.Seconds(0.1);
  EXPECT_EQ(run.Tesmir().BackgroundObj->Find<eng::Image>()->color, clear);
  EXPECT_EQ(run.WebViews().Count("destroy"), 2);
}

TEST(HouseWebView, APageOpenedDuringStartUpStaysUsableAfterTheHandOver) {
  Server server;
  server.Set("Nortification", 200, "null", 800);  // start-up ends while the page is open
  HouseRun run(At(server));
  run.Seconds(0.3);
  ASSERT_FALSE(run.StartShown());
  ASSERT_TRUE(run.Tap(*run.Session().load.mng->PrivacyButton));
  ASSERT_TRUE(run.Until([&] { return run.StartShown(); }));
  EXPECT_TRUE(run.OverlayOn());  // the page and its close control are still on screen
  EXPECT_TRUE(run.Active(run.Tesmir().WebViewObj));
  eng::Object* close = run.Find("CloseButton");
  ASSERT_NE(close, nullptr);
  ASSERT_TRUE(run.Tap(*close));
  run.Seconds(0.4);
  EXPECT_FALSE(run.OverlayOn());
  EXPECT_EQ(run.WebViews().Count("destroy"), 1);
}

TEST(HouseWebView, InitLaysOutThePanelForTallScreens) {
  struct Case {
    int width, height;
    bool safe;
    int addBot;
  };
  for (const Case& c : std::vector<Case>{{1080, 1920, false, 0}, {1080, 2340, true, 53}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    Server server;
    Options o = At(server);
    o.width = c.width;
    o.height = c.height;
    HouseRun run(o);
    ASSERT_TRUE(run.Until([&] { return run.StartShown(); }));
    EXPECT_EQ(run.Session().ui.safeArea, c.safe);
    EXPECT_EQ(run.Session().ui.addBot, c.addBot);
    TesmirWebViewMng& viewer = *run.Session().tesmir.webviewMng;
    const float ty = c.safe ? -40.0f : 0.0f;
    EXPECT_FLOAT_EQ(viewer.TopObj->anchoredPosition.y, ty);
    EXPECT_FLOAT_EQ(viewer.WebviewObjRectTransform->anchoredPosition.y, ty - 100);
    EXPECT_FLOAT_EQ(viewer.WebviewObjRectTransform->sizeDelta.y, ty - 100 - 102 - c.addBot);
    EXPECT_FLOAT_EQ(viewer.Content->Find<eng::RectTransform>()->anchoredPosition.y,
                    -run.Tesmir().canvas->Size().y);
  }
}

}  // namespace
}  // namespace housetest
