#pragma once
// The seam between the engine and a platform: everything the App asks of the system it runs on.
// Each platform is one folder beside this file with one CMake target (eng_platform_NAME) that
// defines MakePlatform(); the configure step picks the folder (MOJI_PLATFORM), so shared code never
// asks which platform it is built for. engine/platform/template/ is the documented starting point.
#include <SDL.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Input.hpp"
#include "engine/core/Log.hpp"
#include "engine/core/Math.hpp"

namespace eng {

struct AppIdentity;
struct Context;
struct FontFace;
class Device;
class FileAccess;
class HttpClient;
class ScreenCapture;
class Services;
struct ServicesDef;
class Settings;

class Platform {
 public:
  virtual ~Platform() = default;

  // Window and events -------------------------------------------------------------------------
  // The size of the first window for a game asked at w x h: the platform may shrink it (a
  // desktop keeps it inside the display's usable area), the shape kept.
  virtual void FitWindow(int& w, int& h, Log& log) = 0;
  // A scripted pointer event for the window `window` at `windowPoint` (window points), delivered
  // the platform's own way; false: the App queues it for the next frame as it is.
  virtual bool ScriptPointer(SDL_Window* window, const PointerEvent& e, Vec2 windowPoint) = 0;

  // Drawing -------------------------------------------------------------------------------------
  // Starts finding out which GL driver a window would draw with; called once for a windowed run
  // whose render.backend is auto, before the App makes a thread of its own. The App asks for the
  // answer (its GL_RENDERER, "" when it cannot be told) as it makes the window's renderer. None
  // (the default): the App asks the renderer it makes instead.
  virtual std::function<std::string()> StartGlRendererProbe(Log& log) {
    (void)log;
    return {};
  }

  // Device facts and folders --------------------------------------------------------------------
  // The assets folder when neither AppOptions nor the settings name one.
  virtual std::string AssetsFolder(const AppIdentity& identity) = 0;
  virtual std::unique_ptr<Device> MakeDevice(const Settings& settings, const AppIdentity& identity, Log& log) = 0;

  // File access ---------------------------------------------------------------------------------
  // Where the pictures, clips, fonts and settings are read from, given the assets folder that
  // AssetsFolder, AppOptions or the settings named: that folder on a platform that has one, the
  // app's package on one that packs its assets (AppOptions::files overrides it).
  virtual std::shared_ptr<const FileAccess> Assets(const std::string& folder) = 0;

  // Font lookup ---------------------------------------------------------------------------------
  // The font files of `faces` ("" for a face not asked for (an empty one), or not found), in that
  // order. The lookup may run beside the set-up: the App calls the answer where it needs the fonts.
  virtual std::function<std::vector<std::string>()> StartFontLookup(const std::vector<FontFace>& faces) = 0;

  // HTTP transport ------------------------------------------------------------------------------
  virtual std::unique_ptr<HttpClient> MakeHttp(Log& log) = 0;

  // The outside facilities ----------------------------------------------------------------------
  // Fills every entry of `services`: the run's own where `own` makes one, the platform's
  // otherwise; `capture` makes the App's screen capture.
  virtual void FillFacilities(Services& services, const ServicesDef& own, Context& ctx, const Settings& settings,
                              const std::function<std::shared_ptr<ScreenCapture>()>& capture) = 0;
};

// The platform this build was configured for (defined in its folder); a run may bring another
// (AppOptions::platform).
std::unique_ptr<Platform> MakePlatform();

}  // namespace eng
