// The browser's entry: mounts the persistent folder, then starts the game as the desktop program
// does (app/Launch.hpp) and hands the frames to the browser (engine/platform/web/WebPage.hpp).
// `?autoplay=all|0..3` and `?seed=N` in the page's address play the road as `--autoplay` and
// `--seed` do (`&frames=N`: N game frames per animation frame); on a page served from this machine `?site=ADDRESS` sets the maker's web site
// (house.site_url). The house web service's admin page starts the game in a frame with
// `#house=live` (its published answers) or `#preview=TOKEN` (its draft's), both on the page's own
// origin, and `&lang=ja|en`. What the page's tests read of the game is here too.
#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/Launch.hpp"
#include "app/autoplay/Autoplay.hpp"
#include "app/autoplay/AutoplayRoad.hpp"
#include "engine/app/App.hpp"
#include "engine/core/Object.hpp"
#include "engine/core/Scene.hpp"
#include "engine/gfx/SpriteRenderer.hpp"
#include "engine/io/Prefs.hpp"
#include "engine/net/Url.hpp"
#include "engine/platform/web/WebPage.hpp"
#include "engine/platform/web/WebStore.hpp"
#include "engine/platform/web/WebWebView.hpp"
#include "engine/ui/UiSystem.hpp"
#include "game/common/Session.hpp"
#include "game/play/Modes.hpp"
#include "game/screens/LoadMng.hpp"
#include "game/screens/StartMng.hpp"

namespace {

// clang-format off
EM_JS(void, moji_mount, (), { Module['moji'].mountPersistent(function () { Module['_moji_start'](); }); });
// The full kana face's path: the page names the file by its content hash.
EM_JS(char*, moji_full_font, (), {
  const v = Module['fullFont'] || '/fonts/full/MTLmr3m.ttf';
  const n = lengthBytesUTF8(v) + 1;
  const p = _malloc(n);
  stringToUTF8(v, p, n);
  return p;
});
// clang-format on

std::unique_ptr<eng::App> app;
std::unique_ptr<autoplay::AutoplayRoad> road;

// A preview token of the house service: lower-case hex, as it makes them.
bool HexToken(const std::string& t) {
  if (t.empty() || t.size() > 128) return false;
  for (const char c : t) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// What the page waits for, told once each: the start button offered (the first screen is up, so
// its service worker may be registered) and the first result screen (a finished game, after
// which it asks the browser to keep its storage).
void TellPage() {
  static bool offered = false, finished = false;
  if (!offered) {
    const game::LoadMng* m = game::Session::Of(app->Ctx()).load.mng;
    if ((m && m->StartButton && m->StartButton->ActiveInHierarchy()) || app->GetScene().FindActive("StartScene")) {
      offered = true;
      eng::web::TellPage("start-button");
    }
  }
  if (!finished && app->GetScene().FindActive("ResultScene")) {
    finished = true;
    eng::web::TellPage("result");
  }
}

// A best-time row of the title as drawn, highest digit first; a blank where no digit shows.
std::string RowText(const std::array<eng::SpriteRenderer*, 4>& row) {
  std::string out;
  for (int i = 3; i >= 0; --i) {
    char c = '?';
    if (!row[i] || !row[i]->sprite) {
      c = ' ';
    } else {
      for (int d = 0; d < 10; ++d) {
        if (row[i]->sprite == game::Session::Of(app->Ctx()).ui.cmnNums[d]) c = static_cast<char>('0' + d);
      }
    }
    out += c;
  }
  return out;
}

}  // namespace

// What the page's tests look at: the frame, the screens shown and the loading screen's start
// button (its centre in CSS pixels while it is shown), as one JSON text.
extern "C" EMSCRIPTEN_KEEPALIVE const char* moji_state() {
  static std::string out;
  if (!app) return "{}";
  const eng::Scene& scene = app->GetScene();
  out = "{\"frame\":" + std::to_string(app->Ctx().time.frame) + ",\"screens\":[";
  bool first = true;
  for (const char* name : {"TurnScreen", "LoadScene", "StartScene", "HowtoScene", "GameScene", "ResultScene"}) {
    if (!scene.FindActive(name)) continue;
    out += std::string(first ? "" : ",") + "\"" + name + "\"";
    first = false;
  }
  out += "]";
  game::Session& session = game::Session::Of(app->Ctx());
  const game::LoadMng* m = session.load.mng;
  if (m && m->StartButton && m->StartButton->ActiveInHierarchy()) {
    if (const eng::Vec2 at = eng::UiScreenCenter(scene, *m->StartButton); at.x >= 0) {
      const eng::Vec2 p = eng::web::ScreenToPage(app->Ctx(), at);
      out += ",\"start\":[" + std::to_string(p.x) + "," + std::to_string(p.y) + "]";
    }
  }
  out += ",\"screen\":[" + std::to_string(app->Ctx().screenWidth) + "," + std::to_string(app->Ctx().screenHeight) + "]";
  // The bests as the store holds them and as the title's rows show them.
  out += ",\"bests\":[";
  for (int n = 0; n < static_cast<int>(std::size(game::kModes)); ++n) {
    const float best = app->GetPrefs().GetFloat(game::BestKey(n));
    out += (n ? "," : "") + (std::isfinite(best) ? autoplay::ShortestText(best) : std::string("null"));
  }
  out += "]";
  if (const game::StartMng* title = session.start.mng) {
    out += ",\"titleRows\":[";
    for (std::size_t n = 0; n < title->BestDigs.size(); ++n) {
      out += std::string(n ? "," : "") + "\"" + RowText(title->BestDigs[n]) + "\"";
    }
    out += "]";
  }
  out += "}";
  return out.c_str();
}

// The object tree as the desktop's --dump-scene writes it: which notice is up, and its texts.
extern "C" EMSCRIPTEN_KEEPALIVE const char* moji_scene() {
  static std::string out;
  out = app ? app->DumpSceneJson() : "{}";
  return out.c_str();
}

// The centre of the shown object `name` in the page's CSS pixels, as "[x,y]", or "null".
extern "C" EMSCRIPTEN_KEEPALIVE const char* moji_where(const char* name) {
  static std::string out;
  const auto p = app ? eng::web::WhereOnPage(*app, name) : std::nullopt;
  out = p ? "[" + std::to_string(p->x) + "," + std::to_string(p->y) + "]" : "null";
  return out.c_str();
}

extern "C" EMSCRIPTEN_KEEPALIVE void moji_start() {
  eng::AppOptions o = launch::GameOptions();
  o.headless = false;
  o.pace = false;  // the animation frame paces
  o.width = std::max(1, eng::web::PageWidth());
  o.height = std::max(1, eng::web::PageHeight());
  o.touchFirst = eng::web::PageTouchFirst();
  o.assetsDir = "/assets";
  char* fullFont = moji_full_font();
  const std::string fullFontPath = fullFont;
  std::free(fullFont);
  o.settingOverrides = {{"data_dir", "/data"},
                        {"cache_dir", "/tmp/cache"},
                        {"font.path", "/fonts/MTLmr3m.ttf"},
                        {"font.latin_path", "/fonts/Quicksand-Medium.ttf"},
                        {"font.fallback_path", fullFontPath}};
  // Only a page served from this machine may name the maker's web site: a link to the real page
  // cannot put another site's page in the privacy panel.
  if (const auto site = eng::web::PageParam("site"); site && eng::web::PageIsLocal() && eng::IsHttpUrl(*site)) {
    o.settingOverrides.emplace_back("house.site_url", *site);
  }
  if (const auto seed = eng::web::PageParam("seed")) {
    o.seed = static_cast<std::uint32_t>(std::strtoul(seed->c_str(), nullptr, 10));
  }
  // Only the page's own origin: a link cannot send the house client to another host.
  const std::string origin = eng::web::PageOrigin();
  if (const auto token = eng::web::FragmentParam("preview"); token && HexToken(*token) && eng::IsHttpUrl(origin)) {
    o.settingOverrides.emplace_back("house.base_url", origin + "/preview/" + *token);
  } else if (const auto house = eng::web::FragmentParam("house"); house && *house == "live" && eng::IsHttpUrl(origin)) {
    o.settingOverrides.emplace_back("house.base_url", origin);
  }
  if (const auto lang = eng::web::FragmentParam("lang"); lang && (*lang == "ja" || *lang == "en")) {
    o.settingOverrides.emplace_back("lang", *lang);
  }
  std::vector<int> modes;
  if (const auto road = eng::web::PageParam("autoplay")) modes = launch::AutoplayModes(*road).value_or(modes);
  // The road counts game time in frames, as the desktop's headless autoplay does, so both play
  // the same game.
  o.fixedStep = !modes.empty();
  // The road's house client gets no address, so every request fails at once, as with no network,
  // and its games are those of the desktop's road on a fresh data folder.
  if (!modes.empty()) o.settingOverrides.emplace_back("house.base_url", "none");
  app = std::make_unique<eng::App>(o);
  if (const std::string missing = app->MissingEssentials(); !missing.empty()) {
    app->GetLog().Error(missing);
    return;
  }
  // A phone opened in landscape shows how to turn it, and the game begins once it is upright.
  // The road plays on the page as it is.
  launch::BuildStartScene(*app, !modes.empty());
  // Another tab's bests, taken into this tab's store, show on the title at once.
  eng::web::ServeStore(app->GetPrefs(), "recBestScr", [] {
    if (eng::Object* title = app->GetScene().FindActive("StartScene")) {
      if (auto* start = title->Find<game::StartMng>()) start->BestCtr();
    }
  });
  if (modes.empty()) {
    eng::web::HandFramesToBrowser(*app, TellPage);
    return;
  }
  // The road goes one drawn frame per animation frame, as a child's game would. `?frames=N` plays
  // N game frames in each, only the last drawn, so that a test's road takes seconds, not minutes.
  int perAnimationFrame = 1;
  if (const auto n = eng::web::PageParam("frames")) {
    perAnimationFrame = static_cast<int>(std::clamp(std::strtol(n->c_str(), nullptr, 10), 1L, 1000L));
  }
  road = std::make_unique<autoplay::AutoplayRoad>(*app, modes, "");
  eng::web::HandFramesToBrowser(*app, TellPage, [perAnimationFrame] {
    if (!road) return false;
    bool going = road->Step();
    for (int i = 1; going && i < perAnimationFrame; ++i) {
      app->SetDrawing(false);
      app->Frame();
      app->SetDrawing(true);
      going = road->Step();
    }
    if (going) return true;
    std::printf("autoplay: done %d\n", road->Code());
    std::fflush(stdout);
    road.reset();
    return false;
  });
}

int main() {
  moji_mount();
  return 0;
}
