// CPU cost of one idle frame of the demo scene, headless, with and without drawing.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "design/Demo.hpp"
#include "engine/backend/App.hpp"

namespace {

eng::AppOptions BenchOptions(bool render, int w, int h) {
  const std::string tmp = (std::filesystem::temp_directory_path() / "bench-frame").string();
  eng::AppOptions o;
  o.headless = true;
  o.render = render;
  o.width = w;
  o.height = h;
  o.echoLog = false;
  o.settingOverrides = {{"data_dir", tmp + "/data"}, {"cache_dir", tmp + "/cache"}};
  return o;
}

void IdleFrame(benchmark::State& state, bool render) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  eng::App app(BenchOptions(render, w, h));
  design::BuildDemoScene(app);
  app.RunFrames(10);  // text textures and caches warm
  for (auto _ : state) app.Frame();
}

void BM_DemoFrameDrawn(benchmark::State& state) { IdleFrame(state, true); }
void BM_DemoFrameNoDraw(benchmark::State& state) { IdleFrame(state, false); }

BENCHMARK(BM_DemoFrameDrawn)->Args({540, 960})->Args({1080, 1920})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DemoFrameNoDraw)->Args({540, 960})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
