// PNG files in tests, read and written through libpng's simplified interface: a reader of its
// own beside the game's, so a test does not check the game's reader against itself.
#pragma once
#include <SDL.h>
#include <png.h>

#include <string>
#include <vector>

namespace eng::testsupport {

// A PNG file as an ARGB8888 surface; null, with SDL's error set, when it cannot be read.
inline SDL_Surface* LoadPng(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    SDL_SetError("%s: %s", path.c_str(), image.message);
    return nullptr;
  }
  image.format = PNG_FORMAT_BGRA;  // ARGB8888's bytes in memory
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, static_cast<int>(image.width), static_cast<int>(image.height),
                                                  32, SDL_PIXELFORMAT_BGRA32);
  if (!s || !png_image_finish_read(&image, nullptr, s->pixels, s->pitch, nullptr)) {
    if (s) SDL_SetError("%s: %s", path.c_str(), image.message);
    png_image_free(&image);
    SDL_FreeSurface(s);
    return nullptr;
  }
  return s;
}

// `s` written as a PNG: a palette surface as a palette PNG (its colour key transparent), one
// with alpha as 8-bit RGBA, one without as RGB. 0 when written, else -1 with SDL's error set.
inline int SavePng(SDL_Surface* s, const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(s->w);
  image.height = static_cast<png_uint_32>(s->h);
  int ok = 0;
  if (s->format->palette && s->format->BitsPerPixel == 8) {
    const SDL_Palette* p = s->format->palette;
    Uint32 key = 0;
    const bool keyed = SDL_GetColorKey(s, &key) == 0;
    std::vector<Uint8> map(static_cast<std::size_t>(p->ncolors) * 4);
    for (int i = 0; i < p->ncolors; ++i) {
      const SDL_Color c = p->colors[i];
      Uint8* m = &map[static_cast<std::size_t>(i) * 4];
      m[0] = c.r, m[1] = c.g, m[2] = c.b, m[3] = keyed && static_cast<Uint32>(i) == key ? 0 : c.a;
    }
    image.format = PNG_FORMAT_RGBA_COLORMAP;
    image.colormap_entries = static_cast<png_uint_32>(p->ncolors);
    ok = png_image_write_to_file(&image, path.c_str(), 0, s->pixels, s->pitch, map.data());
  } else {
    const bool alpha = s->format->Amask != 0;
    SDL_Surface* c = SDL_ConvertSurfaceFormat(s, alpha ? SDL_PIXELFORMAT_RGBA32 : SDL_PIXELFORMAT_RGB24, 0);
    if (!c) return -1;
    image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    ok = png_image_write_to_file(&image, path.c_str(), 0, c->pixels, c->pitch, nullptr);
    SDL_FreeSurface(c);
  }
  if (!ok) return SDL_SetError("%s: %s", path.c_str(), image.message);
  return 0;
}

}  // namespace eng::testsupport
