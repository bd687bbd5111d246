// Straight-alpha RGBA pictures and kana-friendly text drawing for the build-time asset tools.
#pragma once

#include <SDL.h>
#include <SDL_ttf.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace assetgen {

struct SurfaceDeleter {
  void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using Surface = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

struct FontDeleter {
  void operator()(TTF_Font* f) const { TTF_CloseFont(f); }
};
using Font = std::unique_ptr<TTF_Font, FontDeleter>;

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

// "#RRGGBB" or "#RRGGBBAA"; false on anything else.
bool ParseColour(const std::string& text, Rgba& out);

Surface NewCanvas(int w, int h);
Surface LoadPicture(const std::string& path);  // converted to RGBA32
bool SavePicture(SDL_Surface* s, const std::string& path);

// Porter-Duff "over" in straight alpha; SDL's own blend darkens edges drawn onto transparency.
void DrawOver(SDL_Surface* dst, SDL_Surface* src, int x, int y, float opacity = 1.0f);
// Fits src into a w x h box (aspect kept, never enlarged) and draws it centred there.
void DrawFitted(SDL_Surface* dst, SDL_Surface* src, int x, int y, int w, int h);
void FillRect(SDL_Surface* dst, int x, int y, int w, int h, Rgba c);

struct Outline {
  Rgba colour;
  int width = 0;
};

struct TextStyle {
  int size = 64;
  std::vector<Rgba> fills{Rgba{59, 51, 85, 255}};  // one per character, cycled
  std::vector<Outline> outlines;                    // drawn widest first, under the fill
  int shadowDx = 0, shadowDy = 0;
  Rgba shadow{0, 0, 0, 0};
  int spacing = 0;      // extra pixels between characters
  int maxWidth = 0;     // shrink the font until the ink fits (0: no limit)
  float centreX = -1, centreY = -1;  // centre of the ink box; negative: canvas centre
};

// Draws text centred by its ink, laid out from each glyph's metrics rather than the line box, so
// a kana sits in the middle of its card whatever its ascent.
bool DrawText(SDL_Surface* dst, const std::string& fontPath, const std::string& utf8,
              const TextStyle& style);

}  // namespace assetgen
