// The browser's entry: mounts the persistent folder, then builds the main scene as the desktop
// program does and hands the frame to the browser's animation frame. `?autoplay=all|0..3` and
// `?seed=N` in the page's address play the road as `--autoplay` and `--seed` do; on a page served
// from this machine `?site=ADDRESS` sets the maker's web site (house.site_url). The house web
// service's admin page starts the game in a frame with `#house=live` (its published answers) or
// `#preview=TOKEN` (its draft's), both on the page's own origin, and `&lang=ja|en`.
#include <SDL.h>
#include <emscripten.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/Identity.hpp"
#include "app/autoplay/Autoplay.hpp"
#include "app/autoplay/AutoplayRoad.hpp"
#include "design/MainScene.hpp"
#include "engine/app/App.hpp"
#include "engine/core/Log.hpp"
#include "engine/core/Object.hpp"
#include "engine/core/Scene.hpp"
#include "engine/net/Url.hpp"
#include "engine/platform/web/WebWebView.hpp"
#include "engine/gfx/SpriteRenderer.hpp"
#include "engine/io/Prefs.hpp"
#include "engine/platform/web/WebStore.hpp"
#include "engine/ui/UiSystem.hpp"
#include "game/common/Session.hpp"
#include "game/play/Modes.hpp"
#include "game/screens/LoadMng.hpp"
#include "game/screens/StartMng.hpp"
#include "game/screens/UiMng.hpp"

namespace {

// clang-format off
EM_JS(char*, moji_param, (const char* name), {
  const v = new URLSearchParams(location.search).get(UTF8ToString(name));
  if (v === null) return 0;
  const n = lengthBytesUTF8(v) + 1;
  const p = _malloc(n);
  stringToUTF8(v, p, n);
  return p;
});
// The same from the address's fragment, which never reaches a server or its log.
EM_JS(char*, moji_fragment_param, (const char* name), {
  const v = new URLSearchParams(location.hash.slice(1)).get(UTF8ToString(name));
  if (v === null) return 0;
  const n = lengthBytesUTF8(v) + 1;
  const p = _malloc(n);
  stringToUTF8(v, p, n);
  return p;
});
EM_JS(char*, moji_origin, (), {
  const v = location.origin;
  const n = lengthBytesUTF8(v) + 1;
  const p = _malloc(n);
  stringToUTF8(v, p, n);
  return p;
});
// A page served from this machine (the browser test, ./run --web).
EM_JS(int, moji_page_is_local, (), {
  return ['127.0.0.1', 'localhost', '[::1]'].indexOf(location.hostname) >= 0 ? 1 : 0;
});
EM_JS(int, moji_window_width, (), { return window.innerWidth; });
EM_JS(int, moji_window_height, (), { return window.innerHeight; });
// A phone or tablet: the page's main pointer is a finger. A laptop's touch screen beside its
// mouse or touchpad is not.
EM_JS(int, moji_touch_first, (), { return window.matchMedia && window.matchMedia('(pointer: coarse)').matches ? 1 : 0; });
EM_JS(void, moji_mount, (), { Module['moji'].mountPersistent(function () { Module['_moji_start'](); }); });
EM_JS(void, moji_sync, (), { Module['moji'].syncIfDirty(); });
EM_JS(void, moji_frame_done, (), { if (Module['onGameFrame']) Module['onGameFrame'](); });
EM_JS(int, moji_take_hidden, (), { return Module['moji'].takeHidden(); });
EM_JS(void, moji_game_event, (const char* what), {
  if (Module['onGameEvent']) Module['onGameEvent'](UTF8ToString(what));
});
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

bool Take(char* v, std::string& out) {
  if (!v) return false;
  out = v;
  std::free(v);
  return true;
}
bool Param(const char* name, std::string& out) { return Take(moji_param(name), out); }
bool FragmentParam(const char* name, std::string& out) { return Take(moji_fragment_param(name), out); }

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
      moji_game_event("start-button");
    }
  }
  if (!finished && app->GetScene().FindActive("ResultScene")) {
    finished = true;
    moji_game_event("result");
  }
}

void Frame() {
  // No frame runs while the page is hidden; the first one after it goes as after a minimised
  // window: a hidden frame ends every press and holds the clock, and the game's time goes on
  // by one frame, not by the time it was away.
  if (moji_take_hidden()) {
    app->SetHidden(true);
    app->Frame();
    app->SetHidden(false);
  }
  app->Frame();
  // A preference written in this frame goes to the browser's storage now.
  moji_sync();
  TellPage();
  moji_frame_done();
}

// A point of the scene's screen in the page's CSS pixels.
void ToPage(float& x, float& y) {
  const eng::Vec2 p = eng::web::ScreenToPage(app->Ctx(), {x, y});
  x = p.x;
  y = p.y;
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
    eng::Vec2 p = eng::UiScreenCenter(scene, *m->StartButton);
    if (p.x >= 0) {
      ToPage(p.x, p.y);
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

// The centre of the shown object `name` in the page's CSS pixels, as "[x,y]", or "null": a
// user-interface element where it was laid out, a world object through the main camera.
extern "C" EMSCRIPTEN_KEEPALIVE const char* moji_where(const char* name) {
  static std::string out;
  out = "null";
  if (!app) return out.c_str();
  const eng::Object* o = app->GetScene().FindActive(name);
  if (!o) return out.c_str();
  eng::Vec2 p = app->UiToScreen(*o);
  if (p.x < 0 && p.y < 0) {
    const eng::Vec3 w = o->Position();
    p = app->WorldToScreen({w.x, w.y});
  }
  ToPage(p.x, p.y);
  out = "[" + std::to_string(p.x) + "," + std::to_string(p.y) + "]";
  return out.c_str();
}

extern "C" EMSCRIPTEN_KEEPALIVE void moji_start() {
  eng::AppOptions o;
  o.identity = moji::GameIdentity();
  o.headless = false;
  o.pace = false;  // the animation frame paces
  o.width = std::max(1, moji_window_width());
  o.height = std::max(1, moji_window_height());
  o.touchFirst = moji_touch_first() != 0;
  o.assetsDir = "/assets";
  char* fullFont = moji_full_font();
  const std::string fullFontPath = fullFont;
  std::free(fullFont);
  o.settingOverrides = {{"data_dir", "/data"},
                        {"cache_dir", "/tmp/cache"},
                        {"font.path", "/fonts/MTLmr3m.ttf"},
                        {"font.latin_path", "/fonts/Quicksand-Medium.ttf"},
                        {"font.fallback_path", fullFontPath}};
  std::string text;
  // Only a page served from this machine may name the maker's web site: a link to the real page
  // cannot put another site's page in the privacy panel.
  if (moji_page_is_local() && Param("site", text) && eng::IsHttpUrl(text)) {
    o.settingOverrides.emplace_back("house.site_url", text);
  }
  // Only the page's own origin: a link cannot send the house client to another host.
  std::string origin;
  Take(moji_origin(), origin);
  if (FragmentParam("preview", text) && HexToken(text) && eng::IsHttpUrl(origin)) {
    o.settingOverrides.emplace_back("house.base_url", origin + "/preview/" + text);
  } else if (FragmentParam("house", text) && text == "live" && eng::IsHttpUrl(origin)) {
    o.settingOverrides.emplace_back("house.base_url", origin);
  }
  if (FragmentParam("lang", text) && (text == "ja" || text == "en")) o.settingOverrides.emplace_back("lang", text);
  if (Param("seed", text)) o.seed = static_cast<std::uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
  std::vector<int> modes;
  if (Param("autoplay", text)) {
    if (text == "all") {
      for (int m = 0; m < static_cast<int>(std::size(game::kModes)); ++m) modes.push_back(m);
    } else if (text.size() == 1 && game::FindMode(game::kModes, text[0] - '0')) {
      modes = {text[0] - '0'};
    }
  }
  // The road counts game time in frames, as the desktop's headless autoplay does, so both play
  // the same game.
  o.fixedStep = !modes.empty();
  // The road holds the page while it plays, and a fetch cannot answer a page that is held: its
  // house client gets no address, so every request fails at once, as with no network.
  if (!modes.empty()) o.settingOverrides.emplace_back("house.base_url", "none");
  app = std::make_unique<eng::App>(o);
  if (const std::string missing = app->MissingEssentials(); !missing.empty()) {
    app->GetLog().Error(missing);
    return;
  }
  // A phone opened in landscape shows how to turn it, and the game begins once it is upright.
  // The road plays on the page as it is.
  if (modes.empty()) {
    app->BuildScene(design::BuildMainScene, design::BuildTurnScreen);
  } else {
    app->BuildScene(design::BuildMainScene);
  }
  // Another tab's bests, taken into this tab's store, show on the title at once.
  eng::web::ServeStore(app->GetPrefs(), "recBestScr", [] {
    if (eng::Object* title = app->GetScene().FindActive("StartScene")) {
      if (auto* start = title->Find<game::StartMng>()) start->BestCtr();
    }
  });
  if (!modes.empty()) {
    // The road drives its own frames; it holds the page until it is done, and draws none of
    // them (the page shows nothing while held, and the browser would draw them all afterwards).
    app->SetDrawing(false);
    const int code = autoplay::RunAutoplayRoad(*app, modes, "");
    app->SetDrawing(true);
    std::printf("autoplay: done %d\n", code);
    std::fflush(stdout);
  }
  emscripten_set_main_loop(Frame, 0, false);
}

int main() {
  moji_mount();
  return 0;
}
