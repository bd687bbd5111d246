// The desktop's entry: reads the command line, picks the platform the run is on (the headless one
// for --headless, the build's otherwise) and runs the game or its autoplay road.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/Launch.hpp"
#include "app/autoplay/AutoplayRoad.hpp"
#include "engine/app/App.hpp"
#include "engine/core/Log.hpp"
#include "engine/io/CommandLine.hpp"
#include "engine/platform/headless/HeadlessPlatform.hpp"

namespace {

bool HasDisplay() { return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY"); }

eng::AppOptions OptionsFrom(const eng::CommandLine& cl) {
  eng::AppOptions o = launch::GameOptions();
  // --headless runs on the headless platform (no display, fixed device facts); without a display
  // the build's platform draws off-screen, as there is nothing to open a window on.
  if (cl.headless) o.platform = eng::MakeHeadlessPlatform;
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
    playMode = launch::ModeOf(*cl.play);
    if (playMode < 0) {
      std::fprintf(stderr, "--play takes a mode %s, not '%s'\n", launch::ModeRange().c_str(), cl.play->c_str());
      return 2;
    }
  }
  std::vector<int> autoplayModes;
  if (cl.autoplay) {
    if (cl.autoplay->empty()) {
      autoplayModes = {playMode >= 0 ? playMode : 0};
    } else if (const auto modes = launch::AutoplayModes(*cl.autoplay)) {
      autoplayModes = *modes;
    } else {
      std::fprintf(stderr, "--autoplay takes a mode %s or all, not '%s'\n", launch::ModeRange().c_str(),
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
  launch::BuildStartScene(app, !autoplayModes.empty(), playMode);
  int code = autoplayModes.empty() ? app.Run(cl.frames ? *cl.frames : -1)
                                   : autoplay::RunAutoplayRoad(app, autoplayModes, cl.screenshots.value_or(""));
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
