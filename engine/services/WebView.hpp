#pragma once
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Component.hpp"
#include "engine/core/Log.hpp"

namespace eng {

class Object;
class RectTransform;
class Scene;
class UrlOpener;

// An embedded web view on its own object. Its frame follows a user-interface rectangle: the view
// is laid over that rectangle, so it moves with it; call SetFrame again after the rectangle moved,
// as a native view needs. Hidden until Show.
class WebView : public Component {
  ENG_COMPONENT(WebView)
 public:
  virtual void SetFrame(RectTransform& rect);
  virtual void SetSpinner(bool on) { spinner_ = on; }
  virtual void SetBackButtonHandling(bool on) { backHandling_ = on; }
  virtual void Load(const std::string& url);
  // fade / slide: the show transitions; duration: the facility's transition time.
  virtual void Show(bool fade, bool slide, float duration);

  const std::string& Url() const { return url_; }
  bool Shown() const { return shown_; }
  bool SpinnerOn() const { return spinner_; }
  bool BackHandling() const { return backHandling_; }
  RectTransform* Frame() const { return frame_; }

 protected:
  RectTransform* frame_ = nullptr;
  std::string url_;
  bool spinner_ = false;
  bool backHandling_ = true;
  bool shown_ = false;
};

class WebViewFactory {
 public:
  virtual ~WebViewFactory() = default;
  // A web view on a new root object of the scene.
  virtual WebView& Create(Scene& scene) = 0;
  // Destroys the view with its object (at the end of the frame, as every destruction).
  virtual void Destroy(WebView& view);
};

// Desktop: draws the page's area with its address, and hands the address to the system browser
// once the page has "loaded" (the frame after Load), through the URL opener it finds then.
class DesktopWebViewFactory : public WebViewFactory {
 public:
  WebView& Create(Scene& scene) override;
};

// Records every call, in order, as text ("create", "frame", "spinner on", "back off",
// "load <url>", "show", "destroy"), for tests.
class ScriptedWebViewFactory : public WebViewFactory {
 public:
  ScriptedWebViewFactory() : calls_(std::make_shared<std::vector<std::string>>()) {}
  WebView& Create(Scene& scene) override;
  void Destroy(WebView& view) override;

  const std::vector<std::string>& Calls() const { return *calls_; }
  int Count(const std::string& call) const;
  int CountPrefix(const std::string& prefix) const;

 private:
  std::shared_ptr<std::vector<std::string>> calls_;  // shared with the views, which may outlive us
};

}  // namespace eng
