#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/Identity.hpp"
#include "app/autoplay/AutoplayRoad.hpp"
#include "design/MainScene.hpp"
#include "design/PlayScene.hpp"
#include "engine/app/App.hpp"
#include "engine/core/Log.hpp"
#include "engine/core/Scene.hpp"
#include "engine/io/CommandLine.hpp"
#include "game/play/Modes.hpp"

namespace {

bool HasDisplay() { return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY"); }

eng::AppOptions OptionsFrom(const eng::CommandLine& cl) {
  eng::AppOptions o;
  o.identity = moji::GameIdentity();
  // Without a display there is nothing to open a window on.
  o.headless = cl.headless || !HasDisplay();
  o.realtime = cl.realtime;
  o.seed = cl.seed;
  if (cl.screen) {
    o.width = cl.screen->width;
    o.height = cl.screen->height;
  }
  o.settingOverrides = cl.settings;
  return o;
}

// A mode's number, or -1.
int ModeOf(const std::string& text) {
  int n = -1;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc{} || end != text.data() + text.size() || text[0] == '-') return -1;
  return game::FindMode(game::kModes, n) ? n : -1;
}

const std::string kModeRange = "0.." + std::to_string(std::size(game::kModes) - 1);

}  // namespace

int main(int argc, char** argv) {
  const eng::CommandLine cl = eng::CommandLine::Parse(argc, argv);
  if (!cl.Ok()) {
    std::fprintf(stderr, "%s\n%s", cl.error.c_str(), eng::CommandLine::Usage(argv[0]).c_str());
    return 2;
  }
  if (cl.help) {
    std::fputs(eng::CommandLine::Usage(argv[0]).c_str(), stdout);
    return 0;
  }
  if (cl.version) {
    std::printf("mojimekuri %s\n", MOJI_APP_VERSION);
    return 0;
  }

  // --play MODE picks the mode; with --autoplay it is played through the whole road, without it
  // the app starts straight on a game of that mode (a developer's shortcut).
  int playMode = -1;
  if (cl.play) {
    playMode = ModeOf(*cl.play);
    if (playMode < 0) {
      std::fprintf(stderr, "--play takes a mode %s, not '%s'\n", kModeRange.c_str(), cl.play->c_str());
      return 2;
    }
  }
  std::vector<int> autoplayModes;
  if (cl.autoplay) {
    if (*cl.autoplay == "all") {
      for (int m = 0; m < static_cast<int>(std::size(game::kModes)); ++m) autoplayModes.push_back(m);
    } else if (cl.autoplay->empty()) {
      autoplayModes = {playMode >= 0 ? playMode : 0};
    } else if (const int m = ModeOf(*cl.autoplay); m >= 0) {
      autoplayModes = {m};
    } else {
      std::fprintf(stderr, "--autoplay takes a mode %s or all, not '%s'\n", kModeRange.c_str(),
                   cl.autoplay->c_str());
      return 2;
    }
  }

  eng::AppOptions options = OptionsFrom(cl);
  // Started for play on a machine with no display: nothing shows, so say so, and keep to the wall
  // clock rather than burning a whole core on frames nobody sees.
  if (!cl.headless && !HasDisplay() && autoplayModes.empty() && !cl.frames) {
    std::fputs("No display found: running headless (nothing is shown); press Ctrl+C to stop.\n", stderr);
    options.realtime = true;
  }
  // A headless autoplay that saves no picture needs no drawing: it plays many times faster.
  if (options.headless && !autoplayModes.empty() && !cl.screenshots && !cl.screenshot) options.render = false;
  eng::App app(options);
  // Running blank helps nobody: without its pictures or its font the game stops at once.
  if (const std::string missing = app.MissingEssentials(); !missing.empty()) {
    std::fprintf(stderr, "%s\n", missing.c_str());
    return 2;
  }
  int code = 0;
  if (!autoplayModes.empty()) {
    app.BuildScene(design::BuildMainScene);
    code = autoplay::RunAutoplayRoad(app, autoplayModes, cl.screenshots.value_or(""));
  } else {
    if (playMode >= 0) {
      app.BuildScene([playMode](eng::Scene& scene) { design::BuildPlayScene(scene, playMode); });
    } else {
      // A touch screen held landscape shows how to turn it first (screen.touch_first: the desktop's
      // mouse-and-window setting is off, even on a laptop with a touch screen).
      app.BuildScene(design::BuildMainScene, design::BuildTurnScreen);
    }
    code = app.Run(cl.frames ? *cl.frames : -1);
  }

  if (cl.screenshot && !app.SaveScreenshot(*cl.screenshot) && code == 0) code = 1;
  if (cl.dumpScene) {
    std::ofstream out(*cl.dumpScene);
    out << app.DumpSceneJson() << '\n';
    if (!out) {
      app.GetLog().Error("Scene dump " + *cl.dumpScene + " not written");
      if (code == 0) code = 1;
    }
  }
  return code;
}
