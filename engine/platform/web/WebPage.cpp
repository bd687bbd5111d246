#include "engine/platform/web/WebPage.hpp"

#include <emscripten.h>

#include <cstdlib>
#include <utility>

#include "engine/app/App.hpp"
#include "engine/core/Object.hpp"
#include "engine/core/Scene.hpp"
#include "engine/platform/web/WebWebView.hpp"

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
EM_JS(int, moji_page_is_local, (), {
  return ['127.0.0.1', 'localhost', '[::1]'].indexOf(location.hostname) >= 0 ? 1 : 0;
});
EM_JS(int, moji_window_width, (), { return window.innerWidth; });
EM_JS(int, moji_window_height, (), { return window.innerHeight; });
EM_JS(int, moji_touch_first, (), { return window.matchMedia && window.matchMedia('(pointer: coarse)').matches ? 1 : 0; });
EM_JS(void, moji_sync, (), { Module['moji'].syncIfDirty(); });
EM_JS(void, moji_frame_done, (), { if (Module['onGameFrame']) Module['onGameFrame'](); });
EM_JS(int, moji_take_hidden, (), { return Module['moji'].takeHidden(); });
EM_JS(void, moji_game_event, (const char* what), {
  if (Module['onGameEvent']) Module['onGameEvent'](UTF8ToString(what));
});
// clang-format on

eng::App* running = nullptr;
std::function<void()> afterEach;
std::function<bool()> scripted;

void Frame() {
  if (scripted && !scripted()) scripted = nullptr;
  if (!scripted && moji_take_hidden()) {
    running->SetHidden(true);
    running->Frame();
    running->SetHidden(false);
  }
  running->Frame();
  moji_sync();
  if (afterEach) afterEach();
  moji_frame_done();
}

}  // namespace

namespace eng::web {

namespace {
std::optional<std::string> Take(char* v) {
  if (!v) return std::nullopt;
  std::string text = v;
  std::free(v);
  return text;
}
}  // namespace

std::optional<std::string> PageParam(const char* name) { return Take(moji_param(name)); }
std::optional<std::string> FragmentParam(const char* name) { return Take(moji_fragment_param(name)); }
std::string PageOrigin() { return Take(moji_origin()).value_or(""); }

bool PageIsLocal() { return moji_page_is_local() != 0; }
int PageWidth() { return moji_window_width(); }
int PageHeight() { return moji_window_height(); }
bool PageTouchFirst() { return moji_touch_first() != 0; }
std::optional<Vec2> WhereOnPage(App& app, const std::string& name) {
  const Object* o = app.GetScene().FindActive(name);
  if (!o) return std::nullopt;
  Vec2 p = app.UiToScreen(*o);
  if (p.x < 0 && p.y < 0) {
    const Vec3 w = o->Position();
    p = app.WorldToScreen({w.x, w.y});
  }
  return ScreenToPage(app.Ctx(), p);
}

void TellPage(const std::string& what) { moji_game_event(what.c_str()); }

void HandFramesToBrowser(App& app, std::function<void()> afterFrame, std::function<bool()> script) {
  running = &app;
  afterEach = std::move(afterFrame);
  scripted = std::move(script);
  emscripten_set_main_loop(Frame, 0, false);
}

}  // namespace eng::web
