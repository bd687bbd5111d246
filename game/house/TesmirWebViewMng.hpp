#pragma once
#include <string>

#include "engine/core/Component.hpp"

namespace eng {
class Object;
class RectTransform;
class Text;
class WebView;
}  // namespace eng

namespace game {

// The in-app web page viewer on the house client's overlay: a panel with a title bar slides up,
// the platform's web view fills the area under the bar, and the close control slides it down and
// destroys the view. Opened by activating its object with `type` chosen.
class TesmirWebViewMng : public eng::Component {
  ENG_COMPONENT(TesmirWebViewMng)
 public:
  // Screen design.
  eng::Object* Content = nullptr;
  eng::RectTransform* TopObj = nullptr;
  eng::Text* TitleText = nullptr;
  eng::RectTransform* WebviewObjRectTransform = nullptr;
  std::string SiteUrl;  // the maker's main web site (a setting)

  std::string Url;
  // webView and type are the session's (WebViewState).

  ~TesmirWebViewMng() override;

  void OnEnable() override;
  void Init();
  void OnCloseButton();
  void ContentMove(float next);

  // The privacy page's address and title.
  static std::string PrivacyUrl(const std::string& siteUrl, bool kids, bool japanese);
  static const char* PrivacyTitle(bool japanese);

 private:
  eng::Task Show();
  void OpenControlComp();
  void CloseControlComp();
  // The overlay layer's anchored vertical position: its rectangle is the whole screen, anchored
  // at the bottom left and pivoted at its centre.
  float OverlayAnchoredY() const;
};

}  // namespace game
