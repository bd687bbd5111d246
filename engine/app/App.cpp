// The App's set-up and tear-down: it makes every platform facility before the scene and keeps them
// until the scene is gone. The frame loop, input and viewport, the test driver, screenshots and the
// scene dump are files of their own beside this one.
#include "engine/app/App.hpp"

#include <SDL_ttf.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <filesystem>
#include <random>
#include <system_error>
#include <vector>
#ifdef MOJI_SANITIZER_BUILD
#include <dlfcn.h>
#include <link.h>
#endif

#include "engine/app/detail/AppImpl.hpp"
#include "engine/platform/Platform.hpp"
#include "engine/platform/sdl/pictures/PngStream.hpp"

namespace eng {

namespace {

// The file the setting `key` names, else the one found for `face`'s family.
std::string FontFile(const Settings& settings, const char* key, const std::string& found, const FontFace& face, Log& log) {
  if (settings.Has(key)) return settings.Get(key);
  if (found.empty()) {
    if (face.family.empty()) {
      log.Error(std::string("No font is named (set ") + key + ")");
    } else {
      log.Error("No font of the family " + face.family + " is installed (Debian's " + face.package + "; or set " + key +
                ")");
    }
  }
  return found;
}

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

namespace detail {
Libraries::Libraries() { ttf = TTF_Init() == 0; }
Libraries::~Libraries() {
  if (ttf) TTF_Quit();
}
}  // namespace detail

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
  if (assets.empty()) assets = platform->AssetsFolder(options.identity);
  files = options.files ? options.files : platform->Assets(assets);
  if (options.settingsFile.empty()) {
    settings.Load(*files, "settings.ini", ctx.log);
  } else {
    settings.Load(options.settingsFile, ctx.log);
  }
  settings.Apply(options.settingOverrides);
  if (options.assetsDir.empty() && settings.Has("assets.dir")) assets = settings.Get("assets.dir");
  if (!options.files) files = platform->Assets(assets);
  ctx.settings = &settings;
  touchFirst = settings.GetBool("screen.touch_first", options.touchFirst);
  const AppIdentity& id = options.identity;
  // Before the App's first thread (the font lookup's): the platform may fork to find out which GL
  // driver a window would draw with.
  backend = RenderBackendNamed(settings.Get("render.backend"));
  if (!options.headless && backend == RenderBackend::Auto) glProbe = platform->StartGlRendererProbe(ctx.log);
  auto fontLookup = platform->StartFontLookup({settings.Has("font.path") ? FontFace{} : id.font,
                                               settings.Has("font.latin_path") ? FontFace{} : id.latinFont});

  device = platform->MakeDevice(settings, id, ctx.log);
  ctx.device = device.get();
  prefs = std::make_unique<Prefs>(device->DataFolder() + "/prefs.sqlite3", ctx.log);
  ctx.prefs = prefs.get();
  startUpWrites.emplace(*prefs);
  http = platform->MakeHttp(ctx.log);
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
  const std::vector<std::string> fonts = fontLookup();
  fontPath = FontFile(settings, "font.path", fonts.at(0), id.font, ctx.log);
  // font.fallback_path: the face for characters the main one lacks (the web build's main face is
  // cut down to the game's own texts).
  text = std::make_unique<TextEngine>(
      files, fontPath, ctx.log, FontFile(settings, "font.latin_path", fonts.at(1), id.latinFont, ctx.log),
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

// The platform's outside facilities, with the run's own in their place where it brings them.
void App::Impl::InitFacilities() {
  platform->FillFacilities(services, options.services, ctx, settings, [this] { return MakeFrameCapture(); });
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
    // The first window as the platform fits it (a desktop: inside the display's usable area).
    int winW = w, winH = h;
    platform->FitWindow(winW, winH, ctx.log);
    window.reset(SDL_CreateWindow(options.identity.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, winW, winH,
                                  SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI));
    if (!window) {
      ctx.log.Error(std::string("No window: ") + SDL_GetError());
      return;
    }
    renderer = MakeWindowRenderer(window.get(), backend, glProbe, ctx.log);
    glProbe = nullptr;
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

// A page's canvas has no icon (the manifest's stand for it): reading one would only hold back the
// first frame.
void App::Impl::SetWindowIcon() {
#ifndef __EMSCRIPTEN__
  if (!window) return;
  if (options.identity.icon.empty()) return;
  const std::string path = files->Where(options.identity.icon);
  std::unique_ptr<AssetFile> in = files->Open(options.identity.icon);
  sdl::Surface icon(in ? ReadPng(*in) : nullptr);
  if (!icon) {
    ctx.log.Error("Window icon " + path + " not loaded: " + (in ? SDL_GetError() : "no such file"));
    return;
  }
  SDL_SetWindowIcon(window.get(), icon.get());
#endif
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

std::string App::MissingEssentials() const {
  const std::string& dir = impl_->assetsDir;
  const auto top = impl_->files->List("");
  if (!top || top->empty()) {
    return "No game assets in " + dir + " (build them with ./run, or point the setting assets.dir at them)";
  }
  const FontFace& font = impl_->options.identity.font;
  const std::string remedy = font.package.empty() ? std::string("(point the setting font.path at the font)")
                                                  : "(install Debian's " + font.package +
                                                        ", or point the setting font.path at the font)";
  if (impl_->fontPath.empty()) {
    return font.family.empty() ? "No font is named " + remedy
                               : "No font of the family " + font.family + " is installed " + remedy;
  }
  if (!impl_->files->Open(impl_->fontPath)) return "No readable font at " + impl_->fontPath + " " + remedy;
  return {};
}

}  // namespace eng
