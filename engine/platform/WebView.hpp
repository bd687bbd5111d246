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
  // Stretches the object's rectangle over its parent's.
  static RectTransform& FillParent(Object& o);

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

}  // namespace eng
