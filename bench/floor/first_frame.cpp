// The floor of the game's first frame: the least a bare SDL2 program does to show the loading
// screen: a window with the game's renderer, the game's two fonts opened and the version line
// set, the loading screen's five pictures loaded as textures, the music streamed (not decoded
// whole) and playing, one frame drawn and presented, then frames until the window is closed or
// --frames N ran. usage: floor_first_frame ASSETS_DIR FONT LATIN_FONT [--frames N]
#include <SDL.h>
#include <png.h>
#include <SDL_mixer.h>
#include <SDL_ttf.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s ASSETS_DIR FONT LATIN_FONT [--frames N]\n", argv[0]);
    return 2;
  }
  const std::string assets = argv[1];
  int frames = 600;
  if (argc >= 6 && std::strcmp(argv[4], "--frames") == 0) frames = std::atoi(argv[5]);

  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) {
    std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
    return 1;
  }
  TTF_Init();
  Mix_Init(MIX_INIT_OGG);
  if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) std::fprintf(stderr, "audio: %s\n", Mix_GetError());

  const int w = 540, h = 960;
  SDL_Window* window = SDL_CreateWindow("floor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                        SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!window) {
    std::fprintf(stderr, "window: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Renderer* renderer = SDL_CreateRenderer(
      window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC | SDL_RENDERER_TARGETTEXTURE);
  if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  if (!renderer) {
    std::fprintf(stderr, "renderer: %s\n", SDL_GetError());
    return 1;
  }

  TTF_Font* font = TTF_OpenFont(argv[2], 24);
  TTF_Font* latin = TTF_OpenFont(argv[3], 24);
  if (!font || !latin) std::fprintf(stderr, "font: %s\n", TTF_GetError());

  const char* pictures[] = {"Bg/Loading@3x.png", "Ui/Loading@2x.png", "Ui/BtnStart@2x.png", "Ui/BtnPrivacy@2x.png",
                            "Ui/BtnContact@2x.png"};
  std::vector<SDL_Texture*> textures;
  for (const char* p : pictures) {
    // libpng, as the game reads its pictures.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    SDL_Surface* s = nullptr;
    if (png_image_begin_read_from_file(&image, (assets + "/" + p).c_str())) {
      image.format = PNG_FORMAT_RGBA;
      s = SDL_CreateRGBSurfaceWithFormat(0, static_cast<int>(image.width), static_cast<int>(image.height), 32,
                                         SDL_PIXELFORMAT_RGBA32);
      if (s && !png_image_finish_read(&image, nullptr, s->pixels, s->pitch, nullptr)) {
        SDL_FreeSurface(s);
        s = nullptr;
      }
    }
    if (!s) {
      std::fprintf(stderr, "%s: %s\n", p, image.message);
      png_image_free(&image);
      continue;
    }
    textures.push_back(SDL_CreateTextureFromSurface(renderer, s));
    SDL_FreeSurface(s);
  }
  SDL_Texture* version = nullptr;
  if (latin) {
    if (SDL_Surface* s = TTF_RenderUTF8_Blended(latin, "Ver 1.0.0", SDL_Color{80, 60, 40, 255})) {
      version = SDL_CreateTextureFromSurface(renderer, s);
      SDL_FreeSurface(s);
    }
  }
  Mix_Music* music = Mix_LoadMUS((assets + "/Sound/Bgm.ogg").c_str());
  if (music) Mix_PlayMusic(music, -1);

  bool quit = false;
  for (int i = 0; i < frames && !quit; ++i) {
    const Uint64 start = SDL_GetPerformanceCounter();
    SDL_Event e;
    while (SDL_PollEvent(&e)) quit = quit || e.type == SDL_QUIT;
    SDL_RenderClear(renderer);
    for (std::size_t t = 0; t < textures.size(); ++t) {
      SDL_Rect r = t == 0 ? SDL_Rect{0, 0, w, h} : SDL_Rect{120, 300 + static_cast<int>(t) * 120, 300, 110};
      SDL_RenderCopy(renderer, textures[t], nullptr, &r);
    }
    if (version) {
      SDL_Rect r{200, 880, 140, 30};
      SDL_RenderCopy(renderer, version, nullptr, &r);
    }
    SDL_RenderPresent(renderer);
    const double spent = static_cast<double>(SDL_GetPerformanceCounter() - start) / SDL_GetPerformanceFrequency();
    if (spent < 1.0 / 60) SDL_Delay(static_cast<Uint32>((1.0 / 60 - spent) * 1000));
  }
  Mix_FreeMusic(music);
  Mix_CloseAudio();
  if (font) TTF_CloseFont(font);
  if (latin) TTF_CloseFont(latin);
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
