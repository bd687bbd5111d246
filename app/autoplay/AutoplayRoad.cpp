#include "app/autoplay/AutoplayRoad.hpp"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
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

  int Run(const std::vector<int>& modes);

 private:
  bool Ended() const {
    const eng::Context& ctx = app_.Ctx();
    return ctx.quit || ctx.input.quitRequested || (ctx.device && ctx.device->QuitRequested());
  }
  // Frames until pred() holds. Fails with an error line when 10 s of game time pass first, or the
  // app ends.
  // Time while a request of the house client is on its way does not count: it finishes in
  // wall-clock time, however fast the headless clock runs.
  bool Until(const std::function<bool()>& pred, const std::string& what) {
    double stalled = 0;
    while (!pred()) {
      if (Ended()) return Fail("the app ended while waiting for " + what);
      if (stalled >= kStallSeconds) return Fail("no progress for 10 s of game time while waiting for " + what);
      const double before = app_.Ctx().time.time;
      app_.Frame();
      if (Requesting()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      } else {
        stalled += app_.Ctx().time.time - before;
      }
    }
    return true;
  }
  bool Requesting() const { return app_.Ctx().http && app_.Ctx().http->Running() > 0; }
  bool Seconds(double s) {
    const double until = app_.Ctx().time.time + s;
    return Until([&] { return app_.Ctx().time.time >= until; }, "time to pass");
  }
  bool Fail(const std::string& why) {
    app_.GetLog().Error("Autoplay: " + why);
    return false;
  }

  Object* Active(const std::string& name) const { return scene_.FindActive(name); }
  bool Gone(const std::string& name) const { return scene_.FindAny(name) == nullptr; }

  bool TapWorld(const std::string& name) {
    Object* o = Active(name);
    if (!o) return Fail("no " + name + " to tap");
    const eng::Vec3 p = o->Position();
    app_.TapWorld({p.x, p.y});
    return true;
  }
  bool TapUi(Object& o) {
    const eng::Vec2 at = eng::UiScreenCenter(scene_, o);
    if (at.x < 0 && at.y < 0) return Fail("'" + o.name + "' is not on a shown canvas");
    app_.TapScreen(at);
    return true;
  }
  void Shot(const std::string& name) {
    if (shots_.empty()) return;
    app_.SaveScreenshot((std::filesystem::path(shots_) / name).string());
  }

  bool Loading();
  bool Howto();
  bool Game(int mode);

  eng::App& app_;
  eng::Scene& scene_;
  std::string shots_;
};

bool Road::Loading() {
  game::Session& session = game::Session::Of(app_.Ctx());
  const auto startShown = [&session] {
    game::LoadMng* m = session.load.mng;
    return m && m->StartButton && m->StartButton->ActiveInHierarchy();
  };
  // HOUSE CLIENT: its requests take the network's time, not the game's, so the stall clock starts
  // once they are answered. A news notice is then closed as a child would, by its close control;
  // an update or maintenance notice has none, and the wait for the start button stalls.
  while (session.tesmir.mng && session.tesmir.mng->ChainRunning() && !Ended()) app_.Frame();
  if (game::Tesmir* house = session.tesmir.mng; house && house->AlertNews && house->AlertNews->ActiveInHierarchy()) {
    if (!Until([&] { return house->NewsCloseObj && house->NewsCloseObj->ActiveInHierarchy(); }, "the news notice's close")) {
      return false;
    }
    if (!Seconds(0.1) || !TapUi(*house->NewsCloseObj)) return false;
  }
  if (!Until(startShown, "the start button")) return false;
  if (!Seconds(0.2)) return false;
  Shot("loading.png");
  if (!TapUi(*session.load.mng->StartButton)) return false;
  if (!Until([&] { return !Active("LoadScene"); }, "the loading screen to fade out")) return false;
  // The title's start sequence sets the sound after its first second.
  if (!Seconds(1.1)) return false;
  Shot("title.png");
  return true;
}

bool Road::Howto() {
  if (!TapWorld("HowtoBtn")) return false;
  if (!Until([&] { return Active("HowtoScene") != nullptr; }, "the how-to screen")) return false;
  if (!Seconds(0.3)) return false;
  Shot("howto.png");
  if (!TapWorld("BackBtn")) return false;
  return Until([&] { return Gone("HowtoScene"); }, "the how-to screen to close");
}

bool Road::Game(int mode) {
  if (!TapWorld("StageBtn" + std::to_string(mode))) return false;
  if (!Until([&] { return Active("GameScene") != nullptr; }, "the game screen")) return false;
  AutoplayGame played;
  const std::string qShots = shots_.empty() ? "" : (std::filesystem::path(shots_) / ("mode" + std::to_string(mode))).string();
  if (!PlayShownGame(app_, qShots, played)) return false;

  game::ResultMng* result = nullptr;
  if (!Until(
          [&] {
            Object* r = Active("ResultScene");
            result = r ? r->Find<game::ResultMng>() : nullptr;
            return result != nullptr;
          },
          "the result screen")) {
    return false;
  }
  if (!Seconds(0.5)) return false;
  Shot("result" + std::to_string(mode) + ".png");
  std::printf("{\"mode\":%d,\"questions\":%d,\"time\":%s,\"best\":%s,\"newRecord\":%s,\"wrongTaps\":%d}\n", mode,
              played.questions, ShortestText(game::Session::Of(app_.Ctx()).gm.Score).c_str(), ShortestText(result->BestTime()).c_str(),
              result->NewRec && result->NewRec->Enabled() ? "true" : "false", played.wrongTaps);
  std::fflush(stdout);

  if (!TapWorld("TopBtn")) return false;
  return Until([&] { return Gone("ResultScene") && Active("StartScene"); }, "the title screen");
}

int Road::Run(const std::vector<int>& modes) {
  if (!shots_.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(shots_, ec);
  }
  if (!Loading() || !Howto()) return 3;
  for (int mode : modes) {
    if (!game::FindMode(game::Session::Of(app_.Ctx()).modes, mode)) {
      Fail("no mode " + std::to_string(mode));
      return 3;
    }
    if (!Game(mode)) return 3;
  }
  return 0;
}

}  // namespace

int RunAutoplayRoad(eng::App& app, std::vector<int> modes, const std::string& screenshotsDir) {
  return Road(app, screenshotsDir).Run(modes);
}

}  // namespace autoplay
