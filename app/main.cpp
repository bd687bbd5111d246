#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "design/MainScene.hpp"
#include "engine/backend/App.hpp"
#include "engine/core/Log.hpp"
#include "engine/io/CommandLine.hpp"

namespace {

eng::AppOptions OptionsFrom(const eng::CommandLine& cl) {
  eng::AppOptions o;
  // Without a display there is nothing to open a window on.
  const bool display = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
  o.headless = cl.headless || !display;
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

  eng::App app(OptionsFrom(cl));
  design::BuildMainScene(app);
  // Drivers that play by themselves (--play, --autoplay, --screenshots) hook in here.
  int code = app.Run(cl.frames ? *cl.frames : -1);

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
