#pragma once
#include <memory>

#include "engine/core/Component.hpp"
#include "engine/services/Services.hpp"

namespace eng {
class App;
class ShareSheet;
class UrlOpener;
class ScreenCapture;
}  // namespace eng

namespace design {

// Owns the desktop stand-ins of the phone's outside facilities for one run of the app. It sits on
// the root object "Platform", so the stand-ins live exactly as long as the scene.
class Platform : public eng::Component {
  ENG_COMPONENT(Platform)
 public:
  ~Platform() override;

  eng::Services table;  // used when the app brings no table of its own
  std::unique_ptr<eng::ShareSheet> share;
  std::unique_ptr<eng::UrlOpener> urls;
  std::unique_ptr<eng::ScreenCapture> capture;

 private:
  friend Platform& InstallPlatform(eng::App& app);
  eng::Context* ctx_ = nullptr;
};

// Puts the desktop stand-ins into Context::services. Tests may replace single entries afterwards.
Platform& InstallPlatform(eng::App& app);

}  // namespace design
