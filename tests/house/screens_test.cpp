// Pictures of each notice and of the privacy panel at a phone's and a tablet's size, drawn
// headless, and what they show: the panel, its texts inside its border, its controls, and the
// panel's own pixels on the screen. The pictures land in $HOUSE_SHOTS_DIR when set (to look at
// them), else in a temporary folder.
#include <gtest/gtest.h>

#include "engine/platform/sdl/SdlResources.hpp"

#include "tests/support/PngFiles.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/platform/Consent.hpp"
#include "engine/platform/UrlOpener.hpp"
#include "engine/platform/desktop/DesktopFacilities.hpp"
#include "game/house/TesmirWebViewMng.hpp"
#include "game/screens/LoadMng.hpp"
#include "tests/house/HouseRun.hpp"
#include "tests/support/SceneDump.hpp"

namespace housetest {
namespace {

using game::Tesmir;
using screens_test::Box;
using screens_test::Json;

std::string ShotsDir(const TempDir& fallback) {
  const char* dir = std::getenv("HOUSE_SHOTS_DIR");
  const std::string path = dir && *dir ? dir : fallback.Path();
  std::filesystem::create_directories(path);
  return path;
}

struct Screen {
  int width, height;
};

Options Drawn(const Server& s, const std::string& lang, Screen size = {1080, 1920}) {
  Options o;
  o.baseUrl = s.BaseUrl();
  o.lang = lang;
  o.width = size.width;
  o.height = size.height;
  o.render = true;
  return o;
}

void ExpectPicture(HouseRun& run, const std::string& path) {
  ASSERT_TRUE(run.App().SaveScreenshot(path)) << path;
  EXPECT_GT(std::filesystem::file_size(path), 10000u) << path;
}

// The dotted inner border of the notice pictures: 26 picture pixels in from each edge with its
// 3-pixel line, corners of radius 28. A picture drawn larger than its size stretches it.
struct Border {
  Box inner;
  float rx, ry;
  // A point at least `margin` inside the rounded border.
  bool Holds(float x, float y, float margin) const {
    const Box b{"", inner.left + margin, inner.bottom + margin, inner.width - 2 * margin, inner.height - 2 * margin};
    if (x < b.left || x > b.Right() || y < b.bottom || y > b.Top()) return false;
    const float cx = std::clamp(x, b.left + rx, b.Right() - rx), cy = std::clamp(y, b.bottom + ry, b.Top() - ry);
    const float dx = (x - cx) / rx, dy = (y - cy) / ry;
    return dx * dx + dy * dy <= 1;
  }
};

Border PanelBorder(const Box& panel, const std::string& picture) {
  int w = 0, h = 0, density = 1;
  // Sizes in design pixels, whatever density the picture was made at.
  const std::string file = eng::PictureFile(eng::FolderFiles(MOJI_TEST_ASSETS), picture, density);
  if (SDL_Surface* s = eng::testsupport::LoadPng((std::string(MOJI_TEST_ASSETS) + "/" + file).c_str())) {
    w = s->w / density;
    h = s->h / density;
    SDL_FreeSurface(s);
  }
  EXPECT_GT(w, 0) << picture;
  const float sx = w ? panel.width / w : 1, sy = h ? panel.height / h : 1;
  const float in = 26 + 1.5f;
  return {{"inner", panel.left + in * sx, panel.bottom + in * sy, panel.width - 2 * in * sx, panel.height - 2 * in * sy},
          28 * sx, 28 * sy};
}

// Share of the pixels of a canvas rectangle (canvas units, origin bottom left) that `pick` accepts.
template <class Pick>
double Share(const std::string& png, eng::App& app, const Box& r, Pick pick) {
  SDL_Surface* raw = eng::testsupport::LoadPng(png.c_str());
  if (!raw) return 0;
  SDL_Surface* s = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(raw);
  if (!s) return 0;
  const float k = static_cast<float>(app.Ctx().screenWidth) / 640;  // the canvases scale by width
  const int h = app.Ctx().screenHeight;
  long hits = 0, all = 0;
  for (int y = static_cast<int>(h - r.Top() * k); y < static_cast<int>(h - r.bottom * k); ++y) {
    for (int x = static_cast<int>(r.left * k); x < static_cast<int>(r.Right() * k); ++x) {
      if (x < 0 || y < 0 || x >= s->w || y >= s->h) continue;
      const auto* p = static_cast<const Uint8*>(s->pixels) + y * s->pitch + x * 4;
      hits += pick(p[0], p[1], p[2]) ? 1 : 0;
      ++all;
    }
  }
  SDL_FreeSurface(s);
  return all ? static_cast<double>(hits) / all : 0;
}

// What a shown notice draws: its panel on the enabled overlay and inside the screen, each text set
// and inside the panel's border, each control shown with its caption clear of its picture's ends,
// and on the screenshot the panel's light face with dark writing on it.
void ExpectNotice(HouseRun& run, const std::string& png, const std::string& panelName,
                  const std::vector<std::string>& controls) {
  SCOPED_TRACE(panelName);
  ExpectPicture(run, png);
  const Json dump = Json::parse(run.App().DumpSceneJson());
  const Json* overlay = screens_test::FindInDump(dump, "Tesmir");
  ASSERT_NE(overlay, nullptr);
  EXPECT_TRUE(overlay->value("canvasEnabled", false)) << "the overlay is off";
  const Json* panel = screens_test::FindInDump(*overlay, panelName);
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(panel->value("activeInHierarchy", false)) << "the panel is not shown";
  const Box p = screens_test::UiBox(panelName, (*panel)["rect"]);
  const Box canvas = screens_test::UiBox("canvas", (*overlay)["rect"]);
  EXPECT_GE(p.bottom, canvas.bottom);
  EXPECT_LE(p.Top(), canvas.Top()) << "the panel runs off a screen " << canvas.height << " units tall";
  const Border border = PanelBorder(p, (*panel)["picture"].get<std::string>());
  const Box& inner = border.inner;

  int texts = 0;
  screens_test::EachInDump(*panel, [&](const Json& o) {
    if (!o.value("activeInHierarchy", false) || !o.contains("text")) return;
    const std::string name = o.value("name", "");
    const Box r = screens_test::UiBox(name, o["rect"]);
    ASSERT_TRUE(o.contains("textSize")) << name << " draws no text";
    const float w = o["textSize"][0].get<float>(), h = o["textSize"][1].get<float>();
    EXPECT_GT(w, 0) << name;
    ++texts;
    // Centred in its box, as the notices set their texts.
    const float cx = r.left + r.width / 2, cy = r.bottom + r.height / 2;
    const Box drawn{name, cx - w / 2, cy - h / 2, w, h};
    for (const auto& [x, y] : {std::pair{drawn.left, drawn.bottom}, std::pair{drawn.left, drawn.Top()},
                               std::pair{drawn.Right(), drawn.bottom}, std::pair{drawn.Right(), drawn.Top()}}) {
      EXPECT_TRUE(border.Holds(x, y, 4)) << name << " runs over the panel's border at " << x << "," << y;
    }
    EXPECT_LE(h, r.height + 1) << name << " is taller than its box";
  });
  EXPECT_GE(texts, 1 + static_cast<int>(controls.size()));

  for (const std::string& c : controls) {
    const Json* b = screens_test::FindInDump(*panel, c);
    ASSERT_NE(b, nullptr) << c;
    EXPECT_TRUE(b->value("activeInHierarchy", false)) << c << " is not shown";
    const Json* caption = screens_test::FindInDump(*b, "Caption");
    const Json* picture = screens_test::FindInDump(*b, "Picture");
    ASSERT_TRUE(caption && picture && caption->contains("textSize")) << c;
    EXPECT_LE((*caption)["textSize"][0].get<float>(), 0.75f * (*picture)["rect"][2].get<float>())
        << c << ": the caption fills its button";
  }

  // Away from the texts' lines the panel's face is light; the texts put dark writing on it.
  const double light = Share(png, run.App(), inner, [](int r, int g, int b) { return r > 215 && g > 215 && b > 215; });
  const double dark = Share(png, run.App(), inner, [](int r, int g, int b) { return r < 120 && g < 120 && b < 150; });
  EXPECT_GT(light, 0.5) << "no panel drawn";
  EXPECT_GT(dark, 0.003) << "no writing drawn";
}

void EachNoticeAndThePrivacyPanel(const std::string& lang, Screen size) {
  TempDir tmp;
  const std::string tag = lang + (size.width == 1080 ? "" : "-" + std::to_string(size.width) + "x" + std::to_string(size.height));
  const std::string dir = ShotsDir(tmp);
  {
    const std::string news =
        R"([{"DiscriptJP":"あたらしい ステージが ふえました！\nこんどの おやすみに あそんでみてね。","DiscriptEN":"New stages are here!\nHave fun on your next holiday.","LinkURL":"https://mitokaro.example/news/1"}])";
    struct Case {
      std::string name;
      std::string what, body;
      std::string panel;
      std::vector<std::string> controls;
    };
    const Case cases[] = {
        {"news", "Nortification", news, "AlertNews", {"NewsCheckObj", "NewsCloseObj"}},
        {"update", "Property",
         R"([{"Bundle":"test.bundle","Maintenance":"False","ReviewVer":"0.0.0","AndroidID":"jp.mojimekuri.app","AndroidVer":"9.0.0"}])",
         "AlertUpdate", {"UpdateButton"}},
        {"maintenance", "Property", R"([{"Bundle":"All","Maintenance":"True"}])", "AlertMaintenance",
         {"MaintenanceButton"}},
        {"network", "CommonInfo", "Error", "AlertNetwork", {"NetworkButton"}},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      Server server;
      server.Set(c.what, 200, c.body);
      if (c.name == "network") server.Set("Nortification", 200, news);  // a notice due besides the failure
      HouseRun run(Drawn(server, lang, size));
      ASSERT_TRUE(run.Until([&] { return run.ChainDone(); }));
      run.Seconds(0.6);
      ExpectNotice(run, dir + "/notice-" + c.name + "-" + tag + ".png", c.panel, c.controls);
    }

    Server server;
    // The desktop's web view, which draws the page's area (its browser goes to the recording opener).
    Options drawn = Drawn(server, lang, size);
    drawn.desktopWebView = true;
    HouseRun run(drawn);
    ASSERT_TRUE(run.Until([&] { return run.StartShown(); }));
    run.Tesmir().canvas->SetEnabled(true);
    run.Tesmir().AlertObj->SetActive(true);
    run.Tesmir().AlertAtt->SetActive(true);
    run.Seconds(0.2);
    ExpectNotice(run, dir + "/notice-tracking-" + tag + ".png", "AlertAtt",
                 {"AttAllowButton", "AttExtendButton", "AttNotAllowButton"});
    run.Tesmir().ButtonControl("NotAllow");
    run.Seconds(0.5);

    run.Session().webview.type = "privacy";
    run.Tesmir().canvas->SetEnabled(true);
    run.Tesmir().WebViewObj->SetActive(true);
    run.Seconds(0.1);
    ExpectPicture(run, dir + "/privacy-sliding-" + tag + ".png");
    run.Seconds(0.5);
    ExpectPicture(run, dir + "/privacy-" + tag + ".png");
    EXPECT_EQ(run.Urls().opened.size(), 1u);  // the desktop's browser, once the page has loaded
    run.Tesmir().WebViewObj->Find<game::TesmirWebViewMng>()->OnCloseButton();
    run.Seconds(0.3);
  }
}

TEST(HouseScreens, JapaneseNoticesAndPrivacyPanel) { EachNoticeAndThePrivacyPanel("ja", {1080, 1920}); }
TEST(HouseScreens, EnglishNoticesAndPrivacyPanel) { EachNoticeAndThePrivacyPanel("en", {1080, 1920}); }
TEST(HouseScreens, JapaneseNoticesOnATablet) { EachNoticeAndThePrivacyPanel("ja", {1536, 2048}); }
TEST(HouseScreens, EnglishNoticesOnATablet) { EachNoticeAndThePrivacyPanel("en", {1536, 2048}); }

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

// A desktop whose browser does not start: the opener hands nothing on.
class NoBrowser : public eng::UrlOpener {
 public:
  bool Open(const std::string&) override { return false; }
};

// The privacy button of the loading screen, through the real screens and the desktop's own web
// view: the panel's page area says, in the panel's language, whether the page went to the
// browser, with its writing drawn inside the area, and the close button takes it all away.
TEST(HouseScreens, ThePrivacyPanelSaysWhereThePageWent) {
  struct Case {
    std::string name, lang;
    bool browser;
    std::string line, notThere;
  };
  const std::vector<Case> cases = {
      {"ja", "ja", true, "ブラウザで ひらきました", "Opened"},
      {"en", "en", true, "Opened in your browser", "ブラウザ"},
      {"ja-no-browser", "ja", false, "ブラウザで ひらけませんでした", "ひらきました"},
  };
  TempDir tmp;
  const std::string dir = ShotsDir(tmp);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Server server;
    Options o = Drawn(server, c.lang);
    o.desktopWebView = true;
    if (!c.browser) o.services.urls = [](eng::Context&) { return std::make_shared<NoBrowser>(); };
    HouseRun run(o);
    ASSERT_TRUE(run.Until([&] { return run.StartShown(); }));
    ASSERT_TRUE(run.Tap(*run.Session().load.mng->PrivacyButton));
    run.Seconds(0.5);
    const std::string png = dir + "/privacy-message-" + c.name + ".png";
    ExpectPicture(run, png);

    const Json dump = Json::parse(run.App().DumpSceneJson());
    const Json* area = screens_test::FindInDump(dump, "WebviewObjRectTransform");
    ASSERT_NE(area, nullptr);
    const Box page = screens_test::UiBox("area", (*area)["rect"]);
    const Json* view = screens_test::FindInDump(*area, "WebView");
    ASSERT_NE(view, nullptr) << "no web view over the page area";
    std::vector<std::string> texts;
    screens_test::EachInDump(*view, [&](const Json& t) {
      if (!t.value("activeInHierarchy", false) || t.value("text", "").empty()) return;
      texts.push_back(t["text"].get<std::string>());
      ASSERT_TRUE(t.contains("textSize"));
      // Centred in its box, inside the page area.
      const Box r = screens_test::UiBox("text", t["rect"]);
      const float w = t["textSize"][0].get<float>(), h = t["textSize"][1].get<float>();
      const Box drawn{"drawn", r.left + (r.width - w) / 2, r.bottom + (r.height - h) / 2, w, h};
      EXPECT_GT(w, 0);
      EXPECT_GE(drawn.left, page.left);
      EXPECT_LE(drawn.Right(), page.Right());
      EXPECT_GE(drawn.bottom, page.bottom);
      EXPECT_LE(drawn.Top(), page.Top());
      const double dark = Share(png, run.App(), drawn, [](int r, int g, int b) { return r < 140 && g < 150 && b < 170; });
      EXPECT_GT(dark, 0.02) << "no writing drawn";
    });
    ASSERT_EQ(texts.size(), 1u) << "the page area shows no line of its own";
    EXPECT_EQ(texts[0].substr(0, c.line.size()), c.line) << texts[0];
    EXPECT_EQ(texts[0].find(c.notThere), std::string::npos) << texts[0];
    const double light = Share(png, run.App(), page, [](int r, int g, int b) { return r > 230 && g > 230 && b > 230; });
    EXPECT_GT(light, 0.8) << "the page area is not drawn";

    eng::Object* close = run.Find("CloseButton");
    ASSERT_NE(close, nullptr);
    ASSERT_TRUE(run.Tap(*close));
    run.Seconds(0.4);
    EXPECT_EQ(run.Find("WebView"), nullptr);
    EXPECT_FALSE(run.OverlayOn());
    EXPECT_FALSE(run.Active(run.Tesmir().WebViewObj));
  }
}

}  // namespace
}  // namespace housetest
