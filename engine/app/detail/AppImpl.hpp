#pragma once
// The App's own state, shared by the files that do its jobs: the set-up (App.cpp), the frame loop
// (FrameLoop.cpp), input and the viewport (InputViewport.cpp), the test driver (TestDriver.cpp),
// screenshots (Screenshot.cpp) and the scene dump (SceneDump.cpp). Nothing outside engine/app/
// includes it.
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/app/App.hpp"
#include "engine/core/Scene.hpp"
#include "engine/gfx/TapDispatch.hpp"
#include "engine/io/Device.hpp"
#include "engine/io/Prefs.hpp"
#include "engine/io/Settings.hpp"
#include "engine/net/Http.hpp"
#include "engine/platform/Platform.hpp"
#include "engine/platform/sdl/SceneRenderer.hpp"
#include "engine/platform/sdl/SdlAudio.hpp"
#include "engine/platform/sdl/detail/SdlHandles.hpp"
#include "engine/platform/sdl/SdlResources.hpp"
#include "engine/platform/sdl/TextEngine.hpp"
#include "engine/platform/sdl/WindowRenderer.hpp"
#include "engine/ui/UiSystem.hpp"

namespace eng {

namespace detail {

// The layout rules were written for portrait screens from 9:21 to 3:4 (width to height); a window
// outside that range shows the game in a viewport of the nearest of those shapes.
constexpr float kNarrowestAspect = 9.0f / 21.0f;
constexpr float kWidestAspect = 3.0f / 4.0f;

// Takes TTF's global state for the App's lifetime (it counts nested inits).
struct Libraries {
  Libraries();
  ~Libraries();
  Libraries(const Libraries&) = delete;
  Libraries& operator=(const Libraries&) = delete;
  bool ttf = false;
};

}  // namespace detail

class ScreenCapture;

struct App::Impl {
  explicit Impl(AppOptions o) : options(std::move(o)) {}

  AppOptions options;
  Context ctx;
  std::unique_ptr<Platform> platform = options.platform ? options.platform() : MakePlatform();
  // No timer subsystem: its thread would keep the platform from forking during the set-up.
  sdl::Subsystem events{SDL_INIT_EVENTS};
  detail::Libraries libraries;
  std::unique_ptr<sdl::Subsystem> video;
  Settings settings{&ctx.log};
  std::unique_ptr<Device> device;
  std::unique_ptr<Prefs> prefs;
  // The set-up's writes (the first launch's defaults) and those of the first frame's start-ups,
  // committed together when those start-ups have run.
  std::optional<Prefs::Batch> startUpWrites;
  std::unique_ptr<HttpClient> http;

  // The window's renderer as render.backend asks, and the platform's answer to which GL driver
  // a window would draw with (see Platform::StartGlRendererProbe) until it is made.
  RenderBackend backend = RenderBackend::Auto;
  std::function<std::string()> glProbe;
  sdl::Window window;
  sdl::Surface frameSurface;  // headless: the off-screen frame
  sdl::Renderer renderer;
  std::shared_ptr<void> rendererAlive;
  std::unique_ptr<TextEngine> text;
  std::unique_ptr<SdlMixer> mixer;
  std::unique_ptr<SdlResources> resources;
  std::unique_ptr<SceneRenderer> drawer;

  Services services;  // the outside facilities, for the whole run

  std::unique_ptr<Scene> scene;
  std::unique_ptr<TapDispatch> taps;
  std::unique_ptr<UiDispatch> ui;

  std::vector<PointerEvent> scripted;
  bool scriptedEscape = false;
  // The output (window drawable or off-screen surface) and the game's viewport in it, whose
  // shape is chosen at launch and kept: a resized window scales the game, never cuts it.
  int outputW = 0, outputH = 0;
  SDL_Rect viewport{0, 0, 0, 0};
  float aspect = 0;
  bool touchFirst = false;
  // The scene to build once a touch-first device held landscape has been turned upright.
  std::function<void(Scene&)> pendingBuild;
  // Pointers as the scene has them: touches get small numbers in the order they began.
  std::vector<std::pair<SDL_FingerID, int>> fingers;
  std::vector<std::pair<int, Vec2>> down;  // pointers with a press in progress, where last seen
  bool wasHidden = false;
  bool drewFrame = false;
  bool drawing = true;
  bool scriptedHidden = false;
  std::string assetsDir;
  std::shared_ptr<const FileAccess> files;  // the assets: a folder, a package, memory
  std::string fontPath;
  Uint64 lastFrameStart = 0;

  void Init();
  void InitVideo();
  void InitFacilities();
  bool SaveScreenshot(const std::string& path);
  // The App's own screen capture: the last drawn frame, as SaveScreenshot writes it.
  std::shared_ptr<ScreenCapture> MakeFrameCapture();
  void SetWindowIcon();
  void UpdateScreenSize();
  void PlaceViewport();
  bool WaitsForPortrait() const { return aspect == 0 && touchFirst && outputW > outputH; }
  void ChooseAspect() {
    aspect = std::clamp(static_cast<float>(outputW) / static_cast<float>(outputH), detail::kNarrowestAspect,
                        detail::kWidestAspect);
  }
  void BuildPending();
  Vec2 FromWindow(float x, float y) const;
  int FingerPointer(SDL_FingerID id, bool begin);
  void Deliver(PointerEvent e);
  void Script(PointerEvent e);
  void CancelPresses();
  void PumpEvents();
  void DrawFrame();
  void Present();
  std::size_t shownFrames = 0;
  void Pace(Uint64 frameStart);
  bool Hidden() const;
  bool QuitWanted() const {
    return ctx.quit || ctx.input.quitRequested || (device && device->QuitRequested());
  }
};

}  // namespace eng
