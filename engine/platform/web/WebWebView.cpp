#include "engine/platform/web/WebWebView.hpp"

#include <SDL.h>
#include <emscripten.h>

#include <algorithm>
#include <array>

#include "engine/core/Context.hpp"
#include "engine/core/Object.hpp"
#include "engine/core/Scene.hpp"
#include "engine/net/Url.hpp"
#include "engine/platform/Services.hpp"
#include "engine/platform/UrlOpener.hpp"
#include "engine/platform/desktop/DesktopWebView.hpp"
#include "engine/ui/Canvas.hpp"
#include "engine/ui/RectTransform.hpp"
#include "engine/ui/UiSystem.hpp"

// clang-format off
EM_JS(int, moji_view_create, (), { return Module['mojiWebView'].create(); });
EM_JS(void, moji_view_load, (int id, const char* url, int waitMs), {
  Module['mojiWebView'].load(id, UTF8ToString(url), waitMs);
});
EM_JS(int, moji_view_state, (int id), { return Module['mojiWebView'].state(id); });
EM_JS(void, moji_view_show, (int id, int on), { Module['mojiWebView'].show(id, on !== 0); });
EM_JS(void, moji_view_place, (int id, float x, float y, float w, float h), {
  Module['mojiWebView'].place(id, x, y, w, h);
});
EM_JS(void, moji_view_remove, (int id), { Module['mojiWebView'].remove(id); });
EM_JS(int, moji_view_may_open, (), { return Module['mojiWebView'].mayOpen() ? 1 : 0; });
// clang-format on

namespace eng {

Vec2 web::ScreenToPage(const Context& ctx, Vec2 p) {
  SDL_Window* w = SDL_GetWindowFromID(1);
  SDL_Renderer* r = w ? SDL_GetRenderer(w) : nullptr;
  int ww = 0, wh = 0, ow = 0, oh = 0;
  if (!w || !r || SDL_GetRendererOutputSize(r, &ow, &oh) != 0 || ow <= 0) return p;
  SDL_GetWindowSize(w, &ww, &wh);
  const float k = static_cast<float>(ww) / ow;
  return {(p.x + (ow - ctx.screenWidth) / 2) * k, (p.y + (oh - ctx.screenHeight) / 2) * k};
}

namespace {

// The state webview.js reports.
enum FrameState { kWaiting = 0, kFramed = 1, kGaveUp = 2 };

class WebWebView : public DrawnWebView {
  ENG_COMPONENT(WebWebView)
 public:
  void OnAdded() override {
    DrawnWebView::OnAdded();
    id_ = moji_view_create();
  }

  void OnEnable() override {
    StartSequence(Follow());
    moji_view_show(id_, shown_);
  }

  void OnDisable() override { moji_view_show(id_, 0); }

  void OnDestroy() override { moji_view_remove(id_); }

  void Load(const std::string& url) override {
    WebView::Load(url);
    if (!IsHttpUrl(url)) {
      Ctx().log.Error("Web page not loaded, not an http or https address: " + url.substr(0, 200));
      SetPage(Page::NotOpened);
      return;
    }
    waiting_ = true;
    moji_view_load(id_, url.c_str(), web::kFrameWaitMs);
    SetPage(Page::Loading);
  }

  void Show(bool fade, bool slide, float duration) override {
    DrawnWebView::Show(fade, slide, duration);
    moji_view_show(id_, 1);
  }

  void Update() override {
    if (!waiting_) return;
    const int state = moji_view_state(id_);
    if (state == kWaiting) return;
    waiting_ = false;
    if (state == kFramed) {
      Ctx().log.Info("Web page shown in its frame: " + url_);
      SetPage(Page::Framed);
      return;
    }
    // A refused frame looks like a loaded one from outside; the page never said it loaded.
    Ctx().log.Info("Web page not shown in a frame within " + std::to_string(web::kFrameWaitMs / 1000) +
                   " s; handed to a new tab");
    // Without a user activation still running the browser blocks the new tab.
    const bool mayOpen = moji_view_may_open() != 0;
    const bool opened = Ctx().Services().urls->Open(url_) && mayOpen;
    SetPage(opened ? Page::InBrowser : Page::NotOpened);
  }

 private:
  // After each frame is drawn, with this frame's layout: the frame over the rectangle.
  Task Follow() {
    for (;;) {
      co_await EndOfFrame();
      Place();
    }
  }

  void Place() {
    std::array<float, 4> box{0, 0, 0, 0};
    if (const RectTransform* rect = frame_) {
      const Canvas* canvas = nullptr;
      for (const Object* o = &rect->Owner(); o; o = o->Parent()) {
        if (const Canvas* c = o->Find<Canvas>()) canvas = c;
      }
      if (canvas && canvas->Enabled() && rect->Owner().ActiveInHierarchy()) {
        VisitUi(const_cast<Canvas&>(*canvas), [&](const UiElement& e) {
          if (e.object != &rect->Owner()) return;
          float l = 1e30f, t = 1e30f, r = -1e30f, b = -1e30f;
          for (const Vec2 k : {Vec2{0, 0}, Vec2{1, 0}, Vec2{0, 1}, Vec2{1, 1}}) {
            const Vec2 c = e.toCanvas.Apply({e.left + k.x * e.width, e.bottom + k.y * e.height});
            const Vec2 p = web::ScreenToPage(Ctx(), CanvasToScreen(*canvas, c));
            l = std::min(l, p.x);
            r = std::max(r, p.x);
            t = std::min(t, p.y);
            b = std::max(b, p.y);
          }
          box = {l, t, r - l, b - t};
        });
      }
    }
    if (box == placed_) return;
    placed_ = box;
    moji_view_place(id_, box[0], box[1], box[2], box[3]);
  }

  int id_ = 0;
  bool waiting_ = false;
  std::array<float, 4> placed_{-1, -1, -1, -1};
};

}  // namespace

WebView& WebWebViewFactory::Create(Scene& scene) { return scene.CreateObject("WebView").Add<WebWebView>(); }

}  // namespace eng
