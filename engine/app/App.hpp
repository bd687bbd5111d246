#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Context.hpp"
#include "engine/core/Math.hpp"
#include "engine/gfx/Picture.hpp"
#include "engine/io/FileAccess.hpp"
#include "engine/platform/Services.hpp"

namespace eng {

class Scene;
class Settings;
class Prefs;
class Device;
class TapDispatch;
class Object;
class Platform;

// A font the App looks up by family, and the package that installs it (named when it is missing).
struct FontFace {
  std::string family;   // as fontconfig names it
  std::string package;  // Debian's package that installs it
  std::string file;     // the file that package installs (for a platform that looks up no family)
};

// What the App shows and looks for that is the program's own, not the engine's.
struct AppIdentity {
  std::string title;        // the window's title
  std::string version;      // the app's version, as the device tells it
  std::string installName;  // an installed tree keeps its assets in PREFIX/share/<installName>
  std::string icon;         // the window's icon, a picture in the assets folder
  FontFace font;            // the main face (the setting font.path names a file instead)
  FontFace latinFont;       // Latin runs (the setting font.latin_path)
};

struct AppOptions {
  AppIdentity identity;      // the program's title, version, folders and fonts
  bool headless = true;      // no window: SDL software renderer on an off-screen surface, dummy audio
  bool realtime = false;     // headless only: pace frames to the wall clock
  bool wallClock = false;    // headless only: game time follows the wall clock (windowed runs always do)
  int width = 540;           // window / off-screen size in pixels
  int height = 960;
  std::string assetsDir;     // default: "assets" beside the executable
  std::string settingsFile;  // default: the assets' settings.ini
  // Where the assets are read from (pictures, clips, settings, fonts named by a relative path);
  // empty: the folder assetsDir.
  std::shared_ptr<const FileAccess> files;
  std::vector<std::pair<std::string, std::string>> settingOverrides;  // --set key=value, in order
  std::optional<std::uint32_t> seed;  // none: drawn from the operating system's entropy at launch
  bool render = true;        // headless tests that never look at pixels may switch drawing off
  bool audio = true;         // open an audio device (dummy driver when headless)
  bool echoLog = true;       // log lines to standard error
  bool scaleCache = true;    // software renderer: keep pictures stretched to their drawn sizes
  bool fixedStep = false;    // windowed too: game time advances 1/60 s a frame (a scripted run in a browser)
  bool pace = true;          // windowed: each frame waits out its 1/60 s (the browser's animation frame paces instead)
  bool lazyDraw = true;      // headless: a frame's pixels are made when a screenshot reads them (same result)
  // The device's own pointer is a finger (a phone or tablet), as the platform tells; the setting
  // screen.touch_first overrides it. Such a device held landscape at launch waits for portrait
  // before the screen's shape is chosen (BuildScene).
  bool touchFirst = false;
  ServicesDef services;      // facilities of the run's own; the rest are the platform's
  // The platform the run is on; empty: the one the build was configured for (MakePlatform()). A
  // program may choose another at run time (the tests' headless platform).
  std::function<std::unique_ptr<Platform>()> platform;
};

// The running app: platform layer (window or off-screen surface, audio, resources, preferences,
// device facts, settings, HTTP, the outside facilities) and the one scene, driven frame by frame.
// It owns every facility and outlives the scene, so no component ever sees one go away.
// Headless runs advance a virtual clock by 1/60 s per frame; windowed runs use real frame time.
class App {
 public:
  explicit App(AppOptions options);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  Context& Ctx();
  Scene& GetScene();
  Settings& GetSettings();
  Prefs& GetPrefs();
  Device& GetDevice();
  Log& GetLog();
  const AppOptions& Options() const;

  // Builds the scene with `build` once the screen's shape is chosen: now, or, on a touch-first
  // device whose screen is wider than tall (a phone opened in landscape), at the start of the
  // first frame whose screen is not, with the scene `meanwhile` built until then (and torn down
  // before `build` runs). Without `meanwhile` the shape is chosen now, whatever the screen is.
  void BuildScene(const std::function<void(Scene&)>& build, const std::function<void(Scene&)>& meanwhile = {});
  // The scene `build` is still waiting for the screen to be turned upright.
  bool AwaitingPortrait() const;
  // Headless: the off-screen output takes this size from the next frame on, as a window resized
  // or a phone turned (touch-first runs, whose surface is square of the longer side: at most that).
  void ResizeOutput(int width, int height);

  // One frame: platform events and scripted input, then the scene's frame with input dispatch,
  // layout and drawing; then pacing (sleeps, never spins).
  void Frame();
  void RunFrames(int n);
  // Frames until pred() holds (checked after each frame) or maxFrames ran; returns pred().
  bool RunUntil(const std::function<bool()>& pred, int maxFrames);
  // Frames until the app quits (window closed, Device::Quit, Context::quit) or maxFrames (-1: no
  // limit) ran. Returns Context::exitCode.
  int Run(int maxFrames = -1);

  // Scripted pointer input, delivered in the next frame, in screen pixels (origin top left) or at
  // world points through the main camera.
  void PointerPress(Vec2 screen);
  void PointerMove(Vec2 screen);
  void PointerRelease(Vec2 screen);
  void PressWorld(Vec2 world);
  void MoveWorld(Vec2 world);
  void ReleaseWorld(Vec2 world);
  Vec2 WorldToScreen(Vec2 world) const;
  // Press, one frame, release, one frame.
  void TapWorld(Vec2 world);
  void TapScreen(Vec2 screen);
  // The platform's escape key (Escape on the desktop, back on Android), delivered next frame.
  void PressEscape();
  // Headless, or the browser between its frames: the window as if minimised or hidden (true) or
  // shown again (false), from the next frame on. While hidden the game's clock stands still.
  void SetHidden(bool hidden);
  bool Hidden() const;
  // The sound output holds while the window is hidden.
  bool AudioPaused() const;
  // Frames go on being stepped but are neither drawn nor shown while drawing is off: a run that
  // holds the browser's page (its scripted road) shows nothing until it lets go, and drawing then
  // would only queue frames behind it. Turned on again, the next frame is drawn in full.
  void SetDrawing(bool on);
  // The screen pixel at the centre of a user-interface element as last laid out; (-1, -1) when it
  // is not on an enabled canvas. TapUi taps there (press, frame, release, frame); false when it
  // cannot.
  Vec2 UiToScreen(const Object& element) const;
  bool TapUi(const Object& element);

  // A picture from RGBA pixels (row by row, 0xRRGGBBAA), drawable like a loaded one.
  PictureRef CreatePicture(const std::string& name, int width, int height, const std::uint32_t* rgba);
  bool HasRenderer() const;
  // The world pictures of the last drawn frame, in drawing order, with their screen bounds in pixels.
  struct DrawnPicture {
    const Object* object;
    float left, top, width, height;
  };
  std::vector<DrawnPicture> LastWorldDraws() const;

  // Pictures kept stretched to their drawn sizes (the software renderer's cache).
  std::size_t CachedScaledPictures() const;
  // Pixels those copies hold.
  std::size_t CachedScaledPixels() const;
  // Frames put on the output so far: a frame that asks for what it already shows is not.
  std::size_t ShownFrames() const;

  // What the app cannot run without and did not find (its assets folder, a readable font), as one
  // line naming it and where it looked; empty when all is there.
  std::string MissingEssentials() const;

  // The last drawn frame to a PNG file. Returns false (and logs) on failure.
  bool SaveScreenshot(const std::string& path);
  // The live object tree as JSON (per object: name, active, activeInHierarchy, position, rotation,
  // scale, picture with its drawn world bounds, colour, text with its wrapped size in canvas
  // units, world tap area, canvas enabled, rectangle, component type names).
  std::string DumpSceneJson() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace eng
