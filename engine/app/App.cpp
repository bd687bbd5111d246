#include "engine/app/App.hpp"

#include <SDL_image.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#ifndef __EMSCRIPTEN__
#include <future>
#endif
#include <optional>
#include <random>
#include <system_error>
#include <vector>
#ifdef MOJI_SANITIZER_BUILD
#include <dlfcn.h>
#include <link.h>
#endif
#include <nlohmann/json.hpp>

#include "engine/platform/sdl/SceneRenderer.hpp"
#include "engine/platform/sdl/SdlAudio.hpp"
#include "engine/platform/sdl/SdlHandles.hpp"
#include "engine/platform/sdl/AssetRWops.hpp"
#include "engine/platform/sdl/SdlResources.hpp"
#include "engine/platform/sdl/TextEngine.hpp"
#include "engine/core/Scene.hpp"
#include "engine/gfx/BoxCollider2D.hpp"
#include "engine/gfx/Camera.hpp"
#include "engine/gfx/SpriteRenderer.hpp"
#include "engine/gfx/TapDispatch.hpp"
#include "engine/io/Device.hpp"
#include "engine/io/FontLookup.hpp"
#include "engine/io/Prefs.hpp"
#include "engine/io/Settings.hpp"
#include "engine/net/Http.hpp"
#include "engine/platform/ScreenCapture.hpp"
#include "engine/platform/desktop/DesktopFacilities.hpp"
#ifdef __EMSCRIPTEN__
#include "engine/platform/web/WebFacilities.hpp"
#endif
#include "engine/ui/Ui.hpp"
#include "engine/ui/UiSystem.hpp"

#ifndef MOJI_APP_VERSION
#define MOJI_APP_VERSION "0.0.0"
#endif

namespace eng {

namespace {

constexpr double kFrameSeconds = 1.0 / 60.0;
// Slow frames (a tablet's browser loading pictures) count in full; only a stall of the whole app
// (a window drag, a debugger, a suspended device) is cut short, as common engines do.
constexpr float kMaxFrameSeconds = 1.0f / 3.0f;
// The layout rules were written for portrait screens from 9:21 to 3:4 (width to height); a window
// outside that range shows the game in a viewport of the nearest of those shapes.
constexpr float kNarrowestAspect = 9.0f / 21.0f;
constexpr float kWidestAspect = 3.0f / 4.0f;
#ifndef __EMSCRIPTEN__
// Room left on the display for the window's title bar and the desktop's panels.
constexpr int kWindowDecorations = 48;
#endif
// The fonts by family, found through fontconfig (font.path and font.latin_path name a file instead).
constexpr const char* kFontFamily = "MotoyaLMaru";
constexpr const char* kFontPackage = "fonts-motoya-l-maruberi";
// Latin runs: a rounded proportional face beside the rounded kana.
constexpr const char* kLatinFontFamily = "Quicksand Medium";
constexpr const char* kLatinFontPackage = "fonts-quicksand";

// "assets" beside the binary (the build tree), else the installed data folder: with the binary in
// PREFIX/games or PREFIX/bin, that is PREFIX/share/mojimekuri, so a moved or unpacked tree works.
std::string ExeAssetsDir() {
  char* base = SDL_GetBasePath();
  const std::filesystem::path exe = base ? std::filesystem::path(base) : std::filesystem::path(".");
  SDL_free(base);
  const std::filesystem::path beside = exe / "assets";
  const std::filesystem::path installed = (exe / "../share/mojimekuri").lexically_normal();
  std::error_code ec;
  if (!std::filesystem::is_directory(beside, ec) && std::filesystem::is_directory(installed, ec)) {
    return installed.string();
  }
  return beside.string();
}

// The font files of the families the settings do not name. Reading fontconfig's configuration
// takes milliseconds, so where there are threads the lookup runs beside the rest of the set-up and
// is waited for only where the text engine needs its fonts.
class FontFiles {
 public:
  explicit FontFiles(const std::vector<std::string>& families) {
#ifndef __EMSCRIPTEN__
    try {
      job_ = std::async(std::launch::async, [families] { return FindFontFiles(families); });
      return;
    } catch (const std::system_error&) {
      // no thread to be had: looked up here
    }
#endif
    files_ = FindFontFiles(families);
  }
  const std::string& operator[](std::size_t i) {
#ifndef __EMSCRIPTEN__
    if (job_.valid()) files_ = job_.get();
#endif
    return files_.at(i);
  }

 private:
#ifndef __EMSCRIPTEN__
  std::future<std::vector<std::string>> job_;
#endif
  std::vector<std::string> files_;
};

std::string FontFile(const Settings& settings, const char* key, const std::string& found, const char* family,
                     const char* package, Log& log) {
  if (settings.Has(key)) return settings.Get(key);
  if (found.empty()) {
    log.Error(std::string("No font of the family ") + family + " is installed (Debian's " + package + "; or set " + key + ")");
  }
  return found;
}

// Takes IMG's and TTF's global state for the App's lifetime (both count nested inits).
struct Libraries {
  Libraries() {
    IMG_Init(IMG_INIT_PNG);
    ttf = TTF_Init() == 0;
  }
  ~Libraries() {
    if (ttf) TTF_Quit();
    IMG_Quit();
  }
  Libraries(const Libraries&) = delete;
  Libraries& operator=(const Libraries&) = delete;
  bool ttf = false;
};

#ifdef MOJI_SANITIZER_BUILD
// Sanitizer builds only: keeps every library loaded so far (the GL driver SDL pulled in) resident
// to the end of the process, so that LeakSanitizer can still name the system library behind an
// allocation it never freed instead of reporting an unknown, unloaded module.
void PinLoadedLibraries() {
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void*) {
        if (info->dlpi_name && info->dlpi_name[0]) dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        return 0;
      },
      nullptr);
}
#endif

}  // namespace

struct App::Impl {
  explicit Impl(AppOptions o) : options(std::move(o)) {}

  AppOptions options;
  Context ctx;
  sdl::Subsystem events{SDL_INIT_EVENTS | SDL_INIT_TIMER};
  Libraries libraries;
  std::unique_ptr<sdl::Subsystem> video;
  Settings settings{&ctx.log};
  std::unique_ptr<DesktopDevice> device;
  std::unique_ptr<Prefs> prefs;
  // The set-up's writes (the first launch's defaults) and those of the first frame's start-ups,
  // committed together when those start-ups have run.
  std::optional<Prefs::Batch> startUpWrites;
  std::unique_ptr<HttpClient> http;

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
  void SetWindowIcon();
  void UpdateScreenSize();
  void PlaceViewport();
  bool WaitsForPortrait() const { return aspect == 0 && touchFirst && outputW > outputH; }
  void ChooseAspect() {
    aspect = std::clamp(static_cast<float>(outputW) / static_cast<float>(outputH), kNarrowestAspect, kWidestAspect);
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

void App::Impl::Init() {
  ctx.log.echo = options.echoLog;
#if defined(__GLIBC__)
  // Pixel buffers (megabytes each) are mapped and handed back to the system when freed. glibc
  // raises its threshold after the first such buffer is freed, and a freed picture's pixels then
  // stay in the heap beside the next screen's.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
  // One sink: the app's lines and SDL's own go through SDL's log, which on this desktop writes
  // them to standard error in the log's own form.
  ctx.log.sink = [](LogLevel level, const std::string& line) {
    SDL_LogMessage(SDL_LOG_CATEGORY_APPLICATION, level == LogLevel::Error ? SDL_LOG_PRIORITY_ERROR : SDL_LOG_PRIORITY_INFO,
                   "%s", line.c_str());
  };
  SDL_LogSetOutputFunction(
      [](void*, int, SDL_LogPriority priority, const char* message) {
        WriteLogLine(priority >= SDL_LOG_PRIORITY_WARN ? LogLevel::Error : LogLevel::Info, message);
      },
      nullptr);
  // Without a seed every install would store the same identifier and every launch play the same
  // questions; --seed keeps a run reproducible.
  ctx.random.Seed(options.seed ? *options.seed : std::random_device{}());

  // Settings first: they can move the assets folder and the font.
  std::string assets = options.assetsDir;
  if (assets.empty()) {
    for (auto& [k, v] : options.settingOverrides) {
      if (k == "assets.dir" && !v.empty()) assets = v;
    }
  }
  if (assets.empty()) assets = ExeAssetsDir();
  files = options.files ? options.files : std::make_shared<FolderFiles>(assets);
  if (options.settingsFile.empty()) {
    settings.Load(*files, "settings.ini", ctx.log);
  } else {
    settings.Load(options.settingsFile, ctx.log);
  }
  settings.Apply(options.settingOverrides);
  if (options.assetsDir.empty() && settings.Has("assets.dir")) assets = settings.Get("assets.dir");
  if (!options.files) files = std::make_shared<FolderFiles>(assets);
  ctx.settings = &settings;
  touchFirst = settings.GetBool("screen.touch_first", options.touchFirst);
  FontFiles fonts({settings.Has("font.path") ? "" : kFontFamily, settings.Has("font.latin_path") ? "" : kLatinFontFamily});

  device = std::make_unique<DesktopDevice>(settings, MOJI_APP_VERSION, &ctx.log);
  ctx.device = device.get();
  prefs = std::make_unique<Prefs>(device->DataFolder() + "/prefs.sqlite3", ctx.log);
  ctx.prefs = prefs.get();
  startUpWrites.emplace(*prefs);
  http = std::make_unique<HttpClient>(ctx.log);
  ctx.http = http.get();

  outputW = std::max(1, options.width);
  outputH = std::max(1, options.height);
  PlaceViewport();
  if (!events.Ok()) ctx.log.Error(std::string("SDL events unavailable: ") + SDL_GetError());
  InitVideo();
  SetWindowIcon();

  assetsDir = assets;
  mixer = std::make_unique<SdlMixer>(options.headless, options.audio, ctx.log);
  ctx.mixer = mixer.get();
  resources = std::make_unique<SdlResources>(files, renderer.get(), rendererAlive, mixer.get(), ctx.log);
  resources->SetScreenWidth(ctx.screenWidth);
  ctx.resources = resources.get();
  fontPath = FontFile(settings, "font.path", fonts[0], kFontFamily, kFontPackage, ctx.log);
  // font.fallback_path: the face for characters the main one lacks (the web build's main face is
  // cut down to the game's own texts).
  text = std::make_unique<TextEngine>(
      files, fontPath, ctx.log, FontFile(settings, "font.latin_path", fonts[1], kLatinFontFamily, kLatinFontPackage, ctx.log),
      settings.Get("font.fallback_path"));
  // Not beside the font lookup, which it would slow down (both map many files): the first
  // request comes at the end of the scene's set-up.
  http->PrepareTransport();
  if (renderer) drawer = std::make_unique<SceneRenderer>(renderer.get(), *text, options.scaleCache,
                                                        options.headless && options.lazyDraw);
  if (drawer) drawer->SetStretchSizes(resources->Stretches());

  InitFacilities();
  scene = std::make_unique<Scene>(ctx);
  taps = std::make_unique<TapDispatch>(*scene);
  ui = std::make_unique<UiDispatch>(*scene);
  ctx.log.Info("App ready: " + std::string(options.headless ? "headless " : "window ") + std::to_string(ctx.screenWidth) +
               "x" + std::to_string(ctx.screenHeight) + ", assets " + assets);
}

namespace {

// The app's own frame capture: the last drawn frame.
class FrameCapture : public ScreenCapture {
 public:
  explicit FrameCapture(std::function<bool(const std::string&)> save) : save_(std::move(save)) {}
  bool Capture(const std::string& path) override { return save_(path); }

 private:
  std::function<bool(const std::string&)> save_;
};

}  // namespace

// The facilities of this desktop: the desktop's share sheet and URL opener, a web view that hands
// its page to the browser, and the stand-ins for consent, the ad platform, tracking (unavailable,
// as on Android) and the store review, answering as the settings say.
void App::Impl::InitFacilities() {
#ifdef __EMSCRIPTEN__
  auto fill = &FillWebFacilities;
#else
  auto fill = &FillDesktopFacilities;
#endif
  fill(services, options.services, ctx, settings, [this] {
    return std::make_shared<FrameCapture>([this](const std::string& path) { return SaveScreenshot(path); });
  });
  ctx.services = &services;
}

void App::Impl::InitVideo() {
  const int w = std::max(1, options.width), h = std::max(1, options.height);
  if (options.headless) {
    if (!options.render) return;
    // The software renderer on a plain surface needs no video driver at all. A touch-first run's
    // surface has room for the output turned either way.
    const int side = std::max(w, h);
    frameSurface.reset(SDL_CreateRGBSurfaceWithFormat(0, touchFirst ? side : w, touchFirst ? side : h, 32,
                                                      SDL_PIXELFORMAT_ARGB8888));
    if (frameSurface) renderer.reset(SDL_CreateSoftwareRenderer(frameSurface.get()));
    if (!renderer) ctx.log.Error(std::string("Off-screen renderer unavailable: ") + SDL_GetError());
  } else {
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");  // mouse stays mouse; touches arrive as fingers
    video = std::make_unique<sdl::Subsystem>(SDL_INIT_VIDEO);
    if (!video->Ok()) {
      ctx.log.Error(std::string("No video: ") + SDL_GetError());
      return;
    }
    // The first window fits the display's usable area, its shape kept. A browser page has no
    // window decorations: the canvas takes the page's size as it is.
    int winW = w, winH = h;
#ifndef __EMSCRIPTEN__
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > kWindowDecorations) {
      const float fit = std::min({1.0f, static_cast<float>(usable.w) / w,
                                  static_cast<float>(usable.h - kWindowDecorations) / h});
      winW = std::max(1, static_cast<int>(w * fit));
      winH = std::max(1, static_cast<int>(h * fit));
      if (fit < 1.0f) {
        ctx.log.Info("Window " + std::to_string(winW) + "x" + std::to_string(winH) + " to fit the display's " +
                     std::to_string(usable.w) + "x" + std::to_string(usable.h));
      }
    }
#endif
    window.reset(SDL_CreateWindow("もじめくり", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, winW, winH,
                                  SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI));
    if (!window) {
      ctx.log.Error(std::string("No window: ") + SDL_GetError());
      return;
    }
    renderer.reset(SDL_CreateRenderer(window.get(), -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC |
                                                           SDL_RENDERER_TARGETTEXTURE));
    if (!renderer) renderer.reset(SDL_CreateRenderer(window.get(), -1, SDL_RENDERER_SOFTWARE));
    if (!renderer) ctx.log.Error(std::string("No renderer: ") + SDL_GetError());
#ifdef MOJI_SANITIZER_BUILD
    PinLoadedLibraries();
#endif
  }
  if (renderer) {
    rendererAlive = std::make_shared<int>(0);
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(renderer.get(), &info);
    ctx.log.Info(std::string("Renderer: ") + (info.name ? info.name : "?") +
                 ((info.flags & SDL_RENDERER_PRESENTVSYNC) ? ", vsync" : ""));
  }
  UpdateScreenSize();
}

void App::Impl::SetWindowIcon() {
  if (!window) return;
  const std::string path = files->Where("Icon/App.png");
  sdl::RWops rw = OpenAssetRW(*files, "Icon/App.png");
  sdl::Surface icon(rw ? IMG_Load_RW(rw.release(), 1) : nullptr);
  if (!icon) {
    ctx.log.Error("Window icon " + path + " not loaded: " + IMG_GetError());
    return;
  }
  SDL_SetWindowIcon(window.get(), icon.get());
}

void App::Impl::UpdateScreenSize() {
  if (!window || !renderer) return;
  int w = 0, h = 0;
  if (SDL_GetRendererOutputSize(renderer.get(), &w, &h) == 0 && w > 0 && h > 0 && (w != outputW || h != outputH)) {
    outputW = w;
    outputH = h;
    PlaceViewport();
    if (drawer) drawer->Invalidate();  // a new size: the window's buffer holds nothing of ours
  }
}

void App::Impl::PlaceViewport() {
  if (WaitsForPortrait()) {
    // Nothing of the game is laid out yet: the screen is the whole output, as it is held.
    viewport = {0, 0, outputW, outputH};
    ctx.screenWidth = outputW;
    ctx.screenHeight = outputH;
    if (resources) resources->SetScreenWidth(outputW);
    return;
  }
  if (aspect == 0) ChooseAspect();
  int w = outputW, h = outputH;
  if (static_cast<float>(w) > h * aspect) {
    w = std::max(1, static_cast<int>(std::lround(h * aspect)));
  } else {
    h = std::max(1, static_cast<int>(std::lround(w / aspect)));
  }
  viewport = {(outputW - w) / 2, (outputH - h) / 2, w, h};
  ctx.screenWidth = w;
  ctx.screenHeight = h;
  if (resources) resources->SetScreenWidth(w);
}

// Window points to the scene's screen pixels: drawable pixels, from the viewport's corner.
Vec2 App::Impl::FromWindow(float x, float y) const {
  float sx = 1, sy = 1;
  if (window) {
    int ww = 0, wh = 0;
    SDL_GetWindowSize(window.get(), &ww, &wh);
    if (ww > 0 && wh > 0) {
      sx = static_cast<float>(outputW) / ww;
      sy = static_cast<float>(outputH) / wh;
    }
  }
  return {x * sx - viewport.x, y * sy - viewport.y};
}

int App::Impl::FingerPointer(SDL_FingerID id, bool begin) {
  for (const auto& [finger, pointer] : fingers) {
    if (finger == id) return pointer;
  }
  if (!begin) return -1;
  int pointer = 1;
  while (std::any_of(fingers.begin(), fingers.end(), [&](const auto& f) { return f.second == pointer; })) ++pointer;
  fingers.emplace_back(id, pointer);
  return pointer;
}

void App::Impl::Deliver(PointerEvent e) {
  auto it = std::find_if(down.begin(), down.end(), [&](const auto& d) { return d.first == e.pointer; });
  if (e.kind == PointerEvent::Kind::Press) {
    if (it == down.end()) down.emplace_back(e.pointer, e.screen);
  } else if (it != down.end()) {
    if (e.kind == PointerEvent::Kind::Release) {
      down.erase(it);
    } else {
      it->second = e.screen;
    }
  }
  ctx.input.Push(e);
}

// Every press in progress ends where its pointer was last seen, as a release outside the window
// would: focus went elsewhere, the window was hidden or is closing, so no release would come.
void App::Impl::CancelPresses() {
  const auto held = down;
  for (const auto& [pointer, at] : held) Deliver({PointerEvent::Kind::Release, at, pointer, true});
  fingers.clear();
}

void App::Impl::PumpEvents() {
  Input& in = ctx.input;
  const bool leftDown = [&] {
    for (const auto& d : down) {
      if (d.first == 0) return true;
    }
    return false;
  }();
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT:
        in.quitRequested = true;
        CancelPresses();
        break;
      case SDL_WINDOWEVENT:
        switch (e.window.event) {
          case SDL_WINDOWEVENT_CLOSE:
            in.quitRequested = true;
            CancelPresses();
            break;
          case SDL_WINDOWEVENT_FOCUS_LOST:
          case SDL_WINDOWEVENT_MINIMIZED:
          case SDL_WINDOWEVENT_HIDDEN:
            CancelPresses();
            break;
          case SDL_WINDOWEVENT_EXPOSED:
          case SDL_WINDOWEVENT_SHOWN:
          case SDL_WINDOWEVENT_RESTORED:
          case SDL_WINDOWEVENT_SIZE_CHANGED:
            if (drawer) drawer->Invalidate();  // the window shows the frame again
            break;
          case SDL_WINDOWEVENT_LEAVE:
            // The mouse left with its button up (a held button keeps the mouse captured).
            if (leftDown && !(SDL_GetGlobalMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK)) CancelPresses();
            break;
          default:
            break;
        }
        break;
      case SDL_KEYDOWN:
        if (!e.key.repeat &&
            (e.key.keysym.scancode == SDL_SCANCODE_ESCAPE || e.key.keysym.scancode == SDL_SCANCODE_AC_BACK))
          in.escapeDown = true;
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) break;
        Deliver({e.type == SDL_MOUSEBUTTONDOWN ? PointerEvent::Kind::Press : PointerEvent::Kind::Release,
                 FromWindow(static_cast<float>(e.button.x), static_cast<float>(e.button.y)), 0});
        break;
      case SDL_MOUSEMOTION: {
        if (e.motion.which == SDL_TOUCH_MOUSEID) break;
        const Vec2 at = FromWindow(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y));
        const bool held = std::any_of(down.begin(), down.end(), [](const auto& d) { return d.first == 0; });
        // A release the window never saw (let go over another window): the press ends here.
        if (held && !(e.motion.state & SDL_BUTTON_LMASK)) Deliver({PointerEvent::Kind::Release, at, 0, true});
        Deliver({PointerEvent::Kind::Move, at, 0});
        break;
      }
      case SDL_FINGERDOWN:
      case SDL_FINGERMOTION:
      case SDL_FINGERUP: {
        const int pointer = FingerPointer(e.tfinger.fingerId, e.type == SDL_FINGERDOWN);
        if (pointer < 0) break;  // a touch that began before the window had focus
        // Touch places are fractions of the window.
        const Vec2 p{e.tfinger.x * outputW - viewport.x, e.tfinger.y * outputH - viewport.y};
        if (e.type == SDL_FINGERDOWN) {
          Deliver({PointerEvent::Kind::Press, p, pointer});
        } else if (e.type == SDL_FINGERMOTION) {
          Deliver({PointerEvent::Kind::Move, p, pointer});
        } else {
          Deliver({PointerEvent::Kind::Release, p, pointer});
          std::erase_if(fingers, [&](const auto& f) { return f.first == e.tfinger.fingerId; });
        }
        break;
      }
      case SDL_RENDER_TARGETS_RESET:
      case SDL_RENDER_DEVICE_RESET:
        if (drawer) drawer->Invalidate();
        break;
      default:
        break;
    }
  }
  for (const PointerEvent& p : scripted) Deliver(p);
  scripted.clear();
  if (scriptedEscape) in.escapeDown = true;
  scriptedEscape = false;
  // Hidden by the test's hand (headless): as a minimised window, every press ends.
  const bool hidden = Hidden();
  if (hidden && !wasHidden) CancelPresses();
  wasHidden = hidden;
}

void App::Impl::DrawFrame() {
  if (!drawer) return;
  drawer->SetViewport(viewport.x, viewport.y, viewport.w, viewport.h, outputW, outputH);
  drawer->Draw(*scene);
  resources->EndFrame();
  drewFrame = true;
}

void App::Impl::Present() {
  if (!renderer) return;
  // Idle: the output already shows this frame.
  if (drawer && drawer->Unchanged()) return;
  ++shownFrames;
  if (!window) {
    SDL_RenderFlush(renderer.get());  // the surface is the frame; nothing to show
    return;
  }
  SDL_RenderPresent(renderer.get());
}

// The screen is upright now: what was shown meanwhile goes, and the scene is built on the
// screen's final shape, its set-up's writes committed together as at launch.
void App::Impl::BuildPending() {
  auto build = std::move(pendingBuild);
  pendingBuild = nullptr;
  for (const auto& root : scene->Roots()) root->Destroy();
  scene->RunDestructions();
  ctx.log.Info("Screen " + std::to_string(ctx.screenWidth) + "x" + std::to_string(ctx.screenHeight) +
               " upright: the game starts");
  if (!startUpWrites) startUpWrites.emplace(*prefs);
  build(*scene);
}

bool App::Impl::Hidden() const {
  if (scriptedHidden) return true;
  return window && (SDL_GetWindowFlags(window.get()) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) != 0;
}

void App::Impl::Pace(Uint64 frameStart) {
  if (options.headless && !options.realtime) return;
  if (!options.pace) return;
  // Vsync is not always real (virtual displays), so the frame also waits out its 1/60 s here.
  const double spent = static_cast<double>(SDL_GetPerformanceCounter() - frameStart) / SDL_GetPerformanceFrequency();
  const double left = kFrameSeconds - spent;
  if (left > 0.001) SDL_Delay(static_cast<Uint32>(left * 1000));
}

// App ---------------------------------------------------------------------------------------------

App::App(AppOptions options) : impl_(std::make_unique<Impl>(std::move(options))) { impl_->Init(); }

App::~App() {
  Impl& m = *impl_;
  m.ui.reset();  // the dispatchers stop watching the scene before it goes
  m.taps.reset();
  m.scene.reset();
  m.ctx.services = nullptr;
  m.services = {};
  m.startUpWrites.reset();
  if (m.prefs) m.prefs->Save();
  m.ctx.resources = nullptr;
  m.ctx.mixer = nullptr;
  m.resources.reset();
  m.drawer.reset();
  m.text.reset();
  m.rendererAlive.reset();  // pictures still held elsewhere must not free their textures now
  m.renderer.reset();
  m.frameSurface.reset();
  m.window.reset();
  m.mixer.reset();
}

Context& App::Ctx() { return impl_->ctx; }
Scene& App::GetScene() { return *impl_->scene; }
Settings& App::GetSettings() { return impl_->settings; }
Prefs& App::GetPrefs() { return *impl_->prefs; }
Device& App::GetDevice() { return *impl_->device; }
Log& App::GetLog() { return impl_->ctx.log; }
const AppOptions& App::Options() const { return impl_->options; }

void App::Frame() {
  Impl& m = *impl_;
  const Uint64 start = SDL_GetPerformanceCounter();
  float dt = static_cast<float>(kFrameSeconds);
  if (((!m.options.headless && !m.options.fixedStep) || m.options.wallClock) && m.lastFrameStart != 0) {
    dt = std::min(kMaxFrameSeconds,
                  static_cast<float>(static_cast<double>(start - m.lastFrameStart) / SDL_GetPerformanceFrequency()));
  }
  m.lastFrameStart = start;

  m.UpdateScreenSize();
  m.PumpEvents();
  if (m.pendingBuild && !m.WaitsForPortrait()) m.BuildPending();
  m.http->Poll();
  const bool hidden = m.Hidden();
  m.mixer->Pause(hidden);  // the music and voices hold where they are until the window shows
  if (hidden) {
    // Nobody sees the game: its clock, sequences and tweens stand still. Requests in flight go on
    // with their own time-outs; the first frame after showing again counts one frame's time.
    // Pointer events wait for that frame, so a release while hidden still ends its press.
    m.lastFrameStart = 0;
    // The set-up's writes do not wait (and hold the file) for as long as the window stays hidden.
    m.startUpWrites.reset();
    // The process sleeps until the window tells something (shown again, closed), waking now and
    // then to move a request in flight along.
    if (!m.options.headless && m.options.pace) {
      SDL_WaitEventTimeout(nullptr, 100);
    } else if (m.options.realtime) {
      SDL_Delay(static_cast<Uint32>(kFrameSeconds * 1000));
    }
    return;
  }
  Scene::Hooks hooks;
  if (m.startUpWrites) hooks.started = [&m] { m.startUpWrites.reset(); };
  hooks.input = [&m] {
    m.taps->Dispatch();
    m.ui->Dispatch();
  };
  // Again just before the sequences: an answer that came in while this frame's start-ups and
  // updates ran (the first frame's are long) is read in this frame, not the next.
  hooks.poll = [&m] { m.http->Poll(); };
  hooks.layout = [&m] { LayoutUi(*m.scene, m.text.get()); };
  if (m.drawer && m.drawing) hooks.draw = [&m] { m.DrawFrame(); };
  m.scene->Step(dt, hooks);
  m.mixer->Advance();
  m.text->EndFrame();
  if (m.drawing) m.Present();
  m.Pace(start);
}

void App::BuildScene(const std::function<void(Scene&)>& build, const std::function<void(Scene&)>& meanwhile) {
  Impl& m = *impl_;
  if (!meanwhile || !m.WaitsForPortrait()) {
    if (m.aspect == 0) {
      m.ChooseAspect();  // held as it is: the nearest portrait shape, as on the desktop
      m.PlaceViewport();
    }
    build(*m.scene);
    return;
  }
  m.ctx.log.Info("Screen " + std::to_string(m.outputW) + "x" + std::to_string(m.outputH) +
                 " held landscape on a touch device: the game waits for it to be turned upright");
  meanwhile(*m.scene);
  m.pendingBuild = build;
}

bool App::AwaitingPortrait() const { return impl_->pendingBuild != nullptr; }

void App::ResizeOutput(int width, int height) {
  Impl& m = *impl_;
  if (m.window) return;  // a window takes the size it is given by the system
  int maxW = std::max(1, width), maxH = std::max(1, height);
  if (m.frameSurface) {
    maxW = m.frameSurface->w;
    maxH = m.frameSurface->h;
  }
  m.outputW = std::clamp(width, 1, maxW);
  m.outputH = std::clamp(height, 1, maxH);
  m.PlaceViewport();
  if (m.drawer) m.drawer->Invalidate();
}

void App::RunFrames(int n) {
  for (int i = 0; i < n; ++i) Frame();
}

bool App::RunUntil(const std::function<bool()>& pred, int maxFrames) {
  for (int i = 0; i < maxFrames; ++i) {
    Frame();
    if (pred()) return true;
  }
  return pred();
}

int App::Run(int maxFrames) {
  for (int n = 0; (maxFrames < 0 || n < maxFrames) && !impl_->QuitWanted(); ++n) Frame();
  return impl_->ctx.exitCode;
}

void App::Impl::Script(PointerEvent e) {
#ifdef __EMSCRIPTEN__
  // In the browser a scripted pointer is a real mouse event on the canvas, in CSS pixels, and
  // reaches the game the way a child's does.
  if (window) {
    int ww = 0, wh = 0;
    SDL_GetWindowSize(window.get(), &ww, &wh);
    const float k = outputW > 0 ? static_cast<float>(ww) / outputW : 1.0f;
    web::DispatchMouse(static_cast<int>(e.kind), (e.screen.x + viewport.x) * k, (e.screen.y + viewport.y) * k);
    return;
  }
#endif
  scripted.push_back(e);
}

void App::PointerPress(Vec2 screen) { impl_->Script({PointerEvent::Kind::Press, screen}); }
void App::PointerMove(Vec2 screen) { impl_->Script({PointerEvent::Kind::Move, screen}); }
void App::PointerRelease(Vec2 screen) { impl_->Script({PointerEvent::Kind::Release, screen}); }
void App::PressWorld(Vec2 world) { PointerPress(WorldToScreen(world)); }
void App::MoveWorld(Vec2 world) { PointerMove(WorldToScreen(world)); }
void App::ReleaseWorld(Vec2 world) { PointerRelease(WorldToScreen(world)); }

Vec2 App::WorldToScreen(Vec2 world) const {
  const Camera* cam = impl_->ctx.mainCamera;
  if (!cam) {
    impl_->ctx.log.Error("No main camera to place a world point on the screen");
    return world;
  }
  return cam->WorldToScreen(world);
}

void App::TapWorld(Vec2 world) { TapScreen(WorldToScreen(world)); }

void App::TapScreen(Vec2 screen) {
  PointerPress(screen);
  Frame();
  PointerRelease(screen);
  Frame();
}

void App::PressEscape() { impl_->scriptedEscape = true; }

void App::SetDrawing(bool on) {
  Impl& m = *impl_;
  if (on && !m.drawing && m.drawer) m.drawer->Invalidate();
  m.drawing = on;
}

std::string App::MissingEssentials() const {
  const std::string& dir = impl_->assetsDir;
  const auto top = impl_->files->List("");
  if (!top || top->empty()) {
    return "No game assets in " + dir + " (build them with ./run, or point the setting assets.dir at them)";
  }
  if (impl_->fontPath.empty()) {
    return std::string("No font of the family ") + kFontFamily + " is installed (install Debian's " + kFontPackage +
           ", or point the setting font.path at the font)";
  }
  if (!impl_->files->Open(impl_->fontPath)) {
    return "No readable font at " + impl_->fontPath +
           " (install Debian's " + kFontPackage + ", or point the setting font.path at the font)";
  }
  return {};
}
void App::SetHidden(bool hidden) { impl_->scriptedHidden = hidden; }
bool App::Hidden() const { return impl_->Hidden(); }
bool App::AudioPaused() const { return impl_->mixer->Paused(); }

Vec2 App::UiToScreen(const Object& element) const {
  LayoutUi(*impl_->scene, impl_->text.get());  // elements made since the last frame have no rectangle yet
  return UiScreenCenter(*impl_->scene, element);
}

bool App::TapUi(const Object& element) {
  const Vec2 p = UiToScreen(element);
  if (p.x < 0) {
    impl_->ctx.log.Error("Cannot tap '" + element.name + "': not on an enabled canvas");
    return false;
  }
  TapScreen(p);
  return true;
}

PictureRef App::CreatePicture(const std::string& name, int width, int height, const std::uint32_t* rgba) {
  return impl_->resources->CreatePicture(name, width, height, rgba);
}

bool App::HasRenderer() const { return impl_->renderer != nullptr; }

std::size_t App::CachedScaledPictures() const { return impl_->drawer ? impl_->drawer->CachedScaledPictures() : 0; }

std::size_t App::ShownFrames() const { return impl_->shownFrames; }

std::vector<App::DrawnPicture> App::LastWorldDraws() const {
  std::vector<DrawnPicture> out;
  if (!impl_->drawer) return out;
  for (const auto& d : impl_->drawer->LastWorldDraws()) {
    out.push_back({&d.renderer->Owner(), d.left, d.top, d.width, d.height});
  }
  return out;
}

bool App::Impl::SaveScreenshot(const std::string& path) {
  Impl& m = *this;
  if (!m.renderer || !m.drewFrame) {
    m.ctx.log.Error("Screenshot " + path + " not saved: no frame was drawn");
    return false;
  }
  // A window's frame goes straight to its buffer, which is not kept once shown: the last frame
  // is drawn there again (the same commands, so the same pixels) and read before anything shows
  // it. Headless, the surface is the frame once the deferred one is on it.
  if (m.window) {
    m.drawer->Redraw();
  } else {
    m.drawer->Flush();
  }
  const int w = m.outputW, h = m.outputH;
  sdl::Surface shot(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888));
  bool ok = shot != nullptr;
  // The output's corner of what may be a larger surface (a touch-first run's).
  const SDL_Rect output{0, 0, w, h};
  ok = ok && SDL_RenderReadPixels(m.renderer.get(), &output, SDL_PIXELFORMAT_ARGB8888, shot->pixels, shot->pitch) == 0;
  if (ok) {
    // The frame is opaque; alpha left by blending must not make the PNG see-through.
    SDL_SetSurfaceBlendMode(shot.get(), SDL_BLENDMODE_NONE);
    auto* px = static_cast<Uint32*>(shot->pixels);
    for (int y = 0; y < h; ++y) {
      Uint32* row = reinterpret_cast<Uint32*>(reinterpret_cast<Uint8*>(px) + y * shot->pitch);
      for (int x = 0; x < w; ++x) row[x] |= 0xFF000000u;
    }
    ok = IMG_SavePNG(shot.get(), path.c_str()) == 0;
  }
  if (!ok) {
    m.ctx.log.Error("Screenshot " + path + " not saved: " + SDL_GetError());
    return false;
  }
  return true;
}

bool App::SaveScreenshot(const std::string& path) { return impl_->SaveScreenshot(path); }

// Scene dump --------------------------------------------------------------------------------------

namespace {
nlohmann::json ColorJson(Color c) { return {c.r, c.g, c.b, c.a}; }

const Canvas* TopCanvas(const Object& o) {
  const Canvas* top = nullptr;
  for (const Object* p = &o; p; p = p->Parent()) {
    if (const Canvas* c = p->Find<Canvas>()) top = c;
  }
  return top;
}

// World-space box around a tap area (its corners through the object's transform).
nlohmann::json TapJson(const BoxCollider2D& c) {
  const Object& o = c.Owner();
  float l = 1e30f, r = -1e30f, b = 1e30f, t = -1e30f;
  for (const Vec2 k : {Vec2{-0.5f, -0.5f}, Vec2{0.5f, -0.5f}, Vec2{-0.5f, 0.5f}, Vec2{0.5f, 0.5f}}) {
    const Vec2 w = o.TransformPoint({c.offset.x + k.x * c.size.x, c.offset.y + k.y * c.size.y});
    l = std::min(l, w.x);
    r = std::max(r, w.x);
    b = std::min(b, w.y);
    t = std::max(t, w.y);
  }
  return {l, b, r - l, t - b};
}

nlohmann::json ObjectJson(const Object& o, TextEngine* text) {
  const Vec3 p = o.Position();
  const Vec3 s = o.LossyScale();
  nlohmann::json j = {{"name", o.name},
                      {"active", o.ActiveSelf()},
                      {"activeInHierarchy", o.ActiveInHierarchy()},
                      {"position", {p.x, p.y, p.z}},
                      {"rotation", o.Rotation()},
                      {"scale", {s.x, s.y, s.z}}};
  nlohmann::json components = nlohmann::json::array();
  for (auto& c : o.Components()) components.push_back(c->TypeName());
  j["components"] = components;
  if (auto* r = o.Find<SpriteRenderer>()) {
    j["picture"] = r->sprite ? r->sprite->name : "";
    j["color"] = ColorJson(r->color);
    j["enabled"] = r->Enabled();
    if (r->sprite && !r->sprite->Empty()) {
      const Bounds bb = r->WorldBounds();
      j["bounds"] = {bb.center.x - bb.extents.x, bb.center.y - bb.extents.y, bb.Width(), bb.Height()};
    }
  } else if (auto* i = o.Find<Image>()) {
    j["picture"] = i->sprite ? i->sprite->name : "";
    j["color"] = ColorJson(i->color);
  }
  if (auto* t = o.Find<Text>()) {
    j["text"] = t->text;
    if (!o.Find<Image>()) j["color"] = ColorJson(t->color);
    // The set text's extent in canvas units, wrapped to its rectangle as drawing does.
    const Canvas* canvas = TopCanvas(o);
    const auto* rect = o.Find<RectTransform>();
    if (text && canvas && rect && !t->text.empty()) {
      const float k = canvas->ScaleFactor();
      const int sizePx = std::max(1, static_cast<int>(std::lround(t->fontSize * k)));
      const TextEngine::Layout l =
          text->Wrap(t->text, sizePx, static_cast<int>(std::floor(rect->width * k)), t->lineSpacing);
      j["textSize"] = {l.width / k, l.height / k};
      j["textLines"] = l.lines.size();
    }
  }
  if (auto* c = o.Find<BoxCollider2D>()) {
    j["tap"] = TapJson(*c);
    j["tapEnabled"] = c->Enabled();
  }
  if (auto* c = o.Find<Canvas>()) j["canvasEnabled"] = c->Enabled();
  if (auto* r = o.Find<RectTransform>()) j["rect"] = {r->left, r->bottom, r->width, r->height};
  nlohmann::json children = nlohmann::json::array();
  for (auto& ch : o.Children()) children.push_back(ObjectJson(*ch, text));
  j["children"] = children;
  return j;
}
}  // namespace

std::string App::DumpSceneJson() const {
  nlohmann::json roots = nlohmann::json::array();
  for (auto& r : impl_->scene->Roots()) roots.push_back(ObjectJson(*r, impl_->text.get()));
  const Context& c = impl_->ctx;
  nlohmann::json j = {{"frame", c.time.frame}, {"time", c.time.time}, {"screen", {c.screenWidth, c.screenHeight}},
                      {"objects", roots}};
  return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace eng
