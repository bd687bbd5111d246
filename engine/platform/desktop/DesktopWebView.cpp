#include "engine/platform/desktop/DesktopWebView.hpp"

#include "engine/core/Context.hpp"
#include "engine/core/Object.hpp"
#include "engine/core/Scene.hpp"
#include "engine/io/Device.hpp"
#include "engine/platform/Services.hpp"
#include "engine/platform/desktop/DesktopFacilities.hpp"
#include "engine/ui/Image.hpp"
#include "engine/ui/RectTransform.hpp"
#include "engine/ui/Text.hpp"

namespace eng {

void DrawnWebView::OnAdded() {
  Object& sheet = Owner().AddChild("Page");
  FillParent(sheet);
  sheet.Add<Image>().color = {1, 1, 1, 1};  // takes the presses a native view would take
  Object& line = sheet.AddChild("Message");
  auto& r = FillParent(line);
  r.sizeDelta = {-80, -80};
  text_ = &line.Add<Text>();
  text_->fontSize = 26;
  text_->color = {0.25f, 0.3f, 0.4f, 1};
  sheet.SetActive(false);
  sheet_ = &sheet;
}

void DrawnWebView::Show(bool fade, bool slide, float duration) {
  WebView::Show(fade, slide, duration);
  Refresh();
}

void DrawnWebView::SetSpinner(bool on) {
  WebView::SetSpinner(on);
  Refresh();
}

void DrawnWebView::SetPage(Page page) {
  page_ = page;
  Refresh();
}

std::string DrawnWebView::Line(Page page, bool japanese) {
  switch (page) {
    case Page::InBrowser: return japanese ? "ブラウザで ひらきました" : "Opened in your browser";
    case Page::NotOpened: return japanese ? "ブラウザで ひらけませんでした" : "Could not open the page";
    case Page::Loading: return "…";
    case Page::Empty:
    case Page::Framed: break;
  }
  return "";
}

void DrawnWebView::Refresh() {
  if (!sheet_) return;
  sheet_->SetActive(shown_);
  // Shown with nothing on its way, the page is one that was never handed over.
  Page page = page_;
  if (shown_ && page == Page::Empty) page = Page::NotOpened;
  if (page == Page::Loading && !spinner_) page = Page::Empty;
  std::string text = Line(page, Ctx().Device().LanguageIsJapanese());
  if (page != Page::Framed && !url_.empty()) text += (text.empty() ? "" : "\n\n") + url_;
  text_->text = text;
}

void DesktopWebView::Load(const std::string& url) {
  WebView::Load(url);
  handOver_ = true;
  handOverFrame_ = Ctx().time.frame + 1;
  SetPage(Page::Loading);
}

void DesktopWebView::Update() {
  if (!handOver_ || Ctx().time.frame < handOverFrame_) return;
  handOver_ = false;
  SetPage(Ctx().Services().urls->Open(url_) ? Page::InBrowser : Page::NotOpened);
}

WebView& DesktopWebViewFactory::Create(Scene& scene) {
  return scene.CreateObject("WebView").Add<DesktopWebView>();
}

}  // namespace eng
