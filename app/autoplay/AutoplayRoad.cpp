#include "app/autoplay/AutoplayRoad.hpp"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "app/autoplay/Autoplay.hpp"
#include "engine/app/App.hpp"
#include "engine/core/Scene.hpp"
#include "engine/gfx/SpriteRenderer.hpp"
#include "engine/io/Device.hpp"
#include "engine/net/Http.hpp"
#include "engine/ui/UiSystem.hpp"
#include "game/house/Tesmir.hpp"
#include "game/common/Session.hpp"
#include "game/play/GmMng.hpp"
#include "game/screens/LoadMng.hpp"
#include "game/screens/ResultMng.hpp"
#include "game/screens/StartMng.hpp"

namespace autoplay {

namespace {

using eng::Object;

constexpr double kStallSeconds = 10;

class Road {
 public:
  Road(eng::App& app, std::string shots) : app_(app), scene_(app.GetScene()), shots_(std::move(shots)) {}

  Frames Run(std::vector<int> modes);

 private:
  bool Ended() const {
    const eng::Context& ctx = app_.Ctx();
    return ctx.quit || ctx.input.quitRequested || (ctx.device && ctx.device->QuitRequested());
  }
  // Frames until pred() holds. Fails with an error line when 10 s of game time pass first, or the
  // app ends.
  // Time while a request of the house client is on its way does not count: it finishes in
  // wall-clock time, however fast the headless clock runs.
  Frames Until(std::function<bool()> pred, std::string what) {
    double stalled = 0;
    while (!pred()) {
      if (Ended()) co_return Fail("the app ended while waiting for " + what);
      if (stalled >= kStallSeconds) co_return Fail("no progress for 10 s of game time while waiting for " + what);
      const double before = app_.Ctx().time.time;
      co_await NeedFrame();
      if (Requesting()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      } else {
        stalled += app_.Ctx().time.time - before;
      }
    }
    co_return true;
  }
  bool Requesting() const { return app_.Ctx().http && app_.Ctx().http->Running() > 0; }
  Frames Seconds(double s) {
    const double until = app_.Ctx().time.time + s;
    co_return co_await Until([&] { return app_.Ctx().time.time >= until; }, "time to pass");
  }
  bool Fail(const std::string& why) {
    app_.GetLog().Error("Autoplay: " + why);
    return false;
  }

  Object* Active(const std::string& name) const { return scene_.FindActive(name); }
  bool Gone(const std::string& name) const { return scene_.FindAny(name) == nullptr; }

  // Press, one frame, release, one frame.
  Frames Tap(eng::Vec2 screen) {
    app_.PointerPress(screen);
    co_await NeedFrame();
    app_.PointerRelease(screen);
    co_await NeedFrame();
    co_return true;
  }
  Frames TapWorld(std::string name) {
    Object* o = Active(name);
    if (!o) co_return Fail("no " + name + " to tap");
    const eng::Vec3 p = o->Position();
    co_return co_await Tap(app_.WorldToScreen({p.x, p.y}));
  }
  Frames TapUi(Object& o) {
    const eng::Vec2 at = eng::UiScreenCenter(scene_, o);
    if (at.x < 0 && at.y < 0) co_return Fail("'" + o.name + "' is not on a shown canvas");
    co_return co_await Tap(at);
  }
  void Shot(const std::string& name) {
    if (shots_.empty()) return;
    app_.SaveScreenshot((std::filesystem::path(shots_) / name).string());
  }

  Frames Loading();
  Frames Howto();
  Frames Game(int mode);

  eng::App& app_;
  eng::Scene& scene_;
  std::string shots_;
};

Frames Road::Loading() {
  game::Session& session = game::Session::Of(app_.Ctx());
  const auto startShown = [&session] {
    game::LoadMng* m = session.load.mng;
    return m && m->StartButton && m->StartButton->ActiveInHierarchy();
  };
  // HOUSE CLIENT: its requests take the network's time, not the game's, so the stall clock starts
  // once they are answered. A news notice is then closed as a child would, by its close control;
  // an update or maintenance notice has none, and the wait for the start button stalls.
  while (session.tesmir.mng && session.tesmir.mng->ChainRunning() && !Ended()) co_await NeedFrame();
  if (game::Tesmir* house = session.tesmir.mng; house && house->AlertNews && house->AlertNews->ActiveInHierarchy()) {
    if (const bool ok = co_await Until([&] { return house->NewsCloseObj && house->NewsCloseObj->ActiveInHierarchy(); }, "the news notice's close"); !ok) {
      co_return false;
    }
    if (const bool ok = co_await Seconds(0.1); !ok) co_return false;
    if (const bool ok = co_await TapUi(*house->NewsCloseObj); !ok) co_return false;
  }
  if (const bool ok = co_await Until(startShown, "the start button"); !ok) co_return false;
  if (const bool ok = co_await Seconds(0.2); !ok) co_return false;
  Shot("loading.png");
  if (const bool ok = co_await TapUi(*session.load.mng->StartButton); !ok) co_return false;
  if (const bool ok = co_await Until([&] { return !Active("LoadScene"); }, "the loading screen to fade out"); !ok) co_return false;
  // The title's start sequence sets the sound after its first second.
  if (const bool ok = co_await Seconds(1.1); !ok) co_return false;
  Shot("title.png");
  co_return true;
}

Frames Road::Howto() {
  if (const bool ok = co_await TapWorld("HowtoBtn"); !ok) co_return false;
  if (const bool ok = co_await Until([&] { return Active("HowtoScene") != nullptr; }, "the how-to screen"); !ok) co_return false;
  if (const bool ok = co_await Seconds(0.3); !ok) co_return false;
  Shot("howto.png");
  if (const bool ok = co_await TapWorld("BackBtn"); !ok) co_return false;
  co_return co_await Until([&] { return Gone("HowtoScene"); }, "the how-to screen to close");
}

Frames Road::Game(int mode) {
  if (const bool ok = co_await TapWorld("StageBtn" + std::to_string(mode)); !ok) co_return false;
  if (const bool ok = co_await Until([&] { return Active("GameScene") != nullptr; }, "the game screen"); !ok) co_return false;
  AutoplayGame played;
  const std::string qShots = shots_.empty() ? "" : (std::filesystem::path(shots_) / ("mode" + std::to_string(mode))).string();
  if (const bool ok = co_await PlayShownGameFrames(app_, qShots, played); !ok) co_return false;

  game::ResultMng* result = nullptr;
  if (const bool ok = co_await Until(
          [&] {
            Object* r = Active("ResultScene");
            result = r ? r->Find<game::ResultMng>() : nullptr;
            return result != nullptr;
          },
          "the result screen"); !ok) {
    co_return false;
  }
  if (const bool ok = co_await Seconds(0.5); !ok) co_return false;
  Shot("result" + std::to_string(mode) + ".png");
  std::printf("{\"mode\":%d,\"questions\":%d,\"time\":%s,\"best\":%s,\"newRecord\":%s,\"wrongTaps\":%d}\n", mode,
              played.questions, ShortestText(game::Session::Of(app_.Ctx()).gm.Score).c_str(), ShortestText(result->BestTime()).c_str(),
              result->NewRec && result->NewRec->Enabled() ? "true" : "false", played.wrongTaps);
  std::fflush(stdout);

  if (const bool ok = co_await TapWorld("TopBtn"); !ok) co_return false;
  co_return co_await Until([&] { return Gone("ResultScene") && Active("StartScene"); }, "the title screen");
}

Frames Road::Run(std::vector<int> modes) {
  if (!shots_.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(shots_, ec);
  }
  if (const bool ok = co_await Loading(); !ok) co_return false;
  if (const bool ok = co_await Howto(); !ok) co_return false;
  for (int mode : modes) {
    if (!game::FindMode(game::Session::Of(app_.Ctx()).modes, mode)) {
      Fail("no mode " + std::to_string(mode));
      co_return false;
    }
    if (const bool ok = co_await Game(mode); !ok) co_return false;
  }
  co_return true;
}

}  // namespace

struct AutoplayRoad::State {
  State(eng::App& app, std::vector<int> modes, std::string shots) : road(app, std::move(shots)), frames(road.Run(std::move(modes))) {}
  Road road;
  Frames frames;
  bool ended = false;
};

AutoplayRoad::AutoplayRoad(eng::App& app, std::vector<int> modes, std::string screenshotsDir)
    : s_(std::make_unique<State>(app, std::move(modes), std::move(screenshotsDir))) {}
AutoplayRoad::~AutoplayRoad() = default;

bool AutoplayRoad::Step() {
  if (!s_->ended) s_->ended = !s_->frames.Step();
  return !s_->ended;
}

int AutoplayRoad::Code() const { return s_->ended && s_->frames.Result() ? 0 : 3; }

int RunAutoplayRoad(eng::App& app, std::vector<int> modes, const std::string& screenshotsDir) {
  AutoplayRoad road(app, std::move(modes), screenshotsDir);
  while (road.Step()) app.Frame();
  return road.Code();
}

}  // namespace autoplay
