/*
 * Replaces the web view, URL opener and tracking request in tests by recording calls instead of
 * reaching outside. The factory and its views append to one shared list, so creation, view calls
 * and destruction keep a single order that Count and CountPrefix search. The opener keeps accepted
 * and refused addresses apart, and tracking answers from fields the test sets.
 */
#include <algorithm>

#include "engine/core/Object.hpp"
#include "engine/core/Scene.hpp"
#include "engine/platform/headless/ScriptedFacilities.hpp"

namespace eng {

namespace {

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
    // Gives "show", "show fade", "show slide" or "show fade slide"; the duration is not recorded.
    calls_->push_back(std::string("show") + (fade ? " fade" : "") + (slide ? " slide" : ""));
  }

 private:
  std::shared_ptr<std::vector<std::string>> calls_;
};

}  // namespace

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

// "load " counts loads of whatever address, where Count needs the exact text; an empty prefix
// counts the whole list.
int ScriptedWebViewFactory::CountPrefix(const std::string& prefix) const {
  return static_cast<int>(std::count_if(calls_->begin(), calls_->end(),
                                        [&](const std::string& c) { return c.starts_with(prefix); }));
}

bool ScriptedUrlOpener::Open(const std::string& url) {
  if (!IsOpenableUrl(url)) {
    refused.push_back(url);
    LogRefusedUrl(log_, url);
    return false;
  }
  opened.push_back(url);
  return true;
}

std::shared_ptr<TrackingRequestOp> ScriptedTracking::RequestAuthorization() {
  ++requests;
  auto op = std::make_shared<TrackingRequestOp>(time_, 1);
  // Read at the time of the request: changing answer afterwards does not alter an operation
  // already returned.
  op->status = available ? answer : TrackingStatus::NotSupported;
  return op;
}

}  // namespace eng
