// The template of a platform: copy this folder to engine/platform/NAME, rename the target in its
// CMakeLists.txt to eng_platform_NAME, configure with -DMOJI_PLATFORM=NAME and replace each body
// below with the platform's own. As it stands every function does the least that runs the game
// off-screen (`mojimekuri --autoplay all` where there is no display, with the settings font.path
// and font.latin_path naming the fonts), so the copy builds and plays before anything is ported.
// Each function says what it must do and which test shows it does.
#include <SDL.h>

#include "engine/app/App.hpp"
#include "engine/io/FileAccess.hpp"
#include "engine/net/Http.hpp"
#include "engine/platform/Platform.hpp"
#include "engine/platform/desktop/DesktopDevice.hpp"
#include "engine/platform/desktop/DesktopFacilities.hpp"

namespace eng {

namespace {

class TemplatePlatform : public Platform {
 public:
  // Must: shrink w x h (shape kept) to what the system lets the first window have; a full-screen
  // platform leaves them. Shown by
  // RealWindow.TheFirstWindowFitsTheDisplayInItsShape (tests/window).
  void FitWindow(int&, int&, Log&) override {}

  // Must: deliver a scripted pointer the platform's own way and return true, or return false to
  // let the App queue it (tests/game and tests/house tap through the queue; a browser's own way
  // is proven by tests/web/run-game).
  bool ScriptPointer(SDL_Window*, const PointerEvent&, Vec2) override { return false; }

  // Must: name the folder the assets are read from when neither AppOptions nor the setting
  // assets.dir does (a package's own folder). Shown by
  // EndToEnd.WithoutItsAssetsOrItsFontItStopsAtOnceSayingWhat (tests/e2e) and the installed tree's
  // tests (tests/packaging).
  std::string AssetsFolder(const AppIdentity&) override {
    char* base = SDL_GetBasePath();
    std::string folder = std::string(base ? base : "./") + "assets";
    SDL_free(base);
    return folder;
  }

  // Must: answer the device facts (language, version, package, model, clocks, number format) and
  // make the persistent data and cache folders. Shown by
  // tests/io/device_test.cpp for the desktop's answers and tests/game/screens_loading_test.cpp
  // (the loading screen shows the version).
  std::unique_ptr<Device> MakeDevice(const Settings& settings, const AppIdentity& identity, Log& log) override {
    return std::make_unique<DesktopDevice>(settings, identity.version, &log);
  }

  // Must: read the assets (pictures, clips, fonts, settings) wherever the platform keeps them: a
  // folder (FolderFiles, as here) or the app's package (a FileAccess of its own over the
  // package's reader; SDL_RWFromFile reads an Android APK's assets). Shown by
  // Package.TheTitleScreenComesFromAPackageAsFromTheAssetsFolder (an in-memory package) and
  // EndToEnd.WithoutItsAssetsOrItsFontItStopsAtOnceSayingWhat (no assets stops the binary).
  std::shared_ptr<const FileAccess> Assets(const std::string& folder) override {
    return std::make_shared<FolderFiles>(folder);
  }

  // Must: find the font files of the faces (by family, or the face's own file), in order ("" for
  // one not found), off the set-up's thread where it can. Without a lookup the settings font.path and font.latin_path name the
  // files. Shown by
  // EndToEnd.FindsItsFontThroughFontconfigAndNamesThePackageWhenItIsMissing (tests/e2e) and
  // tests/io/font_lookup_test.cpp.
  std::function<std::vector<std::string>()> StartFontLookup(const std::vector<FontFace>& faces) override {
    return [n = faces.size()] { return std::vector<std::string>(n); };
  }

  // Must: carry HTTP requests (Http.hpp's HttpClient over the platform's transport). Shown by
  // tests/net (the client against a local server) and tests/house (the start-up chain).
  std::unique_ptr<HttpClient> MakeHttp(Log& log) override { return std::make_unique<HttpClient>(log); }

  // Must: fill every entry of `services` with the run's own where `own` makes one, else the
  // platform's share sheet, URL opener, web view, consent, ads, tracking, review and `capture`.
  // The desktop's stand-ins answer as the settings say. Shown by tests/game (result_share,
  // consent) and tests/house (web views, notices).
  void FillFacilities(Services& services, const ServicesDef& own, Context& ctx, const Settings& settings,
                      const std::function<std::shared_ptr<ScreenCapture>()>& capture) override {
    FillDesktopFacilities(services, own, ctx, settings, capture);
  }
};

}  // namespace

// The one definition the configure step links in (MOJI_PLATFORM picks the folder).
std::unique_ptr<Platform> MakePlatform() { return std::make_unique<TemplatePlatform>(); }

}  // namespace eng
