// CPU cost of one idle frame, headless: the demo scene drawn every frame (what a window on the
// software renderer costs), drawn lazily (the headless default: pixels made only when read), and
// not drawn at all; and the program's main scene once its first screen has settled.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/DemoScene.hpp"
#include "design/MainScene.hpp"
#include "app/Identity.hpp"
#include "engine/app/App.hpp"

namespace {

#ifndef MOJI_BENCH_ASSETS
#define MOJI_BENCH_ASSETS ""
#endif

enum class Draw { Every, Lazy, Off };

eng::AppOptions BenchOptions(Draw draw, int w, int h) {
  const std::string tmp = (std::filesystem::temp_directory_path() / "bench-frame").string();
  eng::AppOptions o;
  o.identity = moji::GameIdentity();
  o.seed = 5489u;
  o.headless = true;
  o.render = draw != Draw::Off;
  o.lazyDraw = draw == Draw::Lazy;
  o.width = w;
  o.height = h;
  o.echoLog = false;
  o.assetsDir = MOJI_BENCH_ASSETS;
  // The house client's requests fail at once instead of waiting on a name lookup.
  o.settingOverrides = {{"data_dir", tmp + "/data"}, {"cache_dir", tmp + "/cache"},
                        {"house.base_url", "http://127.0.0.1:9"}};
  return o;
}

void IdleFrame(benchmark::State& state, Draw draw) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  eng::App app(BenchOptions(draw, w, h));
  bench::BuildDemoScene(app);
  app.RunFrames(10);  // text textures and caches warm
  for (auto _ : state) app.Frame();
}

// The program's own first screen once it has settled (what an idle player costs).
void MainSceneFrame(benchmark::State& state, Draw draw) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  eng::App app(BenchOptions(draw, w, h));
  design::BuildMainScene(app.GetScene());
  app.RunFrames(300);
  for (auto _ : state) app.Frame();
}

void BM_DemoFrameDrawn(benchmark::State& state) { IdleFrame(state, Draw::Every); }
void BM_DemoFrameLazy(benchmark::State& state) { IdleFrame(state, Draw::Lazy); }
void BM_DemoFrameNoDraw(benchmark::State& state) { IdleFrame(state, Draw::Off); }
void BM_MainSceneFrame(benchmark::State& state) { MainSceneFrame(state, Draw::Every); }
void BM_MainSceneFrameLazy(benchmark::State& state) { MainSceneFrame(state, Draw::Lazy); }

BENCHMARK(BM_DemoFrameDrawn)->Args({540, 960})->Args({1080, 1920})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DemoFrameLazy)->Args({540, 960})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DemoFrameNoDraw)->Args({540, 960})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MainSceneFrame)->Args({540, 960})->Args({1080, 1920})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MainSceneFrameLazy)->Args({540, 960})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
