#include "engine/core/Context.hpp"
#include "engine/core/Object.hpp"
#include "engine/core/Scene.hpp"
#include "engine/platform/Services.hpp"
#include "engine/platform/desktop/DesktopFacilities.hpp"
#include "engine/ui/Image.hpp"
#include "engine/ui/RectTransform.hpp"
#include "engine/ui/Text.hpp"

namespace eng {

namespace {

// The desktop's page: a white area with the address, a spinner line while loading, and the
// address handed to the system browser once loaded.
class DesktopWebView : public WebView {
  ENG_COMPONENT(DesktopWebView)
 public:
  void OnAdded() override {
    Object& page = Owner().AddChild("Page");
    FillParent(page);
    page.Add<Image>().color = {1, 1, 1, 1};  // takes the presses a native view would take
    Object& line = page.AddChild("Address");
    auto& r = FillParent(line);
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
    Ctx().Services().urls->Open(url_);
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

}  // namespace

WebView& DesktopWebViewFactory::Create(Scene& scene) {
  return scene.CreateObject("WebView").Add<DesktopWebView>();
}

}  // namespace eng
