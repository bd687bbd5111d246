#pragma once
// The one headless app the scenario tests run: made from a definition whose defaults suit a test
// that never looks at pixels, on a data folder of its own, with the moves every scenario makes
// (frames, game seconds, waiting on a condition, taps on the user interface). The harnesses of the
// play screen, the main scene and the house client build their scenes on top of it.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/Identity.hpp"
#include "engine/app/App.hpp"
#include "engine/core/Log.hpp"
#include "engine/core/Scene.hpp"
#include "engine/io/Prefs.hpp"
#include "engine/net/Http.hpp"
#include "engine/platform/Services.hpp"
#include "engine/platform/headless/HeadlessPlatform.hpp"
#include "engine/platform/headless/ScriptedFacilities.hpp"
#include "engine/ui/UiSystem.hpp"
#include "game/common/Session.hpp"
#include "game/screens/LoadMng.hpp"
#include "tests/support/TempDir.hpp"

namespace eng::testsupport {

using SettingList = std::vector<std::pair<std::string, std::string>>;

// How a headless test app is made. Every field has the value most tests want; a test sets only
// what it is about.
struct HeadlessAppDef {
  int width = 540;  // the off-screen surface, in pixels
  int height = 960;
  std::uint32_t seed = 7;  // the shared generator's seed: runs repeat exactly
  bool render = false;     // draw frames (screenshots, pixel checks)
  bool audio = false;      // open the (dummy) audio device, so clips load and reach the mixer
  bool wallClock = false;  // game time follows the wall clock instead of 1/60 s a frame
  bool scaleCache = true;  // software renderer: keep pictures stretched to their drawn sizes
  bool lazyDraw = true;    // a frame's pixels are made when a screenshot reads them
  bool echoLog = false;    // log lines to standard error as well
#ifdef MOJI_TEST_ASSETS
  std::string assets = MOJI_TEST_ASSETS;  // the generated pictures and sounds
#else
  std::string assets;
#endif
  std::shared_ptr<const FileAccess> files;  // where the assets come from instead of `assets`
  // The folder that holds the run's data/ and cache/: empty for one of the app's own, removed
  // after it; a test's own folder for a second launch on what the first one left.
  std::string folder;
  SettingList settings;  // further settings, in order, after the data and cache folders
  ServicesDef services;  // facilities of the run's own; the rest are the platform's
  // Facilities replaced by recording ones (unless `services` brings its own), read back through
  // Shares(), Urls() and WebViews().
  bool recordShare = false;
  bool recordUrls = false;
  bool recordWebViews = false;
};

// How a wall-clock wait gives the network real time between frames.
struct WallNap {
  std::chrono::microseconds length{1000};
  bool everyFrame = false;  // false: only while HTTP requests are in flight
};

class HeadlessApp {
 public:
  explicit HeadlessApp(const HeadlessAppDef& def) {
    if (def.folder.empty()) own_.emplace();
    const std::string root = own_ ? own_->Path() : def.folder;
    AppOptions o;
    o.identity = moji::GameIdentity();
    o.platform = MakeHeadlessPlatform;
    o.headless = true;
    o.width = def.width;
    o.height = def.height;
    // A package's assets have no folder: the one named is not there, so no plain path finds them.
    o.assetsDir = def.files ? root + "/no-assets" : def.assets;
    o.files = def.files;
    o.settingOverrides = {{"data_dir", root + "/data"}, {"cache_dir", root + "/cache"}};
    for (const auto& kv : def.settings) o.settingOverrides.push_back(kv);
    o.seed = def.seed;
    o.render = def.render;
    o.audio = def.audio;
    o.wallClock = def.wallClock;
    o.scaleCache = def.scaleCache;
    o.lazyDraw = def.lazyDraw;
    o.echoLog = def.echoLog;
    o.services = def.services;
    if (def.recordShare && !o.services.share) {
      o.services.share = [this](Context&) { return share_ = std::make_shared<ScriptedShareSheet>(); };
    }
    if (def.recordUrls && !o.services.urls) {
      o.services.urls = [this](Context& c) { return urls_ = std::make_shared<ScriptedUrlOpener>(c.log); };
    }
    if (def.recordWebViews && !o.services.webViews) {
      o.services.webViews = [this](Context&) { return webViews_ = std::make_shared<ScriptedWebViewFactory>(); };
    }
    folder_ = root;
    app_ = std::make_unique<eng::App>(std::move(o));
  }
  HeadlessApp(const HeadlessApp&) = delete;
  HeadlessApp& operator=(const HeadlessApp&) = delete;

  eng::App& App() { return *app_; }
  eng::Scene& Scene() { return app_->GetScene(); }
  eng::Context& Ctx() { return app_->Ctx(); }
  eng::Prefs& Prefs() { return app_->GetPrefs(); }
  eng::Log& Log() { return app_->GetLog(); }
  // The game's state of this run (a fresh one for every app).
  game::Session& Session() { return game::Session::Of(app_->Ctx()); }
  // The folder holding the run's data/ and cache/.
  const std::string& Folder() const { return folder_; }

  // The recorders the definition asked for.
  ScriptedShareSheet& Shares() { return *share_; }
  ScriptedUrlOpener& Urls() { return *urls_; }
  ScriptedWebViewFactory& WebViews() { return *webViews_; }
  const std::shared_ptr<ScriptedShareSheet>& SharesPtr() const { return share_; }
  const std::shared_ptr<ScriptedUrlOpener>& UrlsPtr() const { return urls_; }

  eng::Object* Find(const std::string& name) { return Scene().FindAny(name); }
  eng::Object* FindActive(const std::string& name) { return Scene().FindActive(name); }

  void Frames(int n) {
    for (int i = 0; i < n; ++i) app_->Frame();
  }
  // Frames until `s` seconds of game time have passed. A clock that stands still (a hidden
  // window) ends the wait with a failure instead of hanging the test.
  void Seconds(double s) {
    const double until = Ctx().time.time + s;
    int still = 0;
    while (Ctx().time.time + 1e-9 < until) {
      const double before = Ctx().time.time;
      app_->Frame();
      still = Ctx().time.time > before ? 0 : still + 1;
      if (still > 600) {
        ADD_FAILURE() << "the game clock stands still";
        return;
      }
    }
  }
  // Frames until pred() holds (checked after each frame) or maxFrames ran; returns pred().
  bool Until(const std::function<bool()>& pred, int maxFrames = 1200) { return app_->RunUntil(pred, maxFrames); }
  // Frames until pred() holds, for at most `wallSeconds` of real time. The network's answers come
  // in real time however fast the virtual clock runs, so the wait naps between frames.
  bool UntilWall(const std::function<bool()>& pred, double wallSeconds = 20, WallNap nap = {}) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(wallSeconds);
    while (!pred()) {
      if (std::chrono::steady_clock::now() >= end) return false;
      app_->Frame();
      if (nap.everyFrame || Ctx().Http().Running() > 0) std::this_thread::sleep_for(nap.length);
    }
    return true;
  }

  // A tap (press, frame, release, frame) on the middle of a user-interface element where the
  // last layout pass put it; false, and no tap, when it is not on an enabled canvas.
  bool TapUi(const eng::Object& element) {
    const eng::Vec2 at = eng::UiScreenCenter(Scene(), element);
    if (at.x < 0 && at.y < 0) return false;
    app_->TapScreen(at);
    return true;
  }

  // The loading screen's start button shows: the house client's start-up has handed over.
  bool StartShown() {
    const game::LoadMng* m = Session().load.mng;
    return m && m->StartButton && m->StartButton->ActiveInHierarchy();
  }
  bool WaitForStart(double wallSeconds = 20) {
    return UntilWall([this] { return StartShown(); }, wallSeconds);
  }

  // Log lines holding `fragment`.
  int LogCount(const std::string& fragment) {
    int n = 0;
    for (const auto& e : Log().Entries()) n += e.text.find(fragment) != std::string::npos;
    return n;
  }

 private:
  std::optional<TempDir> own_;  // outlives the app, which writes into it to the end
  std::string folder_;
  std::shared_ptr<ScriptedShareSheet> share_;
  std::shared_ptr<ScriptedUrlOpener> urls_;
  std::shared_ptr<ScriptedWebViewFactory> webViews_;
  std::unique_ptr<eng::App> app_;
};

}  // namespace eng::testsupport
