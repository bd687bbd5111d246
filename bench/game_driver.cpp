// bench_game: the program's own start (the app, then the main scene, as main() builds them) with
// a look inside that the finished program does not give from outside.
//   startup  headless, paced at 60 fps: prints "start_button_ms T" (from MOJI_PROBE_T0, the
//            process start, to the end of the frame that first shows the start button, its
//            drawing done), "start_button_after_wait_ms T" (the same after that frame's wait for
//            its 1/60 s) and "start_button_frames N", then leaves
//   title    in a window: taps the start button, waits for the title screen to settle, then
//            prints "cpu_percent P" and "fps F" over --seconds of the title screen
//   road     headless with every frame drawn (the software renderer, as in a window): the whole
//            autoplay road of the four modes; frames are timed by the probe when it is preloaded.
//            With --window 1, the same road in a window (the renderer SDL picks, or the one
//            SDL_RENDER_DRIVER names), game time stepping 1/60 s a frame and frames unpaced, so
//            it is the headless road's frames
// Options: --screen WxH, --seed N, --data-dir DIR (data and cache), --house URL, --seconds S,
// --settle S. Output lines are "key value" on standard output.
#include <dlfcn.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

#include "app/autoplay/AutoplayRoad.hpp"
#include "design/MainScene.hpp"
#include "app/Identity.hpp"
#include "engine/app/App.hpp"
#include "engine/platform/headless/HeadlessPlatform.hpp"
#include "engine/core/Object.hpp"
#include "engine/core/Scene.hpp"
#include "game/common/Session.hpp"
#include "game/screens/LoadMng.hpp"

namespace {

double MonotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double ProcessCpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  const auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return s(ru.ru_utime) + s(ru.ru_stime);
}

struct Args {
  std::string mode;
  int width = 540, height = 960;
  unsigned seed = 3;
  std::string dataDir = "/tmp/moji-bench";
  std::string house = "http://127.0.0.1:9";
  double seconds = 3;
  double settle = 1.5;
  bool window = false;
  std::string backend;  // render.backend, when given
};

bool Parse(int argc, char** argv, Args& a) {
  if (argc < 2) return false;
  a.mode = argv[1];
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string k = argv[i], v = argv[i + 1];
    if (k == "--screen") {
      if (std::sscanf(v.c_str(), "%dx%d", &a.width, &a.height) != 2) return false;
    } else if (k == "--seed") {
      a.seed = static_cast<unsigned>(std::stoul(v));
    } else if (k == "--data-dir") {
      a.dataDir = v;
    } else if (k == "--house") {
      a.house = v;
    } else if (k == "--seconds") {
      a.seconds = std::stod(v);
    } else if (k == "--settle") {
      a.settle = std::stod(v);
    } else if (k == "--window") {
      a.window = v == "1";
    } else if (k == "--backend") {
      a.backend = v;
    } else {
      return false;
    }
  }
  return a.mode == "startup" || a.mode == "title" || a.mode == "road";
}

eng::AppOptions OptionsFor(const Args& a) {
  eng::AppOptions o;
  o.identity = moji::GameIdentity();
  o.width = a.width;
  o.height = a.height;
  o.seed = a.seed;
  o.echoLog = false;
  o.settingOverrides = {{"data_dir", a.dataDir + "/data"}, {"cache_dir", a.dataDir + "/cache"},
                        {"house.base_url", a.house}};
  if (!a.backend.empty()) o.settingOverrides.emplace_back("render.backend", a.backend);
  if (a.mode == "startup") {
    o.realtime = true;  // what `--headless --realtime` gives
    o.pace = false;     // paced here instead, so the frame that shows the button is timed before its wait
  } else if (a.mode == "title") {
    o.headless = false;
  } else if (a.window) {
    o.headless = false;
    o.fixedStep = true;
    o.pace = false;
  } else {
    o.lazyDraw = false;  // a window draws every frame; so does this run
  }
  // Off-screen, as `--headless` runs: on the headless platform; a window on the desktop's, which
  // finds out from a child process whether the GL driver draws in software, as the game does.
  if (o.headless) o.platform = eng::MakeHeadlessPlatform;
  return o;
}

bool StartOffered(eng::App& app) {
  const game::LoadMng* m = game::Session::Of(app.Ctx()).load.mng;
  return m && m->StartButton && m->StartButton->ActiveInHierarchy();
}

// Frames until pred() holds or `seconds` of wall-clock time have passed.
bool Until(eng::App& app, double seconds, bool (*pred)(eng::App&)) {
  const double end = MonotonicMs() + seconds * 1e3;
  while (!pred(app)) {
    if (MonotonicMs() > end) return false;
    app.Frame();
  }
  return true;
}

// Each frame waits out its 1/60 s as the app's own pacing does (a wait under a millisecond is
// not made).
void WaitOutFrame(double frameStartMs) {
  const double left = 1e3 / 60.0 - (MonotonicMs() - frameStartMs);
  if (left > 1.0) std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(left)));
}

int Startup(eng::App& app) {
  int frames = 0;
  const double end = MonotonicMs() + 30e3;
  double shownMs = 0;
  while (true) {
    if (MonotonicMs() > end) {
      std::fprintf(stderr, "bench_game: no start button within 30 s\n");
      return 1;
    }
    const double frameStart = MonotonicMs();
    app.Frame();
    ++frames;
    if (StartOffered(app)) {
      shownMs = MonotonicMs();
      WaitOutFrame(frameStart);
      break;
    }
    WaitOutFrame(frameStart);
  }
  const char* t0 = std::getenv("MOJI_PROBE_T0");
  if (t0) {
    const double t0Ms = std::strtod(t0, nullptr) / 1e6;
    std::printf("start_button_ms %.3f\n", shownMs - t0Ms);
    std::printf("start_button_after_wait_ms %.3f\n", MonotonicMs() - t0Ms);
  }
  std::printf("start_button_frames %d\n", frames);
  return 0;
}

int Title(eng::App& app, const Args& a) {
  if (!Until(app, 30, StartOffered)) {
    std::fprintf(stderr, "bench_game: no start button within 30 s\n");
    return 1;
  }
  if (!app.TapUi(*game::Session::Of(app.Ctx()).load.mng->StartButton)) {
    std::fprintf(stderr, "bench_game: the start button could not be tapped\n");
    return 1;
  }
  const auto leftLoading = [](eng::App& a) {
    return game::Session::Of(a.Ctx()).load.mng == nullptr || !StartOffered(a);
  };
  if (!Until(app, 30, leftLoading)) return 1;
  // The loading screen fades for 2.5 s, then the title's start sequence runs its first second.
  const double settled = MonotonicMs() + (2.5 + a.settle) * 1e3;
  while (MonotonicMs() < settled) app.Frame();
  if (app.GetScene().FindActive("LoadScene")) {
    std::fprintf(stderr, "bench_game: the loading screen is still showing\n");
    return 1;
  }
  const double cpu0 = ProcessCpuSeconds(), wall0 = MonotonicMs();
  int frames = 0;
  while (MonotonicMs() - wall0 < a.seconds * 1e3) {
    app.Frame();
    ++frames;
  }
  const double wall = (MonotonicMs() - wall0) / 1e3;
  std::printf("cpu_percent %.2f\nfps %.2f\n", 100.0 * (ProcessCpuSeconds() - cpu0) / wall, frames / wall);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Args a;
  if (!Parse(argc, argv, a)) {
    std::fprintf(stderr,
                 "usage: %s startup|title|road [--screen WxH] [--seed N] [--data-dir DIR] [--house URL] "
                 "[--seconds S] [--settle S] [--window 1] [--backend auto|gpu|software]\n",
                 argv[0]);
    return 2;
  }
  eng::App app(OptionsFor(a));
  if (const std::string missing = app.MissingEssentials(); !missing.empty()) {
    std::fprintf(stderr, "%s\n", missing.c_str());
    return 2;
  }
  design::BuildMainScene(app.GetScene());
  if (a.mode == "startup") return Startup(app);
  if (a.mode == "title") return Title(app, a);
  if (auto start = reinterpret_cast<void (*)()>(dlsym(RTLD_DEFAULT, "moji_probe_frame_start"))) start();
  return autoplay::RunAutoplayRoad(app, {0, 1, 2, 3}, "");
}
