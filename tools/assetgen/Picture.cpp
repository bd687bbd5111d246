#include "tools/assetgen/Picture.hpp"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <vector>

namespace assetgen {
namespace {

std::uint8_t* PixelAt(SDL_Surface* s, int x, int y) {
  return static_cast<std::uint8_t*>(s->pixels) + y * s->pitch + x * 4;
}

std::vector<Uint32> DecodeUtf8(const std::string& utf8) {
  std::vector<Uint32> out;
  const char* native = SDL_BYTEORDER == SDL_LIL_ENDIAN ? "UTF-32LE" : "UTF-32BE";
  const std::unique_ptr<char, void (*)(void*)> ucs4(
      SDL_iconv_string(native, "UTF-8", utf8.c_str(), utf8.size() + 1), SDL_free);
  if (!ucs4) return out;
  for (const char* p = ucs4.get();; p += 4) {
    Uint32 ch = 0;
    SDL_memcpy(&ch, p, 4);
    if (ch == 0) break;
    out.push_back(ch);
  }
  return out;
}

struct GlyphBox {
  Uint32 ch = 0;
  int pen = 0;  // pen x of the glyph, relative to the text's start
  int minx = 0, maxx = 0, miny = 0, maxy = 0;
};

struct Layout {
  std::vector<GlyphBox> glyphs;
  int inkX0 = 0, inkX1 = 0, inkY0 = 0, inkY1 = 0;  // relative to pen start and baseline
};

Layout LayOut(TTF_Font* font, const std::vector<Uint32>& text, int spacing) {
  Layout l;
  bool any = false;
  int pen = 0;
  for (Uint32 ch : text) {
    GlyphBox g;
    g.ch = ch;
    g.pen = pen;
    int advance = 0;
    if (TTF_GlyphMetrics32(font, ch, &g.minx, &g.maxx, &g.miny, &g.maxy, &advance) != 0) {
      std::fprintf(stderr, "assetgen: no glyph U+%04X in the font\n", ch);
      continue;
    }
    if (g.maxx > g.minx) {
      const int x0 = pen + g.minx, x1 = pen + g.maxx, y0 = -g.maxy, y1 = -g.miny;
      if (!any) {
        l.inkX0 = x0, l.inkX1 = x1, l.inkY0 = y0, l.inkY1 = y1;
        any = true;
      } else {
        l.inkX0 = std::min(l.inkX0, x0), l.inkX1 = std::max(l.inkX1, x1);
        l.inkY0 = std::min(l.inkY0, y0), l.inkY1 = std::max(l.inkY1, y1);
      }
    }
    l.glyphs.push_back(g);
    pen += advance + spacing;
  }
  return l;
}

// A glyph as coverage in a given colour; outline widens it by `outline` on each side.
Surface RenderGlyph(TTF_Font* font, Uint32 ch, int outline, Rgba colour) {
  TTF_SetFontOutline(font, outline);
  Surface raw{TTF_RenderGlyph32_Blended(font, ch, SDL_Color{255, 255, 255, 255})};
  TTF_SetFontOutline(font, 0);
  if (!raw) return nullptr;
  Surface s{SDL_ConvertSurfaceFormat(raw.get(), SDL_PIXELFORMAT_RGBA32, 0)};
  if (!s) return nullptr;
  for (int y = 0; y < s->h; ++y) {
    for (int x = 0; x < s->w; ++x) {
      std::uint8_t* p = PixelAt(s.get(), x, y);
      p[3] = static_cast<std::uint8_t>(p[3] * colour.a / 255);
      p[0] = colour.r, p[1] = colour.g, p[2] = colour.b;
    }
  }
  return s;
}

}  // namespace

bool ParseColour(const std::string& text, Rgba& out) {
  if ((text.size() != 7 && text.size() != 9) || text[0] != '#') return false;
  unsigned v[4] = {0, 0, 0, 255};
  for (std::size_t i = 0; i * 2 + 1 < text.size(); ++i) {
    if (std::sscanf(text.c_str() + 1 + i * 2, "%2x", &v[i]) != 1) return false;
  }
  out = Rgba{static_cast<std::uint8_t>(v[0]), static_cast<std::uint8_t>(v[1]),
             static_cast<std::uint8_t>(v[2]), static_cast<std::uint8_t>(v[3])};
  return true;
}

Surface NewCanvas(int w, int h) {
  Surface s{SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32)};
  if (s) SDL_memset(s->pixels, 0, static_cast<std::size_t>(s->pitch) * s->h);
  return s;
}

// Any PNG as 8-bit RGBA (palette and grey expanded, 16 bits cut to 8, no gamma applied).
Surface LoadPicture(const std::string& path) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  png_structp png = file ? png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr) : nullptr;
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // Made before the jump point and changed after it only through the pointer: libpng's errors
  // jump back here, past any destructor.
  Surface out;
  std::vector<png_bytep> rows;
  volatile bool ok = info != nullptr;
  if (ok && setjmp(png_jmpbuf(png))) ok = false;
  if (ok) {
    png_init_io(png, file.get());
    png_read_info(png, info);
    const int type = png_get_color_type(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const int w = static_cast<int>(png_get_image_width(png, info)), h = static_cast<int>(png_get_image_height(png, info));
    out.reset(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32));
    ok = out && png_get_rowbytes(png, info) == static_cast<std::size_t>(w) * 4;
    if (ok) {
      rows.resize(static_cast<std::size_t>(h));
      for (int y = 0; y < h; ++y) rows[static_cast<std::size_t>(y)] = PixelAt(out.get(), 0, y);
      png_read_image(png, rows.data());
    }
  }
  png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  if (!ok) {
    std::fprintf(stderr, "assetgen: cannot load %s\n", path.c_str());
    return nullptr;
  }
  return out;
}

// libpng's defaults, 8-bit RGBA.
bool SavePicture(SDL_Surface* s, const std::string& path) {
  Surface rgba{SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGBA32, 0)};
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
  png_structp png = rgba && file ? png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr) : nullptr;
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  volatile bool ok = info != nullptr;
  if (ok && setjmp(png_jmpbuf(png))) ok = false;
  if (ok) {
    png_init_io(png, file.get());
    png_set_IHDR(png, info, static_cast<png_uint_32>(rgba->w), static_cast<png_uint_32>(rgba->h), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < rgba->h; ++y) png_write_row(png, PixelAt(rgba.get(), 0, y));
    png_write_end(png, info);
  }
  png_destroy_write_struct(&png, info ? &info : nullptr);
  if (!ok) std::fprintf(stderr, "assetgen: cannot save %s\n", path.c_str());
  return ok;
}

void DrawOver(SDL_Surface* dst, SDL_Surface* src, int x, int y, float opacity) {
  const int x0 = std::max(0, x), y0 = std::max(0, y);
  const int x1 = std::min(dst->w, x + src->w), y1 = std::min(dst->h, y + src->h);
  for (int py = y0; py < y1; ++py) {
    for (int px = x0; px < x1; ++px) {
      const std::uint8_t* s = PixelAt(src, px - x, py - y);
      std::uint8_t* d = PixelAt(dst, px, py);
      const float sa = s[3] / 255.0f * opacity;
      if (sa <= 0.0f) continue;
      const float da = d[3] / 255.0f;
      const float oa = sa + da * (1.0f - sa);
      for (int c = 0; c < 3; ++c) {
        const float v = (s[c] * sa + d[c] * da * (1.0f - sa)) / oa;
        d[c] = static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 255.0f)));
      }
      d[3] = static_cast<std::uint8_t>(std::lround(oa * 255.0f));
    }
  }
}

void DrawFitted(SDL_Surface* dst, SDL_Surface* src, int x, int y, int w, int h) {
  const float scale = std::min({1.0f, static_cast<float>(w) / src->w, static_cast<float>(h) / src->h});
  const int sw = std::max(1, static_cast<int>(src->w * scale));
  const int sh = std::max(1, static_cast<int>(src->h * scale));
  const int ox = x + (w - sw) / 2, oy = y + (h - sh) / 2;
  if (sw == src->w && sh == src->h) {
    DrawOver(dst, src, ox, oy);
    return;
  }
  Surface scaled = NewCanvas(sw, sh);
  if (!scaled) return;
  SDL_SoftStretchLinear(src, nullptr, scaled.get(), nullptr);
  DrawOver(dst, scaled.get(), ox, oy);
}

void FillRect(SDL_Surface* dst, int x, int y, int w, int h, Rgba c) {
  SDL_Rect r{x, y, w, h};
  SDL_FillRect(dst, &r, SDL_MapRGBA(dst->format, c.r, c.g, c.b, c.a));
}

bool DrawText(SDL_Surface* dst, const std::string& fontPath, const std::string& utf8,
              const TextStyle& style) {
  const std::vector<Uint32> text = DecodeUtf8(utf8);
  if (text.empty()) {
    std::fprintf(stderr, "assetgen: empty or malformed text\n");
    return false;
  }
  int size = style.size;
  Font font;
  Layout layout;
  for (int attempt = 0; attempt < 8; ++attempt) {
    font.reset(TTF_OpenFont(fontPath.c_str(), size));
    if (!font) {
      std::fprintf(stderr, "assetgen: cannot open font %s: %s\n", fontPath.c_str(), TTF_GetError());
      return false;
    }
    TTF_SetFontHinting(font.get(), TTF_HINTING_LIGHT);
    layout = LayOut(font.get(), text, style.spacing);
    const int width = layout.inkX1 - layout.inkX0;
    if (style.maxWidth <= 0 || width <= style.maxWidth || size <= 8) break;
    size = std::max(8, size * style.maxWidth / width);
  }
  const int ascent = TTF_FontAscent(font.get());
  const float cx = style.centreX >= 0 ? style.centreX : dst->w / 2.0f;
  const float cy = style.centreY >= 0 ? style.centreY : dst->h / 2.0f;
  const int originX = static_cast<int>(std::lround(cx - (layout.inkX0 + layout.inkX1) / 2.0f));
  const int baseline = static_cast<int>(std::lround(cy - (layout.inkY0 + layout.inkY1) / 2.0f));

  auto drawPass = [&](int outline, int dx, int dy, auto colourOf) {
    for (std::size_t i = 0; i < layout.glyphs.size(); ++i) {
      const GlyphBox& g = layout.glyphs[i];
      if (g.maxx <= g.minx) continue;
      Surface s = RenderGlyph(font.get(), g.ch, outline, colourOf(i));
      if (!s) continue;
      DrawOver(dst, s.get(), originX + g.pen - outline + dx, baseline - ascent - outline + dy);
    }
  };

  std::vector<Outline> outlines = style.outlines;
  std::sort(outlines.begin(), outlines.end(),
            [](const Outline& a, const Outline& b) { return a.width > b.width; });
  if (style.shadow.a > 0) {
    const int w = outlines.empty() ? 0 : outlines.front().width;
    drawPass(w, style.shadowDx, style.shadowDy, [&](std::size_t) { return style.shadow; });
  }
  for (const Outline& o : outlines) {
    drawPass(o.width, 0, 0, [&](std::size_t) { return o.colour; });
  }
  drawPass(0, 0, 0, [&](std::size_t i) { return style.fills[i % style.fills.size()]; });
  return true;
}

}  // namespace assetgen
