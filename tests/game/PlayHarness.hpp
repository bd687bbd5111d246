// A headless app running the play scene, and the moves a child makes on the game screen.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "design/PlayScene.hpp"
#include "engine/app/App.hpp"
#include "engine/core/Scene.hpp"
#include "engine/gfx/BoxCollider2D.hpp"
#include "engine/gfx/Camera.hpp"
#include "engine/gfx/SpriteRenderer.hpp"
#include "engine/io/Prefs.hpp"
#include "game/play/GmMng.hpp"
#include "game/play/NisncObjMng.hpp"
#include "game/play/StageBtn.hpp"
#include "game/play/StageMng.hpp"
#include "tests/support/HeadlessApp.hpp"

namespace playtest {

inline constexpr float kDt = 1.0f / 60.0f;

using TempFolder = ::TempDir;

struct Launch {
  int mode = 0;
  std::uint32_t seed = 7;
  std::optional<int> soundFlag;  // "setBgmFlag" stored before the scene is built
  std::string assets = MOJI_TEST_ASSETS;
  std::string dataDir;           // default: a folder of the app's own
  bool render = false;
  bool wallClock = false;
  int width = 540;
  int height = 960;

  Launch& Mode(int m) {
    mode = m;
    return *this;
  }
  Launch& Seed(std::uint32_t s) {
    seed = s;
    return *this;
  }
  Launch& SoundFlag(int flag) {
    soundFlag = flag;
    return *this;
  }
  Launch& Assets(std::string dir) {
    assets = std::move(dir);
    return *this;
  }
  Launch& DataDir(std::string dir) {
    dataDir = std::move(dir);
    return *this;
  }
  Launch& Render(bool on) {
    render = on;
    return *this;
  }
  Launch& WallClock(bool on) {
    wallClock = on;
    return *this;
  }
  Launch& Screen(int w, int h) {
    width = w;
    height = h;
    return *this;
  }
};

// The play scene on the shared headless app, with the seeds and settings these scenarios have
// always used.
class PlayHarness : public eng::testsupport::HeadlessApp {
 public:
  explicit PlayHarness(const Launch& launch) : HeadlessApp(Def(launch)) {
    if (launch.soundFlag) Prefs().SetInt("setBgmFlag", *launch.soundFlag);
    design::BuildPlayScene(Scene(), launch.mode);
  }

  static eng::testsupport::HeadlessAppDef Def(const Launch& launch) {
    eng::testsupport::HeadlessAppDef d;
    d.width = launch.width;
    d.height = launch.height;
    d.assets = launch.assets;
    d.folder = launch.dataDir;
    d.seed = launch.seed;
    d.render = launch.render;
    d.audio = true;  // the voices reach the mixer, and an answer waits for its voice
    d.wallClock = launch.wallClock;
    return d;
  }

  game::GmMng* Gm() {
    eng::Object* root = Scene().FindAny("GameScene");
    return root ? root->Find<game::GmMng>() : nullptr;
  }
  // The one stage layout that shows, or null.
  game::StageMng* Shown() {
    game::GmMng* gm = Gm();
    if (!gm) return nullptr;
    game::StageMng* shown = nullptr;
    for (eng::Object* s : gm->Stages) {
      if (s->ActiveInHierarchy()) {
        EXPECT_EQ(shown, nullptr) << "two layouts show at once";
        shown = &s->Get<game::StageMng>();
      }
    }
    return shown;
  }
  int ShownIndex() {
    game::GmMng* gm = Gm();
    for (int i = 0; gm && i < 5; ++i) {
      if (gm->Stages[i]->ActiveInHierarchy()) return i;
    }
    return -1;
  }
  bool ResultShown() { return Scene().FindAny("ResultScene") != nullptr; }

  double Now() { return Ctx().time.time; }

  static eng::Vec2 Centre(const eng::Object& o) {
    const eng::Vec3 p = o.Position();
    return {p.x, p.y};
  }

  // What a press at `world` reaches: the nearest enabled tap area among active objects, at the
  // point the engine sees after the trip through screen pixels.
  eng::Object* HitAt(eng::Vec2 world) {
    if (const eng::Camera* camera = Ctx().mainCamera) world = camera->ScreenToWorld(App().WorldToScreen(world));
    eng::Object* best = nullptr;
    float bestZ = 0;
    std::function<void(const eng::Object&)> visit = [&](const eng::Object& o) {
      if (!o.ActiveSelf()) return;
      if (auto* box = o.Find<eng::BoxCollider2D>(); box && box->Enabled() && box->Contains(world)) {
        if (!best || o.Position().z < bestZ) {
          best = const_cast<eng::Object*>(&o);
          bestZ = o.Position().z;
        }
      }
      for (auto& ch : o.Children()) visit(*ch);
    };
    for (auto& r : Scene().Roots()) visit(*r);
    return best;
  }

  static bool IsCover(const eng::Object* o) { return o && o->Find<game::NisncObjMng>(); }

  // Press on a cover at `from`, slide to `to`, release.
  void Drag(eng::Vec2 from, eng::Vec2 to) {
    App().PressWorld(from);
    Frames(1);
    App().MoveWorld({(from.x + to.x) / 2, (from.y + to.y) / 2});
    Frames(1);
    App().MoveWorld(to);
    Frames(1);
    App().ReleaseWorld(to);
    Frames(1);
  }
  // Drags covers off `at` until a press there reaches what lies beneath them. Each cover is pressed
  // halfway between `at` and its middle, well inside its edges.
  void Uncover(eng::Vec2 at) {
    for (int i = 0; i < 25; ++i) {
      eng::Object* hit = HitAt(at);
      if (!IsCover(hit)) return;
      const eng::Vec2 middle = Centre(*hit);
      eng::Vec2 press{(at.x + middle.x) / 2, (at.y + middle.y) / 2};
      if (!IsCover(HitAt(press))) press = middle;
      ASSERT_TRUE(IsCover(HitAt(press)));
      Drag(press, {press.x + 1.3f, press.y + 0.9f});
    }
    ADD_FAILURE() << "covers stay over " << at.x << ", " << at.y;
  }
  // Uncovers the button and taps its centre: press, one frame, release, one frame.
  void Tap(eng::Object& button) {
    Uncover(Centre(button));
    ASSERT_EQ(HitAt(Centre(button)), &button) << button.name;
    App().TapWorld(Centre(button));
  }

  eng::Object& Correct() { return *Shown()->Btns[0]; }
  eng::Object& Wrong(int i = 1) { return *Shown()->Btns[i]; }

  // Taps the correct button and waits until the next question takes answers, or the closing
  // second has begun.
  void AnswerCorrectly() {
    const int before = Session().gm.QueCnt;
    Tap(Correct());
    ASSERT_TRUE(Until([&] {
      return !Session().gm.startFlag || (Session().gm.QueCnt != before && Session().stage.clickFlag);
    }));
  }

  static std::vector<eng::Object*> Covers(const eng::Object& layout) {
    std::vector<eng::Object*> out;
    for (auto& ch : layout.Children()) {
      if (ch->Find<game::NisncObjMng>()) out.push_back(ch.get());
    }
    return out;
  }
};

}  // namespace playtest
