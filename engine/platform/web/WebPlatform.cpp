// The browser platform: the canvas takes the page's size, scripted pointers are real mouse events
// on the canvas, the assets and fonts are packed with the page, fetch carries HTTP, and the
// browser's facilities stand beside the desktop's stand-ins.
#include "engine/app/App.hpp"
#include "engine/io/FileAccess.hpp"
#include "engine/net/Http.hpp"
#include "engine/platform/Platform.hpp"
#include "engine/platform/desktop/DesktopDevice.hpp"
#include "engine/platform/web/WebFacilities.hpp"

namespace eng {

namespace {

class WebPlatform : public Platform {
 public:
  // A browser page has no window decorations: the canvas takes the page's size as it is.
  void FitWindow(int&, int&, Log&) override {}

  // In the browser a scripted pointer is a real mouse event on the canvas, in CSS pixels, and
  // reaches the game the way a child's does.
  bool ScriptPointer(SDL_Window*, const PointerEvent& e, Vec2 windowPoint) override {
    web::DispatchMouse(static_cast<int>(e.kind), windowPoint.x, windowPoint.y);
    return true;
  }

  std::string AssetsFolder(const AppIdentity&) override { return "/assets"; }

  std::unique_ptr<Device> MakeDevice(const Settings& settings, const AppIdentity& identity, Log& log) override {
    return std::make_unique<DesktopDevice>(settings, identity.version, &log);
  }

  std::shared_ptr<const FileAccess> Assets(const std::string& folder) override {
    return std::make_shared<FolderFiles>(folder);
  }

  // No lookup: the fonts are packed with the page and named by the settings (the page's main
  // sets them), so a face asked for by family is not found.
  std::function<std::vector<std::string>()> StartFontLookup(const std::vector<FontFace>& faces) override {
    return [n = faces.size()] { return std::vector<std::string>(n); };
  }

  std::unique_ptr<HttpClient> MakeHttp(Log& log) override { return std::make_unique<HttpClient>(log); }

  void FillFacilities(Services& services, const ServicesDef& own, Context& ctx, const Settings& settings,
                      const std::function<std::shared_ptr<ScreenCapture>()>& capture) override {
    FillWebFacilities(services, own, ctx, settings, capture);
  }
};

}  // namespace

std::unique_ptr<Platform> MakePlatform() { return std::make_unique<WebPlatform>(); }

}  // namespace eng
