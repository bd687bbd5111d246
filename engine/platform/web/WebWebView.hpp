#pragma once
#include "engine/core/Math.hpp"
#include "engine/platform/WebView.hpp"

// The browser's web view: the page in a sandboxed iframe laid over the frame's rectangle of the
// canvas (webview.js), shown once the page has said it loaded there; a page that does not within
// a few seconds goes to a new tab, and the sheet under the frame says so.

namespace eng {

struct Context;

class WebWebViewFactory : public WebViewFactory {
 public:
  WebView& Create(Scene& scene) override;
};

namespace web {
// How long a page has to say it loaded in the frame before it goes to a new tab.
inline constexpr int kFrameWaitMs = 3000;
// A point of the scene's screen (viewport pixels) in the page's CSS pixels: the viewport is
// centred in the canvas' drawable, which the canvas element scales to its CSS size.
Vec2 ScreenToPage(const Context& ctx, Vec2 screen);
}  // namespace web

}  // namespace eng
