// The desktop platform (Linux with a window, or off-screen where there is no display): the
// display's usable area, the XDG folders, files from the assets folder, fontconfig on a thread,
// libcurl, and the desktop's facilities and stand-ins.
#include <algorithm>
#include <future>
#include <system_error>

#include "engine/app/App.hpp"
#include "engine/io/FileAccess.hpp"
#include "engine/net/Http.hpp"
#include "engine/platform/Platform.hpp"
#include "engine/platform/ProgramFolder.hpp"
#include "engine/platform/desktop/DesktopDevice.hpp"
#include "engine/platform/desktop/DesktopFacilities.hpp"
#include "engine/platform/desktop/DesktopFontLookup.hpp"
#include "engine/platform/desktop/GlRendererProbe.hpp"

namespace eng {

namespace {

// Room left on the display for the window's title bar and the desktop's panels.
constexpr int kWindowDecorations = 48;

class DesktopPlatform : public Platform {
 public:
  void FitWindow(int& w, int& h, Log& log) override {
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 || usable.h <= kWindowDecorations) return;
    const float fit = std::min({1.0f, static_cast<float>(usable.w) / w,
                                static_cast<float>(usable.h - kWindowDecorations) / h});
    if (fit >= 1.0f) return;
    w = std::max(1, static_cast<int>(w * fit));
    h = std::max(1, static_cast<int>(h * fit));
    log.Info("Window " + std::to_string(w) + "x" + std::to_string(h) + " to fit the display's " +
             std::to_string(usable.w) + "x" + std::to_string(usable.h));
  }

  bool ScriptPointer(SDL_Window*, const PointerEvent&, Vec2) override { return false; }

  std::function<std::string()> StartGlRendererProbe(Log& log) override { return StartChildGlProbe(log); }

  std::string AssetsFolder(const AppIdentity& identity) override { return ProgramAssetsFolder(identity.installName); }

  std::unique_ptr<Device> MakeDevice(const Settings& settings, const AppIdentity& identity, Log& log) override {
    return std::make_unique<DesktopDevice>(settings, identity.version, &log);
  }

  std::shared_ptr<const FileAccess> Assets(const std::string& folder) override {
    return std::make_shared<FolderFiles>(folder);
  }

  // Reading fontconfig's configuration takes milliseconds, so the lookup runs beside the rest of
  // the set-up where a thread is to be had.
  std::function<std::vector<std::string>()> StartFontLookup(const std::vector<FontFace>& faces) override {
    std::vector<std::string> families;
    for (const FontFace& face : faces) families.push_back(face.family);
    try {
      auto job = std::make_shared<std::future<std::vector<std::string>>>(
          std::async(std::launch::async, [families] { return FindFontFiles(families); }));
      return [job] { return job->get(); };
    } catch (const std::system_error&) {
      // no thread to be had: looked up here
    }
    auto files = FindFontFiles(families);
    return [files] { return files; };
  }

  std::unique_ptr<HttpClient> MakeHttp(Log& log) override { return std::make_unique<HttpClient>(log); }

  void FillFacilities(Services& services, const ServicesDef& own, Context& ctx, const Settings& settings,
                      const std::function<std::shared_ptr<ScreenCapture>()>& capture) override {
    FillDesktopFacilities(services, own, ctx, settings, capture);
  }
};

}  // namespace

std::unique_ptr<Platform> MakePlatform() { return std::make_unique<DesktopPlatform>(); }

}  // namespace eng
