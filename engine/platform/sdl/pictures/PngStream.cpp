#include "engine/platform/sdl/pictures/PngStream.hpp"

#include <png.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/platform/sdl/pictures/Shrink.hpp"

namespace eng {

namespace {

using shrink::Lanes;

// What StreamPicture changes after its error return point lives here, not in registers, and so
// does everything with a destructor: libpng leaves a read that fails by a jump back to that point,
// which runs no destructor of what was made after it.
struct Stream {
  std::unique_ptr<AssetFile> file;
  png_structp png = nullptr;
  png_infop info = nullptr;
  SDL_Texture* texture = nullptr;
  bool locked = false;
  std::vector<Uint8> row;  // a row as read: RGBA, or palette indices
  // A palette picture's colours by index: as ARGB, and alpha-weighted (r*a, g*a, b*a, a).
  std::vector<Uint32> argb, weighted;
  std::vector<Uint32> premultiplied, acc, across;
  shrink::Spans xs, ys;  // a shrink's source pixels across and down
  shrink::Averager averager;
  // The picture and where its rows go, known once begun; the rows read so far.
  int w = 0, h = 0, num = 1, den = 1, outW = 0, outH = 0;
  bool palette = false;
  void* pixels = nullptr;
  int pitch = 0;
  int base = 0;  // the row out `pixels` starts at (a reader handing out a few rows at a time)
  int oy = 0;  // the next row out
  int read = -1;  // the last source row read; a row two new rows share is read once
  int acrossRow = -1;  // the source row `across` holds weighted across
  bool allOpaque = true;
  ~Stream() {
    if (texture && locked) SDL_UnlockTexture(texture);
    if (texture) SDL_DestroyTexture(texture);
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  }
};

// libpng reading through the platform's file access, failing as its own stdio reader does.
void ReadPngBytes(png_structp png, png_bytep out, png_size_t length) {
  if (static_cast<AssetFile*>(png_get_io_ptr(png))->Read(out, length) != length) png_error(png, "Read Error");
}

// A palette picture's colour tables, as libpng would expand its indices: entries past the palette
// are black, those past the transparency list opaque.
void PaletteTables(Stream* s) {
  png_colorp colours = nullptr;
  int count = 0;
  png_get_PLTE(s->png, s->info, &colours, &count);
  png_bytep alphas = nullptr;
  int alphaCount = 0;
  if (png_get_valid(s->png, s->info, PNG_INFO_tRNS)) png_get_tRNS(s->png, s->info, &alphas, &alphaCount, nullptr);
  s->argb.assign(256, 0);
  s->weighted.assign(256 * 4, 0);
  for (int i = 0; i < 256; ++i) {
    const Uint32 r = i < count ? colours[i].red : 0, g = i < count ? colours[i].green : 0,
                 b = i < count ? colours[i].blue : 0;
    const Uint32 a = alphas && i < alphaCount ? alphas[i] : 0xFF;
    s->argb[static_cast<std::size_t>(i)] = (a << 24) | (r << 16) | (g << 8) | b;
    Uint32* t = &s->weighted[static_cast<std::size_t>(i) * 4];
    t[0] = r * a, t[1] = g * a, t[2] = b * a, t[3] = a;
  }
}

// A whole PNG's reading: everything with a destructor or changed after the error return point
// lives here, for the reason Stream says.
struct Whole {
  png_structp png = nullptr;
  png_infop info = nullptr;
  SDL_Surface* surface = nullptr;
  std::vector<png_bytep> rows;
  const char* failure = "not a readable PNG";
  ~Whole() {
    if (surface) SDL_FreeSurface(surface);
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  }
};

// libpng's errors are kept for SDL's error rather than printed.
void WholeError(png_structp png, png_const_charp message) {
  static_cast<Whole*>(png_get_error_ptr(png))->failure = message;
  png_longjmp(png, 1);
}
void WholeWarning(png_structp, png_const_charp) {}

// Bytes in memory as libpng's input.
struct Bytes {
  std::span<const unsigned char> all;
  std::size_t at = 0;
};
void ReadMemoryBytes(png_structp png, png_bytep out, png_size_t length) {
  Bytes& in = *static_cast<Bytes*>(png_get_io_ptr(png));
  if (in.all.size() - in.at < length) png_error(png, "Read Error");
  std::memcpy(out, in.all.data() + in.at, length);
  in.at += length;
}

SDL_Surface* ReadWhole(void* source, png_rw_ptr read) {
  auto whole = std::make_unique<Whole>();
  Whole* s = whole.get();
  s->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, s, WholeError, WholeWarning);
  s->info = s->png ? png_create_info_struct(s->png) : nullptr;
  if (!s->info) {
    SDL_OutOfMemory();
    return nullptr;
  }
  if (setjmp(png_jmpbuf(s->png))) {
    SDL_SetError("%s", s->failure);
    return nullptr;  // `whole` frees what was made
  }
  png_set_read_fn(s->png, source, read);
  png_read_info(s->png, s->info);
  const png_uint_32 w = png_get_image_width(s->png, s->info), h = png_get_image_height(s->png, s->info);
  const int type = png_get_color_type(s->png, s->info);
  // Every kind to 8-bit colour with alpha, in ARGB8888's byte order.
  png_set_expand(s->png);  // palette to colour, grey under 8 bits to 8, a tRNS colour to alpha
  png_set_strip_16(s->png);
  if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(s->png);
#if SDL_BYTEORDER == SDL_LIL_ENDIAN
  png_set_bgr(s->png);
  png_set_filler(s->png, 0xFF, PNG_FILLER_AFTER);
#else
  png_set_swap_alpha(s->png);
  png_set_filler(s->png, 0xFF, PNG_FILLER_BEFORE);
#endif
  png_set_interlace_handling(s->png);
  png_read_update_info(s->png, s->info);
  if (png_get_rowbytes(s->png, s->info) != static_cast<std::size_t>(w) * 4) png_error(s->png, "unexpected row layout");
  s->surface =
      SDL_CreateRGBSurfaceWithFormat(0, static_cast<int>(w), static_cast<int>(h), 32, SDL_PIXELFORMAT_ARGB8888);
  if (!s->surface) png_error(s->png, "out of memory");
  s->rows.resize(h);
  for (png_uint_32 y = 0; y < h; ++y)
    s->rows[y] = static_cast<png_bytep>(s->surface->pixels) + static_cast<std::ptrdiff_t>(y) * s->surface->pitch;
  png_read_image(s->png, s->rows.data());
  SDL_Surface* out = s->surface;
  s->surface = nullptr;
  return out;
}

}  // namespace

SDL_Surface* ReadPng(AssetFile& file) { return ReadWhole(&file, ReadPngBytes); }

SDL_Surface* ReadPng(std::span<const unsigned char> bytes) {
  Bytes in{bytes};
  return ReadWhole(&in, ReadMemoryBytes);
}

namespace {

// Opens the file and reads as far as its first row; false when it cannot be streamed (or, without
// a renderer, not into `buffer`).
bool Begin(Stream* s, SDL_Renderer* renderer, const FileAccess& files, const std::string& file, int density, int kept,
           DecodedPicture* buffer, bool chunks = false) {
  s->file = files.Open(file);
  if (!s->file) return false;
  s->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!s->png) return false;
  s->info = png_create_info_struct(s->png);
  if (!s->info) return false;
  if (setjmp(png_jmpbuf(s->png))) return false;  // the Stream frees what was made
  png_set_read_fn(s->png, s->file.get(), ReadPngBytes);
  png_read_info(s->png, s->info);
  s->w = static_cast<int>(png_get_image_width(s->png, s->info));
  s->h = static_cast<int>(png_get_image_height(s->png, s->info));
  const int type = png_get_color_type(s->png, s->info);
  if (png_get_interlace_type(s->png, s->info) != PNG_INTERLACE_NONE || s->w % density != 0 || s->h % density != 0 ||
      (type != PNG_COLOR_TYPE_PALETTE && type != PNG_COLOR_TYPE_RGB && type != PNG_COLOR_TYPE_RGBA))
    return false;
  s->palette = type == PNG_COLOR_TYPE_PALETTE;
  if (s->palette) {
    png_set_packing(s->png);  // indices under 8 bits one a byte
    PaletteTables(s);
  } else {
    if (png_get_valid(s->png, s->info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(s->png);
    png_set_strip_16(s->png);
    png_set_filler(s->png, 0xFF, PNG_FILLER_AFTER);
  }
  png_read_update_info(s->png, s->info);
  if (png_get_rowbytes(s->png, s->info) != static_cast<std::size_t>(s->w) * (s->palette ? 1 : 4)) return false;
  s->num = kept;
  s->den = density;
  s->outW = s->w / s->den * s->num;
  s->outH = s->h / s->den * s->num;
  if (renderer) {
    s->texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, s->outW, s->outH);
    if (!s->texture || SDL_LockTexture(s->texture, nullptr, &s->pixels, &s->pitch) != 0) return false;
    s->locked = true;
  } else {
    if (!buffer || (!buffer->pixels && !chunks) || buffer->w != s->outW || buffer->h != s->outH) return false;
    s->pixels = buffer->pixels;
    s->pitch = buffer->pitch;
  }
  s->row.resize(static_cast<std::size_t>(s->w) * (s->palette ? 1 : 4));
  if (s->num != s->den) {
    s->xs.Make(s->outW, s->num, s->den);
    s->ys.Make(s->outH, s->num, s->den);
    s->averager.Reset(static_cast<Uint32>(s->den * s->den));
    s->acc.resize(static_cast<std::size_t>(s->outW) * 4);
    if (!s->palette) s->premultiplied.resize(static_cast<std::size_t>(s->w) * 4);
    s->across.resize(static_cast<std::size_t>(s->outW) * 4);
  }
  return true;
}

// Reads rows out up to (not with) `until`; false when the file turned out damaged.
bool ReadRows(Stream* s, int upTo) {
  const int until = std::min(upTo, s->outH);
  if (setjmp(png_jmpbuf(s->png))) return false;
  const int w = s->w, outW = s->outW, num = s->num, den = s->den;
  const bool palette = s->palette;
  const auto outRow = [s](int y) {
    return reinterpret_cast<Uint32*>(static_cast<Uint8*>(s->pixels) + static_cast<std::ptrdiff_t>(y - s->base) * s->pitch);
  };
  if (num == den) {
    for (; s->oy < until; ++s->oy) {
      png_read_row(s->png, s->row.data(), nullptr);
      Uint32* dst = outRow(s->oy);
      const Uint8* p = s->row.data();
      Uint32 alphas = 0xFF000000u;
      if (palette) {
        for (int x = 0; x < w; ++x) alphas &= dst[x] = s->argb[p[x]];
      } else {
        for (int x = 0; x < w; ++x, p += 4) alphas &= dst[x] = (Uint32{p[3]} << 24) | (Uint32{p[0]} << 16) | (Uint32{p[1]} << 8) | p[2];
      }
      s->allOpaque = s->allOpaque && (alphas >> 24) == 0xFF;
    }
    return true;
  }
  // Each source pixel's alpha-weighted colour (r*a, g*a, b*a, a) of the row read last.
  const auto weightedAt = [s, palette](int x) -> const Uint32* {
    return palette ? &s->weighted[static_cast<std::size_t>(s->row[static_cast<std::size_t>(x)]) * 4]
                   : &s->premultiplied[static_cast<std::size_t>(x) * 4];
  };
  const auto readRow = [s, w, palette] {
    png_read_row(s->png, s->row.data(), nullptr);
    if (palette) return;
    const Uint8* p = s->row.data();
    Uint32* q = s->premultiplied.data();
    for (int x = 0; x < w; ++x, p += 4, q += 4) {
      const Uint32 a = p[3];
      q[0] = p[0] * a, q[1] = p[1] * a, q[2] = p[2] * a, q[3] = a;
    }
  };
  const shrink::Spans& xs = s->xs;
  const shrink::Spans& ys = s->ys;
  for (; s->oy < until; ++s->oy) {
    const int oy = s->oy;
    std::fill(s->acc.begin(), s->acc.end(), 0u);
    for (int k = ys.first[oy]; k < ys.first[oy + 1]; ++k) {
      while (s->read < ys.index[k]) {
        readRow();
        ++s->read;
      }
      if (num == 1) {  // a whole-number shrink, the common case: every weight is 1
        Uint32* a = s->acc.data();
        for (int ox = 0, x = 0; ox < outW; ++ox, a += 4) {
          Lanes sum = Lanes::Load(a);
          for (int dx = 0; dx < den; ++dx, ++x) sum = sum + Lanes::Load(weightedAt(x));
          sum.Store(a);
        }
        continue;
      }
      // Weighted across once a source row (the row two new rows share is not redone), then
      // down: the same sums as weighting each pixel by both at once.
      if (s->acrossRow != ys.index[k]) {
        s->acrossRow = ys.index[k];
        Uint32* h = s->across.data();
        if (num == 2 && den == 3) {  // 1080 wide from @3x: two new pixels from three, weights 2 1 | 1 2
          for (int ox = 0, x = 0; ox + 1 < outW; ox += 2, x += 3, h += 8) {
            const Lanes q1 = Lanes::Load(weightedAt(x + 1));
            (Lanes::Load(weightedAt(x)).Twice() + q1).Store(h);
            (q1 + Lanes::Load(weightedAt(x + 2)).Twice()).Store(h + 4);
          }
        } else {
          for (int ox = 0; ox < outW; ++ox, h += 4) {
            h[0] = h[1] = h[2] = h[3] = 0;
            for (int e = xs.first[ox]; e < xs.first[ox + 1]; ++e) {
              const Uint32* q = weightedAt(xs.index[e]);
              const Uint32 wx = static_cast<Uint32>(xs.weight[e]);
              h[0] += wx * q[0];
              h[1] += wx * q[1];
              h[2] += wx * q[2];
              h[3] += wx * q[3];
            }
          }
        }
      }
      const Uint32 wy = static_cast<Uint32>(ys.weight[k]);
      const Uint32* h = s->across.data();
      Uint32* a = s->acc.data();
      for (int ox = 0; ox < outW; ++ox, a += 4, h += 4) (Lanes::Load(a) + Lanes::Load(h).Times(wy)).Store(a);
    }
    s->allOpaque = s->averager.Row(s->acc.data(), outW, outRow(oy)) && s->allOpaque;
  }
  return true;
}

}  // namespace

SDL_Texture* StreamPicture(SDL_Renderer* renderer, const FileAccess& files, const std::string& file, int density,
                           int kept, bool& opaque, DecodedPicture* buffer) {
  auto st = std::make_unique<Stream>();
  Stream* s = st.get();
  if (!Begin(s, renderer, files, file, density, kept, buffer) || !ReadRows(s, s->outH)) return nullptr;
  if (!renderer) {
    buffer->opaque = s->allOpaque;
    buffer->ok = true;
    return nullptr;
  }
  SDL_UnlockTexture(s->texture);
  s->locked = false;
  SDL_SetTextureBlendMode(s->texture, SDL_BLENDMODE_BLEND);
  SDL_SetTextureScaleMode(s->texture, SDL_ScaleModeLinear);
  opaque = s->allOpaque;
  SDL_Texture* out = s->texture;
  s->texture = nullptr;
  return out;
}

struct PngRowReader::State {
  Stream stream;
};

PngRowReader::PngRowReader(const FileAccess& files, const std::string& file, int density, int kept,
                           DecodedPicture& into)
    : s_(std::make_unique<State>()), into_(into) {
  into_.ok = false;
  if (!Begin(&s_->stream, nullptr, files, file, density, kept, &into_, true)) s_.reset();
}

PngRowReader::~PngRowReader() = default;

bool PngRowReader::Read(int rows) {
  if (!s_ || !into_.pixels) return true;
  const int next = s_->stream.oy;
  bool done = false;
  Read(rows, reinterpret_cast<Uint32*>(static_cast<Uint8*>(into_.pixels) + static_cast<std::ptrdiff_t>(next) * into_.pitch),
       into_.pitch, done);
  return done;
}

int PngRowReader::Read(int rows, Uint32* to, int pitch, bool& done) {
  done = true;
  if (!s_) return 0;
  Stream& st = s_->stream;
  const int first = st.oy;
  st.pixels = to;
  st.pitch = pitch;
  st.base = first;
  if (!ReadRows(&st, first + std::max(rows, 1))) {
    s_.reset();
    return 0;
  }
  const int got = st.oy - first;
  done = st.oy >= st.outH;
  if (done) {
    into_.opaque = st.allOpaque;
    into_.ok = true;
    s_.reset();
  }
  return got;
}

}  // namespace eng
