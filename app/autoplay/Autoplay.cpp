#include "app/autoplay/Autoplay.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "engine/app/App.hpp"
#include "engine/gfx/Camera.hpp"
#include "engine/core/Scene.hpp"
#include "engine/gfx/BoxCollider2D.hpp"
#include "engine/gfx/SpriteRenderer.hpp"
#include "game/common/Session.hpp"
#include "game/play/GmMng.hpp"
#include "game/play/NisncObjMng.hpp"
#include "game/play/StageBtn.hpp"
#include "game/play/StageMng.hpp"

namespace autoplay {

namespace {

using eng::Object;
using eng::Vec2;

// The game's objects are found again after every frame: anything may have been destroyed.
class Player {
 public:
  Player(eng::App& app, const std::string& shots, AutoplayGame& out, int maxFrames)
      : app_(app), scene_(app.GetScene()), shots_(shots), out_(out), framesLeft_(maxFrames) {}

  Frames Play();

 private:
  // One frame of the game's budget; false when it has run out.
  Frames Frame() {
    if (framesLeft_-- <= 0) co_return false;
    co_await NeedFrame();
    co_return true;
  }
  Frames FramesFor(float seconds) {
    for (int i = 0; i < static_cast<int>(std::ceil(seconds * 60)); ++i) {
      if (const bool ok = co_await Frame(); !ok) co_return false;
    }
    co_return true;
  }
  // Frames until pred() holds; false when the frames ran out.
  Frames Until(std::function<bool()> pred) {
    while (!pred()) {
      if (const bool ok = co_await Frame(); !ok) co_return false;
    }
    co_return true;
  }

  game::Session& Session() const { return game::Session::Of(app_.Ctx()); }
  game::GmMng* Game() const {
    Object* root = scene_.FindAny("GameScene");
    return root && !root->DestroyPending() ? root->Find<game::GmMng>() : nullptr;
  }
  game::StageMng* ShownStage() const {
    game::GmMng* gm = Game();
    if (!gm) return nullptr;
    for (Object* s : gm->Stages) {
      if (s && s->ActiveInHierarchy()) return s->Find<game::StageMng>();
    }
    return nullptr;
  }
  bool Ended() const { return !scene_.FindAny("GameScene") && scene_.FindAny("ResultScene"); }

  Object* HitAt(Vec2 world) const;
  Frames Uncover(Vec2 point, Vec2 away, int maxCovers);
  // Uncovers a point of `button` that a tap reaches; false when none is found or frames ran out.
  Frames Reach(Object& button, Vec2 away, Vec2& at);
  Frames Drag(Vec2 from, Vec2 to);
  // Press, one frame, release, one frame; outside the game's budget of frames.
  Frames TapWorld(Vec2 world) {
    const Vec2 at = app_.WorldToScreen(world);
    app_.PointerPress(at);
    co_await NeedFrame();
    app_.PointerRelease(at);
    co_await NeedFrame();
    co_return true;
  }
  Frames Question();

  eng::App& app_;
  eng::Scene& scene_;
  std::string shots_;
  AutoplayGame& out_;
  int framesLeft_;
};

// The tap area a press at `world` reaches: the nearest one among active objects, as the engine
// dispatches it. The point makes the trip through screen pixels first, as a real press does, so
// that a press on an edge lands where the engine will see it.
Object* Player::HitAt(Vec2 world) const {
  if (const eng::Camera* camera = app_.Ctx().mainCamera) world = camera->ScreenToWorld(app_.WorldToScreen(world));
  Object* best = nullptr;
  float bestZ = 0;
  std::function<void(const Object&)> visit = [&](const Object& o) {
    if (!o.ActiveSelf()) return;
    if (auto* box = o.Find<eng::BoxCollider2D>(); box && box->Enabled() && box->Contains(world)) {
      const float z = o.Position().z;
      if (!best || z < bestZ) {
        best = const_cast<Object*>(&o);
        bestZ = z;
      }
    }
    for (auto& ch : o.Children()) visit(*ch);
  };
  for (auto& r : scene_.Roots()) visit(*r);
  return best;
}

Frames Player::Drag(Vec2 from, Vec2 to) {
  app_.PressWorld(from);
  if (const bool ok = co_await Frame(); !ok) co_return false;
  constexpr int kSteps = 4;
  for (int i = 1; i <= kSteps; ++i) {
    const float t = static_cast<float>(i) / kSteps;
    app_.MoveWorld({from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
    if (const bool ok = co_await Frame(); !ok) co_return false;
  }
  app_.ReleaseWorld(to);
  co_return co_await Frame();
}

// Drags covers off `point` until a press there would reach what lies beneath them. Each cover is
// pressed well inside its edges, between the point and its middle.
Frames Player::Uncover(Vec2 point, Vec2 away, int maxCovers) {
  for (int i = 0; i < maxCovers; ++i) {
    Object* cover = HitAt(point);
    if (!cover || !cover->Find<game::NisncObjMng>()) co_return true;
    const eng::Vec3 middle = cover->Position();
    const Vec2 candidates[] = {{(point.x + middle.x) / 2, (point.y + middle.y) / 2}, {middle.x, middle.y}, point};
    const Vec2* press = nullptr;
    for (const Vec2& c : candidates) {
      if (HitAt(c) == cover) {
        press = &c;
        break;
      }
    }
    if (!press) co_return true;  // out of reach; the caller checks what a tap would meet
    if (const bool ok = co_await Drag(*press, {press->x + away.x, press->y + away.y}); !ok) co_return false;
  }
  co_return true;
}

Frames Player::Reach(Object& button, Vec2 away, Vec2& at) {
  const eng::Vec3 c = button.Position();
  for (const Vec2 p : {Vec2{c.x, c.y}, Vec2{c.x - 0.3f, c.y}, Vec2{c.x + 0.3f, c.y}, Vec2{c.x, c.y - 0.3f}, Vec2{c.x, c.y + 0.3f}}) {
    if (const bool ok = co_await Uncover(p, away, 20); !ok) co_return false;
    if (HitAt(p) == &button) {
      at = p;
      co_return true;
    }
  }
  co_return false;
}

Frames Player::Question() {
  // A new question is up once a layout shows and takes answers.
  if (const bool ok = co_await Until([&] { return Ended() || (ShownStage() && Session().stage.clickFlag); }); !ok) co_return false;
  if (Ended()) co_return true;
  if (const bool ok = co_await FramesFor(0.25f); !ok) co_return false;  // a look at the new card

  game::StageMng* stage = ShownStage();
  const int questionCnt = Session().gm.QueCnt;
  eng::Random& random = app_.Ctx().random;

  const auto centre = [](Object* o) {
    const eng::Vec3 p = o->Position();
    return Vec2{p.x, p.y};
  };
  const Vec2 card = centre(stage->QueObj);
  const auto away = [&](Vec2 p) {
    const float dx = p.x - card.x, dy = p.y - card.y;
    const float len = std::sqrt(dx * dx + dy * dy);
    return len < 0.01f ? Vec2{1.2f, 0.9f} : Vec2{dx / len * 1.4f, dy / len * 1.4f};
  };

  if (const bool ok = co_await Uncover(card, {1.3f, 1.0f}, 4); !ok) co_return false;

  // Sometimes a wrong button first: it speaks, the wrong mark blinks, and the child tries again.
  if (random.Range(0, 3) == 0) {
    stage = ShownStage();
    if (!stage) co_return false;
    Object* wrong = stage->Btns[random.Range(1, 4)];
    Vec2 at;
    if (const bool ok = co_await Reach(*wrong, away(centre(wrong)), at); ok) {
      co_await TapWorld(at);
      framesLeft_ -= 2;
      out_.wrongTaps += 1;
      if (const bool ok = co_await Until([&] {
            game::StageMng* s = ShownStage();
            return s && Session().stage.clickFlag && s->Crcts[1] && !s->Crcts[1]->ActiveSelf();
          }); !ok) {
        co_return false;
      }
    }
  }

  stage = ShownStage();
  if (!stage) co_return false;
  Object* right = stage->Btns[0];
  Vec2 at;
  if (const bool ok = co_await Reach(*right, away(centre(right)), at); ok) {
    co_await TapWorld(at);
    framesLeft_ -= 2;
    if (const bool ok = co_await Until([&] {
          game::StageMng* s = ShownStage();
          return !s || !Session().stage.clickFlag;
        }); !ok) {
      co_return false;
    }
    // Voice, then the mark.
    if (const bool ok = co_await Until([&] {
          game::StageMng* s = ShownStage();
          return !s || (s->Crcts[0] && s->Crcts[0]->ActiveInHierarchy());
        }); !ok) {
      co_return false;
    }
    out_.questions += 1;
    if (!shots_.empty()) {
      char name[32];
      std::snprintf(name, sizeof name, "q%02d.png", out_.questions);
      app_.SaveScreenshot((std::filesystem::path(shots_) / name).string());
    }
    // The blink ends with the next question laid out or the closing second begun.
    co_return co_await Until([&] { return Ended() || Session().gm.QueCnt != questionCnt || !Session().gm.startFlag; });
  }
  app_.GetLog().Error("Autoplay: the correct button of question " + std::to_string(out_.questions + 1) +
                      " could not be uncovered");
  co_return false;
}

Frames Player::Play() {
  if (!shots_.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(shots_, ec);
  }
  if (const bool ok = co_await Until([&] { return Game() != nullptr || Ended(); }); !ok) co_return false;
  while (!Ended()) {
    if (!Game()) {
      if (const bool ok = co_await Until([&] { return Ended(); }); !ok) co_return false;
    }
    if (Ended()) break;
    if (!Session().gm.startFlag) {  // the closing second
      if (const bool ok = co_await Until([&] { return Ended(); }); !ok) co_return false;
      break;
    }
    if (const bool ok = co_await Question(); !ok) co_return false;
  }
  out_.time = Session().gm.Score;
  co_return true;
}


}  // namespace

Frames PlayShownGameFrames(eng::App& app, std::string screenshotsDir, AutoplayGame& out, int maxFrames) {
  Player player(app, screenshotsDir, out, maxFrames);
  if (const bool ok = co_await player.Play(); ok) co_return true;
  app.GetLog().Error("Autoplay: the game did not reach the result screen within " + std::to_string(maxFrames) +
                     " frames");
  co_return false;
}

bool PlayShownGame(eng::App& app, const std::string& screenshotsDir, AutoplayGame& out, int maxFrames) {
  return RunFrames(app, PlayShownGameFrames(app, screenshotsDir, out, maxFrames));
}

int RunAutoplayGame(eng::App& app, int mode, const std::string& screenshotsDir) {
  AutoplayGame game;
  if (!PlayShownGame(app, screenshotsDir, game)) return 3;
  std::printf("{\"mode\":%d,\"questions\":%d,\"time\":%s,\"wrongTaps\":%d}\n", mode, game.questions,
              ShortestText(game.time).c_str(), game.wrongTaps);
  std::fflush(stdout);
  return 0;
}

// The fewest significant digits that read back as the same float (what to_chars gives by
// default; written with printf, since some standard libraries lack the float to_chars).
std::string ShortestText(float v) {
  char buf[32];
  for (int digits = 1; digits <= 9; ++digits) {
    std::snprintf(buf, sizeof buf, "%.*g", digits, static_cast<double>(v));
    if (std::strtof(buf, nullptr) == v) break;
  }
  return buf;
}

}  // namespace autoplay
