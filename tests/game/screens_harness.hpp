#pragma once
#include "tests/support/TempDir.hpp"
// Launches the real main scene headless and drives it as a child would: taps on the world and on
// the loading screen's canvas, frames of a virtual clock.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "design/MainSceneBuild.hpp"
#include "engine/app/App.hpp"
#include "engine/core/Scene.hpp"
#include "engine/gfx/SpriteRenderer.hpp"
#include "engine/io/Device.hpp"
#include "engine/io/Prefs.hpp"
#include "engine/net/Http.hpp"
#include "engine/platform/Services.hpp"
#include "engine/platform/ShareSheet.hpp"
#include "engine/platform/UrlOpener.hpp"
#include "engine/ui/Ui.hpp"
#include "engine/ui/UiSystem.hpp"
#include "engine/platform/headless/ScriptedFacilities.hpp"
#include "game/screens/LoadMng.hpp"
#include "game/screens/UiMng.hpp"

namespace screens_test {

using ::TempDir;

using SettingList = std::vector<std::pair<std::string, std::string>>;

inline constexpr int kFps = 60;

// One run of the app on a data folder that outlives it (for second launches).
class Launch {
 public:
  // `beforeBuild` runs with the app made and the scene not yet built (to seed preferences).
  // `audio`: open the (dummy) audio device, so clips are loaded and reach the mixer when played.
  Launch(const TempDir& dir, int width = 1080, int height = 1920, SettingList settings = {},
         const std::function<void(eng::App&)>& beforeBuild = {}, bool render = false, bool audio = false,
         eng::ServicesDef services = {}) {
    eng::AppOptions o;
    o.headless = true;
    o.width = width;
    o.height = height;
    o.render = render;
    o.audio = audio;
    o.echoLog = false;
    o.seed = 5489u;  // scenario runs stay reproducible
    // No network: the house client's requests are refused at once and start-up goes on.
    o.settingOverrides = {{"data_dir", dir.Path("data")},
                          {"cache_dir", dir.Path("cache")},
                          {"house.base_url", "http://127.0.0.1:9"},
                          {"house.site_url", "http://127.0.0.1:9"}};
    for (auto& s : settings) o.settingOverrides.push_back(s);
    // The share sheet and the URL opener record what they were asked.
    o.services = std::move(services);
    o.services.share = [this](eng::Context&) { return share = std::make_shared<eng::ScriptedShareSheet>(); };
    o.services.urls = [this](eng::Context& c) { return urls = std::make_shared<eng::ScriptedUrlOpener>(c.log); };
    app = std::make_unique<eng::App>(o);
    if (beforeBuild) beforeBuild(*app);
    design::BuildGameMainScene(app->GetScene());
  }

  eng::Scene& Scene() { return app->GetScene(); }
  eng::Prefs& Prefs() { return app->GetPrefs(); }
  eng::Object* Find(const std::string& name) { return Scene().FindAny(name); }
  eng::Object* FindActive(const std::string& name) { return Scene().FindActive(name); }

  void Seconds(double s) { app->RunFrames(static_cast<int>(s * kFps + 0.5)); }
  bool Until(const std::function<bool()>& pred, double maxSeconds = 10) {
    return app->RunUntil(pred, static_cast<int>(maxSeconds * kFps));
  }

  // Taps the middle of a world object's picture (or its position).
  void Tap(const std::string& name) {
    eng::Object* o = FindActive(name);
    ASSERT_NE(o, nullptr) << name;
    const eng::Vec3 p = o->Position();
    app->TapWorld({p.x, p.y});
  }
  void Tap(eng::Object& o) {
    const eng::Vec3 p = o.Position();
    app->TapWorld({p.x, p.y});
  }

  // Taps the middle of a user-interface element after the layout pass placed it.
  void TapUi(const std::string& name) {
    eng::Object* o = FindActive(name);
    ASSERT_NE(o, nullptr) << name;
    app->TapScreen(UiCentre(*o));
  }
  eng::Vec2 UiCentre(eng::Object& o) { return eng::UiScreenCenter(Scene(), o); }

  bool StartButtonShown() {
    auto* m = game::LoadMng::mng;
    return m && m->StartButton && m->StartButton->ActiveInHierarchy();
  }

  // Frames until the house client's start-up has handed over to the start button. Its requests
  // finish in wall-clock time, however fast the virtual clock runs.
  bool WaitForStart(double wallSeconds = 20) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(wallSeconds);
    while (!StartButtonShown()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      app->Frame();
      if (app->Ctx().http && app->Ctx().http->Running() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  // From launch to the title screen with the loading screen gone and the start sequence done.
  void ToTitle() {
    ASSERT_TRUE(WaitForStart()) << "no start button";
    TapUi("StartButton");
    ASSERT_TRUE(Until([&] {
      eng::Object* l = Find("LoadScene");
      return l && !l->ActiveSelf();
    })) << "the loading screen did not fade out";
    Seconds(1.2);
  }

  std::unique_ptr<eng::App> app;
  std::shared_ptr<eng::ScriptedShareSheet> share;
  std::shared_ptr<eng::ScriptedUrlOpener> urls;
};

// A digit row as text, highest position first; a blank position is a space.
inline std::string RowText(const std::array<eng::SpriteRenderer*, 4>& row) {
  std::string out;
  for (int i = 3; i >= 0; --i) {
    const eng::SpriteRenderer* r = row[i];
    char c = '?';
    if (!r->sprite) {
      c = ' ';
    } else {
      for (int d = 0; d < 10; ++d) {
        if (r->sprite == game::UiMng::cmnNums[d]) c = static_cast<char>('0' + d);
      }
    }
    out += c;
  }
  return out;
}

}  // namespace screens_test
