// The desktop platform (Linux with a window, or headless on an off-screen surface): the display's
// usable area, the XDG folders, files through SDL, fontconfig on a thread, libcurl, and the
// desktop's facilities and stand-ins.
#include <algorithm>
#include <filesystem>
#include <future>
#include <system_error>

#include "engine/app/App.hpp"
#include "engine/io/Device.hpp"
#include "engine/io/FileAccess.hpp"
#include "engine/io/FontLookup.hpp"
#include "engine/net/Http.hpp"
#include "engine/platform/Platform.hpp"
#include "engine/platform/desktop/DesktopFacilities.hpp"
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

  // "assets" beside the binary (the build tree), else the installed data folder: with the binary
  // in PREFIX/games or PREFIX/bin, that is PREFIX/share/INSTALL_NAME, so a moved or unpacked tree
  // works.
  std::string AssetsFolder(const AppIdentity& identity) override {
    char* base = SDL_GetBasePath();
    const std::filesystem::path exe = base ? std::filesystem::path(base) : std::filesystem::path(".");
    SDL_free(base);
    const std::filesystem::path beside = exe / "assets";
    if (identity.installName.empty()) return beside.string();
    const std::filesystem::path installed = (exe / "../share" / identity.installName).lexically_normal();
    std::error_code ec;
    if (!std::filesystem::is_directory(beside, ec) && std::filesystem::is_directory(installed, ec)) {
      return installed.string();
    }
    return beside.string();
  }

  std::unique_ptr<Device> MakeDevice(const Settings& settings, const AppIdentity& identity, Log& log) override {
    return std::make_unique<DesktopDevice>(settings, identity.version, &log);
  }

  std::shared_ptr<const FileAccess> Assets(const std::string& folder) override {
    return std::make_shared<FolderFiles>(folder);
  }

  // Reading fontconfig's configuration takes milliseconds, so the lookup runs beside the rest of
  // the set-up where a thread is to be had.
  std::function<std::vector<std::string>()> StartFontLookup(const std::vector<std::string>& families) override {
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
