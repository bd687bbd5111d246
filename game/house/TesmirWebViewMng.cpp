#include "game/house/TesmirWebViewMng.hpp"

#include "engine/core/Context.hpp"
#include "engine/core/Object.hpp"
#include "engine/core/Scene.hpp"
#include "engine/core/Tween.hpp"
#include "engine/io/Device.hpp"
#include "engine/net/Url.hpp"
#include "engine/platform/Services.hpp"
#include "engine/platform/WebView.hpp"
#include "engine/ui/Ui.hpp"
#include "game/common/Session.hpp"
#include "game/common/CmnMng.hpp"
#include "game/house/Tesmir.hpp"
#include "game/screens/UiMng.hpp"
#include "protocol/Wire.hpp"

namespace game {

namespace wire = protocol::wire;

namespace {

constexpr float kSlideSeconds = 0.2f;
constexpr float kShowSeconds = 0.4f;  // the web view's own default

eng::RectTransform* RectOf(eng::Object* o) { return o ? o->Find<eng::RectTransform>() : nullptr; }

// A bar that does not stretch vertically is as high as its size offset, laid out or not.
float HeightOf(const eng::RectTransform& r) {
  return r.anchorMin.y == r.anchorMax.y ? r.sizeDelta.y : r.height;
}

eng::WebViewFactory& Factory(eng::Context& ctx) { return *ctx.Services().webViews; }

}  // namespace

TesmirWebViewMng::~TesmirWebViewMng() {
  // The view lives on its own object, which the scene frees on its own. The scene goes before the
  // session, so the session is still there.
  Session::Of(Ctx()).webview.webView = nullptr;
}

std::string TesmirWebViewMng::PrivacyUrl(const std::string& siteUrl, bool kids, bool japanese) {
  std::string site = siteUrl;
  while (!site.empty() && site.back() == '/') site.pop_back();
  return site + wire::kPrivacyPath + (kids ? wire::kPrivacyKids : "") +
         (japanese ? wire::kPrivacyJapanese : wire::kPrivacyEnglish) + "/";
}

const char* TesmirWebViewMng::PrivacyTitle(bool japanese) {
  return japanese ? "プライバシーポリシー" : "PRIVACY POLICY";
}

float TesmirWebViewMng::OverlayAnchoredY() const {
  const Tesmir* t = Session::Of(Ctx()).tesmir.mng;
  if (!t || !t->canvas) return Ctx().screenHeight * 0.5f;
  return t->canvas->Size().y * 0.5f;
}

void TesmirWebViewMng::OnEnable() {
  eng::Context& ctx = Ctx();
  Session& session = Session::Of(ctx);
  Tesmir* t = session.tesmir.mng;
  if (t && t->BackgroundObj) {
    if (auto* picture = t->BackgroundObj->Find<eng::Image>()) picture->color = {1, 1, 1, 0};
  }
  if (session.webview.type == "privacy") {
    const bool japanese = ctx.Device().LanguageIsJapanese();
    Url = PrivacyUrl(SiteUrl, t && t->KidsFlag, japanese);
    if (TitleText) TitleText->text = PrivacyTitle(japanese);
  }
  StartSequence(Show());
}

eng::Task TesmirWebViewMng::Show() {
  eng::Context& ctx = Ctx();
  WebViewState& view = Session::Of(ctx).webview;
  view.webView = &Factory(ctx).Create(GetScene());
  if (WebviewObjRectTransform) view.webView->SetFrame(*WebviewObjRectTransform);
  view.webView->SetSpinner(true);
  view.webView->SetBackButtonHandling(false);
  if (eng::IsHttpUrl(Url)) {
    view.webView->Load(Url);
  } else {
    ctx.log.Error("Web page not loaded, not an http or https address: " + Url);
  }
  co_await eng::EndOfFrame();
  eng::tween::Value(Owner(), -OverlayAnchoredY(), 0, kSlideSeconds)
      .OnStep([this](float v) { ContentMove(v); })
      .OnComplete([this] { OpenControlComp(); });
}

void TesmirWebViewMng::OpenControlComp() {
  Session& session = Session::Of(Ctx());
  WebViewState& view = session.webview;
  session.cmn.processFlag = false;
  if (view.webView) view.webView->Show(false, false, kShowSeconds);
}

void TesmirWebViewMng::OnCloseButton() {
  bool& processFlag = Session::Of(Ctx()).cmn.processFlag;
  if (processFlag) return;
  processFlag = true;
  eng::tween::Value(Owner(), 0, -OverlayAnchoredY(), kSlideSeconds)
      .OnStep([this](float v) { ContentMove(v); })
      .OnComplete([this] { CloseControlComp(); });
}

void TesmirWebViewMng::CloseControlComp() {
  Session& session = Session::Of(Ctx());
  WebViewState& view = session.webview;
  if (view.webView) {
    Factory(Ctx()).Destroy(*view.webView);
    view.webView = nullptr;
  }
  session.cmn.processFlag = false;
  Owner().SetActive(false);
  // A notice that came up beneath the page keeps the overlay.
  if (Tesmir* house = session.tesmir.mng) house->HideOverlayIfUnused();
}

void TesmirWebViewMng::ContentMove(float next) {
  WebViewState& view = Session::Of(Ctx()).webview;
  if (eng::RectTransform* content = RectOf(Content)) content->anchoredPosition = {0, next};
  if (view.webView && WebviewObjRectTransform) view.webView->SetFrame(*WebviewObjRectTransform);
}

void TesmirWebViewMng::Init() {
  eng::RectTransform* content = RectOf(Content);
  if (!content || !TopObj || !WebviewObjRectTransform) {
    Ctx().log.Error("TesmirWebViewMng: the panel's design is incomplete");
    return;
  }
  Session& session = Session::Of(Ctx());
  const UiState& ui = session.ui;
  const WebViewState& view = session.webview;
  if (ui.safeArea) TopObj->anchoredPosition = {0, -40};
  content->sizeDelta = {0, 0};
  float below = Ctx().screenHeight;
  if (const Tesmir* house = session.tesmir.mng; house && house->canvas) {
    const eng::Canvas& layer = *house->canvas;
    const eng::Vec2 size = layer.Size();
    below = layer.referenceResolution.x / size.x * size.y;
  }
  // A page opened before the start-up requests got this far stays where its slide has it.
  const bool open = Owner().ActiveInHierarchy();
  if (!open) content->anchoredPosition = {0, -below};
  const float ty = TopObj->anchoredPosition.y;
  const float th = HeightOf(*TopObj);
  WebviewObjRectTransform->anchoredPosition = {0, ty - th};
  WebviewObjRectTransform->sizeDelta = {0, ty - th - 102 - static_cast<float>(ui.addBot)};
  if (open && view.webView) view.webView->SetFrame(*WebviewObjRectTransform);
}

}  // namespace game
