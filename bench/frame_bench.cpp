// CPU cost of one idle frame, headless: the demo scene with and without drawing, and the program's
// main scene once its first screen has settled.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "design/Demo.hpp"
#include "design/MainScene.hpp"
#include "engine/backend/App.hpp"

namespace {

#ifndef MOJI_BENCH_ASSETS
#define MOJI_BENCH_ASSETS ""
#endif

eng::AppOptions BenchOptions(bool render, int w, int h) {
  const std::string tmp = (std::filesystem::temp_directory_path() / "bench-frame").string();
  eng::AppOptions o;
  o.headless = true;
  o.render = render;
  o.width = w;
  o.height = h;
  o.echoLog = false;
  o.assetsDir = MOJI_BENCH_ASSETS;
  // The house client's requests fail at once instead of waiting on a name lookup.
  o.settingOverrides = {{"data_dir", tmp + "/data"}, {"cache_dir", tmp + "/cache"},
                        {"house.base_url", "http://127.0.0.1:9"}};
  return o;
}

void IdleFrame(benchmark::State& state, bool render) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  eng::App app(BenchOptions(render, w, h));
  design::BuildDemoScene(app);
  app.RunFrames(10);  // text textures and caches warm
  for (auto _ : state) app.Frame();
}

// The program's own first screen once it has settled (what an idle player costs).
void BM_MainSceneFrame(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  eng::App app(BenchOptions(true, w, h));
  design::BuildMainScene(app);
  app.RunFrames(300);
  for (auto _ : state) app.Frame();
}

void BM_DemoFrameDrawn(benchmark::State& state) { IdleFrame(state, true); }
void BM_DemoFrameNoDraw(benchmark::State& state) { IdleFrame(state, false); }

BENCHMARK(BM_DemoFrameDrawn)->Args({540, 960})->Args({1080, 1920})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DemoFrameNoDraw)->Args({540, 960})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MainSceneFrame)->Args({540, 960})->Args({1080, 1920})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
