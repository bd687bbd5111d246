#pragma once
// Launches the real main scene headless and drives it as a child would: taps on the world and on
// the loading screen's canvas, frames of a virtual clock.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "design/MainSceneBuild.hpp"
#include "engine/app/App.hpp"
#include "engine/core/Scene.hpp"
#include "engine/gfx/SpriteRenderer.hpp"
#include "engine/io/Device.hpp"
#include "engine/io/Prefs.hpp"
#include "engine/platform/Services.hpp"
#include "engine/platform/ShareSheet.hpp"
#include "engine/platform/UrlOpener.hpp"
#include "engine/ui/Ui.hpp"
#include "engine/ui/UiSystem.hpp"
#include "engine/platform/headless/ScriptedFacilities.hpp"
#include "game/screens/LoadMng.hpp"
#include "game/screens/UiMng.hpp"
#include "tests/support/HeadlessApp.hpp"

namespace screens_test {

using ::TempDir;

using SettingList = eng::testsupport::SettingList;

inline constexpr int kFps = 60;

// One run of the main scene on a data folder that outlives it (for second launches).
class Launch : public eng::testsupport::HeadlessApp {
 public:
  // `beforeBuild` runs with the app made and the scene not yet built (to seed preferences).
  // `audio`: open the (dummy) audio device, so clips are loaded and reach the mixer when played.
  Launch(const TempDir& dir, int width = 1080, int height = 1920, SettingList settings = {},
         const std::function<void(eng::App&)>& beforeBuild = {}, bool render = false, bool audio = false,
         eng::ServicesDef services = {}, std::shared_ptr<const eng::FileAccess> files = {})
      : HeadlessApp(Def(dir, width, height, std::move(settings), render, audio, std::move(services), std::move(files))),
        app(&App()),
        share(SharesPtr()),
        urls(UrlsPtr()) {
    if (beforeBuild) beforeBuild(*app);
    design::BuildGameMainScene(Scene());
  }

  static eng::testsupport::HeadlessAppDef Def(const TempDir& dir, int width, int height, SettingList settings,
                                              bool render, bool audio, eng::ServicesDef services,
                                              std::shared_ptr<const eng::FileAccess> files = {}) {
    eng::testsupport::HeadlessAppDef d;
    d.files = std::move(files);
    d.width = width;
    d.height = height;
    d.render = render;
    d.audio = audio;
    d.seed = 5489u;  // scenario runs stay reproducible
    d.folder = dir.Path();
    // No network: the house client's requests are refused at once and start-up goes on.
    d.settings = {{"house.base_url", "http://127.0.0.1:9"}, {"house.site_url", "http://127.0.0.1:9"}};
    for (auto& s : settings) d.settings.push_back(std::move(s));
    // The share sheet and the URL opener record what they were asked.
    d.services = std::move(services);
    d.recordShare = true;
    d.recordUrls = true;
    return d;
  }

  // A wait bounded in seconds of the virtual clock, 60 frames a second.
  bool Until(const std::function<bool()>& pred, double maxSeconds = 10) {
    return HeadlessApp::Until(pred, static_cast<int>(maxSeconds * kFps));
  }

  // Taps the middle of a world object's picture (or its position).
  void Tap(const std::string& name) {
    eng::Object* o = FindActive(name);
    ASSERT_NE(o, nullptr) << name;
    Tap(*o);
  }
  void Tap(eng::Object& o) {
    const eng::Vec3 p = o.Position();
    app->TapWorld({p.x, p.y});
  }

  // Taps the middle of a user-interface element after the layout pass placed it.
  using HeadlessApp::TapUi;
  void TapUi(const std::string& name) {
    eng::Object* o = FindActive(name);
    ASSERT_NE(o, nullptr) << name;
    EXPECT_TRUE(TapUi(*o)) << name << " is on no enabled canvas";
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

  eng::App* const app;  // the app under test, as the scenarios reach it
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
      const auto& digits = game::Session::Of(r->Owner().GetScene().Ctx()).ui.cmnNums;
      for (int d = 0; d < 10; ++d) {
        if (r->sprite == digits[d]) c = static_cast<char>('0' + d);
      }
    }
    out += c;
  }
  return out;
}

}  // namespace screens_test
