// CPU cost of reading a background from its file into a texture at the density a screen keeps
// it at: 1 (a 540-wide screen) and 2 (a 1080-wide one), from the 3x file. This is most of the
// first frame's work and of the frame that first shows a screen not read ahead.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <memory>
#include <string>

#include "engine/core/Log.hpp"
#include "engine/gfx/Picture.hpp"
#include "engine/platform/sdl/SdlResources.hpp"

namespace {

#ifndef MOJI_BENCH_ASSETS
#define MOJI_BENCH_ASSETS ""
#endif

void BM_ReadBackground(benchmark::State& state) {
  const int screenWidth = static_cast<int>(state.range(0));
  eng::sdl::Surface surface(SDL_CreateRGBSurfaceWithFormat(0, 64, 64, 32, SDL_PIXELFORMAT_ARGB8888));
  SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface.get());
  if (!renderer) {
    state.SkipWithError("no software renderer");
    return;
  }
  auto alive = std::make_shared<int>(0);
  eng::Log log;
  log.echo = false;
  const auto files = std::make_shared<eng::FolderFiles>(MOJI_BENCH_ASSETS);
  for (auto _ : state) {
    // A fresh cache each time, so that the file is read again.
    eng::SdlResources resources(files, renderer, alive, nullptr, log);
    resources.SetScreenWidth(screenWidth);
    eng::PictureRef picture = resources.LoadPicture("Bg/Loading");
    auto* held = static_cast<eng::PictureTexture*>(picture->texture.get());
    if (!held || !held->Get()) {
      state.SkipWithError("Bg/Loading cannot be read");
      break;
    }
    benchmark::DoNotOptimize(held->Opaque());
  }
  alive.reset();
  SDL_DestroyRenderer(renderer);
}

}  // namespace

BENCHMARK(BM_ReadBackground)->Arg(540)->Arg(1080)->Unit(benchmark::kMillisecond);
