// CPU cost of one frame of the game screen at 1080x1920 on the software renderer, drawn every
// frame as a window draws it: the first question's layout with its 20 covers over the card and
// the four buttons, the clock running. Built through design/ exactly as `--play MODE` builds it.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <filesystem>
#include <string>

#include "design/PlayScene.hpp"
#include "app/Identity.hpp"
#include "engine/app/App.hpp"
#include "engine/core/Object.hpp"
#include "engine/core/Scene.hpp"
#include "game/play/GmMng.hpp"
#include "game/play/NisncObjMng.hpp"

namespace {

#ifndef MOJI_BENCH_ASSETS
#define MOJI_BENCH_ASSETS ""
#endif

// The covers of the layout that shows, or 0 while none does.
std::size_t ShownCovers(eng::Scene& scene) {
  eng::Object* root = scene.FindAny("GameScene");
  game::GmMng* gm = root ? root->Find<game::GmMng>() : nullptr;
  if (!gm) return 0;
  for (eng::Object* stage : gm->Stages) {
    if (!stage || !stage->ActiveInHierarchy()) continue;
    std::size_t covers = 0;
    for (auto& child : stage->Children()) covers += child->Find<game::NisncObjMng>() != nullptr;
    return covers;
  }
  return 0;
}

void BM_GameScreenFrame(benchmark::State& state) {
  const std::string tmp = (std::filesystem::temp_directory_path() / "bench-game-frame").string();
  eng::AppOptions o;
  o.identity = moji::GameIdentity();
  o.seed = 5489u;
  o.headless = true;
  o.lazyDraw = false;
  o.width = static_cast<int>(state.range(0));
  o.height = static_cast<int>(state.range(1));
  o.echoLog = false;
  o.assetsDir = MOJI_BENCH_ASSETS;
  o.settingOverrides = {{"data_dir", tmp + "/data"}, {"cache_dir", tmp + "/cache"},
                        {"house.base_url", "http://127.0.0.1:9"}};
  eng::App app(o);
  design::BuildPlayScene(app.GetScene(), 0);
  // The first question's covers have dropped into place and its buttons taken their depth.
  app.RunFrames(60);
  if (!app.RunUntil([&] { return ShownCovers(app.GetScene()) == 20; }, 600)) {
    state.SkipWithError("the game screen did not show a layout with 20 covers");
    return;
  }
  for (auto _ : state) app.Frame();
  state.counters["covers"] = static_cast<double>(ShownCovers(app.GetScene()));
}

BENCHMARK(BM_GameScreenFrame)->Args({1080, 1920})->Args({540, 960})->Unit(benchmark::kMicrosecond);

}  // namespace
