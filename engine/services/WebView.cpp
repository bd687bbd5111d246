#include "engine/services/WebView.hpp"

#include <algorithm>

#include "engine/core/Context.hpp"
#include "engine/core/Object.hpp"
#include "engine/core/Scene.hpp"
#include "engine/services/Services.hpp"
#include "engine/services/UrlOpener.hpp"
#include "engine/ui/Ui.hpp"

namespace eng {

namespace {

RectTransform& Fill(Object& o) {
  auto* r = o.Find<RectTransform>();
  if (!r) r = &o.Add<RectTransform>();
  r->anchorMin = {0, 0};
  r->anchorMax = {1, 1};
  r->pivot = {0.5f, 0.5f};
  r->anchoredPosition = {0, 0};
  r->sizeDelta = {0, 0};
  return *r;
}

// The desktop's page: a white area with the address, a spinner line while loading, and the
// address handed to the system browser once loaded.
class DesktopWebView : public WebView {
  ENG_COMPONENT(DesktopWebView)
 public:
  void OnAdded() override {
    Object& page = Owner().AddChild("Page");
    Fill(page);
    page.Add<Image>().color = {1, 1, 1, 1};  // takes the presses a native view would take
    Object& line = page.AddChild("Address");
    auto& r = Fill(line);
    r.sizeDelta = {-80, -80};
    text_ = &line.Add<Text>();
    text_->fontSize = 26;
    text_->color = {0.25f, 0.3f, 0.4f, 1};
    page.SetActive(false);
    page_ = &page;
  }

  void Load(const std::string& url) override {
    WebView::Load(url);
    loading_ = true;
    loadedFrame_ = Ctx().time.frame + 1;
    Refresh();
  }

  void Show(bool fade, bool slide, float duration) override {
    WebView::Show(fade, slide, duration);
    Refresh();
  }

  void SetSpinner(bool on) override {
    WebView::SetSpinner(on);
    Refresh();
  }

  void Update() override {
    if (!loading_ || Ctx().time.frame < loadedFrame_) return;
    loading_ = false;
    Context& ctx = Ctx();
    if (ctx.services && ctx.services->urls) {
      ctx.services->urls->Open(url_);
    } else {
      ctx.log.Error("Web view: no way to open " + url_);
    }
    Refresh();
  }

 private:
  void Refresh() {
    if (!page_) return;
    page_->SetActive(shown_);
    if (loading_ && spinner_) {
      text_->text = "…\n\n" + url_;
    } else if (!loading_ && !url_.empty()) {
      text_->text = "ブラウザで ひらきました\nOpened in your browser\n\n" + url_;
    } else {
      text_->text = url_;
    }
  }

  Object* page_ = nullptr;
  Text* text_ = nullptr;
  bool loading_ = false;
  std::uint64_t loadedFrame_ = 0;
};

class ScriptedWebView : public WebView {
  ENG_COMPONENT(ScriptedWebView)
 public:
  explicit ScriptedWebView(std::shared_ptr<std::vector<std::string>> calls) : calls_(std::move(calls)) {}
  void SetFrame(RectTransform& rect) override {
    WebView::SetFrame(rect);
    calls_->push_back("frame");
  }
  void SetSpinner(bool on) override {
    WebView::SetSpinner(on);
    calls_->push_back(on ? "spinner on" : "spinner off");
  }
  void SetBackButtonHandling(bool on) override {
    WebView::SetBackButtonHandling(on);
    calls_->push_back(on ? "back on" : "back off");
  }
  void Load(const std::string& url) override {
    WebView::Load(url);
    calls_->push_back("load " + url);
  }
  void Show(bool fade, bool slide, float duration) override {
    WebView::Show(fade, slide, duration);
    calls_->push_back(std::string("show") + (fade ? " fade" : "") + (slide ? " slide" : ""));
  }

 private:
  std::shared_ptr<std::vector<std::string>> calls_;
};

}  // namespace

void WebView::SetFrame(RectTransform& rect) {
  frame_ = &rect;
  Object& self = Owner();
  if (self.Parent() != &rect.Owner()) self.SetParent(&rect.Owner(), false);
  Fill(self);
}

void WebView::Load(const std::string& url) { url_ = url; }

void WebView::Show(bool /*fade*/, bool /*slide*/, float /*duration*/) { shown_ = true; }

void WebViewFactory::Destroy(WebView& view) { view.Owner().Destroy(); }

WebView& DesktopWebViewFactory::Create(Scene& scene) {
  return scene.CreateObject("WebView").Add<DesktopWebView>();
}

WebView& ScriptedWebViewFactory::Create(Scene& scene) {
  calls_->push_back("create");
  return scene.CreateObject("WebView").Add<ScriptedWebView>(calls_);
}

void ScriptedWebViewFactory::Destroy(WebView& view) {
  calls_->push_back("destroy");
  WebViewFactory::Destroy(view);
}

int ScriptedWebViewFactory::Count(const std::string& call) const {
  return static_cast<int>(std::count(calls_->begin(), calls_->end(), call));
}

int ScriptedWebViewFactory::CountPrefix(const std::string& prefix) const {
  return static_cast<int>(std::count_if(calls_->begin(), calls_->end(),
                                        [&](const std::string& c) { return c.starts_with(prefix); }));
}

}  // namespace eng
