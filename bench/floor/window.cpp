// The floor of an idle frame and of memory: a bare SDL2 window with the game's renderer flags,
// cleared and presented at 60 fps (paced like the game: vsync is not always real, so each frame
// also waits out its 1/60 s). With --headless, the game's headless frame instead: the software
// renderer on an off-screen surface of the same size, cleared and flushed each frame. After
// --settle seconds prints "cpu_percent P" and "fps F" over --seconds. With --frames N it instead
// draws N frames as fast as it can and leaves (the floor of a road of N frames, timed by the
// probe preloaded into it). usage: floor_window [--screen WxH] [--seconds S] [--settle S]
// [--frames N] [--headless]
#include <SDL.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
double CpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
}
double Now() { return static_cast<double>(SDL_GetPerformanceCounter()) / SDL_GetPerformanceFrequency(); }
}  // namespace

int main(int argc, char** argv) {
  int w = 540, h = 960;
  double seconds = 3, settle = 1;
  bool headless = false;
  long frameCount = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--headless") == 0) {
      headless = true;
    } else if (i + 1 < argc && std::strcmp(argv[i], "--screen") == 0) {
      std::sscanf(argv[++i], "%dx%d", &w, &h);
    } else if (i + 1 < argc && std::strcmp(argv[i], "--seconds") == 0) {
      seconds = std::atof(argv[++i]);
    } else if (i + 1 < argc && std::strcmp(argv[i], "--settle") == 0) {
      settle = std::atof(argv[++i]);
    } else if (i + 1 < argc && std::strcmp(argv[i], "--frames") == 0) {
      frameCount = std::atol(argv[++i]);
    }
  }
  if (SDL_Init((headless ? 0 : SDL_INIT_VIDEO) | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) {
    std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Window* window = nullptr;
  SDL_Surface* surface = nullptr;
  SDL_Renderer* renderer = nullptr;
  if (headless) {
    surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (surface) renderer = SDL_CreateSoftwareRenderer(surface);
  } else {
    window = SDL_CreateWindow("floor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                              SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (window) {
      renderer = SDL_CreateRenderer(window, -1,
                                    SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC | SDL_RENDERER_TARGETTEXTURE);
      if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    }
  }
  if (!renderer) {
    std::fprintf(stderr, "no renderer: %s\n", SDL_GetError());
    return 1;
  }
  const auto frame = [&] {
    SDL_SetRenderDrawColor(renderer, 250, 240, 220, 255);
    SDL_RenderClear(renderer);
    if (window) {
      SDL_RenderPresent(renderer);
    } else {
      SDL_RenderFlush(renderer);
    }
  };
  for (long i = 0; i < frameCount; ++i) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
    }
    frame();
  }
  const double begin = Now();
  double cpu0 = 0, wall0 = 0;
  int frames = 0;
  bool measuring = false, quit = false;
  while (!quit && frameCount == 0) {
    const double start = Now();
    if (!measuring && start - begin >= settle) {
      measuring = true;
      cpu0 = CpuSeconds();
      wall0 = start;
    }
    if (measuring && start - wall0 >= seconds) break;
    SDL_Event e;
    while (SDL_PollEvent(&e)) quit = quit || e.type == SDL_QUIT;
    frame();
    if (measuring) ++frames;
    const double left = 1.0 / 60 - (Now() - start);
    if (left > 0.001) SDL_Delay(static_cast<Uint32>(left * 1000));
  }
  if (measuring) {
    const double wall = Now() - wall0;
    std::printf("cpu_percent %.2f\nfps %.2f\n", 100.0 * (CpuSeconds() - cpu0) / wall, frames / wall);
  }
  SDL_DestroyRenderer(renderer);
  if (surface) SDL_FreeSurface(surface);
  if (window) SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
