#include "engine/platform/sdl/SdlResources.hpp"

#include <SDL_image.h>
#if __has_include(<png.h>)
#include <png.h>
#define MOJI_STREAMED_PICTURES 1
#endif

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "engine/platform/sdl/SdlAudio.hpp"

namespace eng {

namespace fs = std::filesystem;

bool ReadPngSize(const std::string& file, int& width, int& height) {
  std::ifstream in(file, std::ios::binary);
  std::array<unsigned char, 24> h{};
  if (!in.read(reinterpret_cast<char*>(h.data()), h.size())) return false;
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (std::memcmp(h.data(), kSignature, 8) != 0 || std::memcmp(h.data() + 12, "IHDR", 4) != 0) return false;
  auto be32 = [&](int at) {
    return static_cast<int>((std::uint32_t{h[at]} << 24) | (std::uint32_t{h[at + 1]} << 16) |
                            (std::uint32_t{h[at + 2]} << 8) | h[at + 3]);
  };
  width = be32(16);
  height = be32(20);
  return width > 0 && height > 0;
}

std::string PictureFile(const std::string& dir, const std::string& path, int& density) {
  std::error_code ec;
  for (density = kMaxPictureDensity; density > 1; --density) {
    std::string file = dir + "/" + path + "@" + std::to_string(density) + "x.png";
    if (fs::is_regular_file(file, ec)) return file;
  }
  return dir + "/" + path + ".png";
}

std::string PictureStem(const std::string& fileStem) {
  const std::size_t at = fileStem.rfind('@');
  if (at == std::string::npos || fileStem.size() != at + 3 || fileStem.back() != 'x') return fileStem;
  const char n = fileStem[at + 1];
  return n >= '2' && n <= '0' + kMaxPictureDensity ? fileStem.substr(0, at) : fileStem;
}

namespace {

// A pixel's four sums (r, g, b, alpha) added and scaled together, in one SSE2 register where
// there is one.
struct Lanes {
#ifdef __SSE2__
  __m128i v;
  static Lanes Load(const Uint32* p) { return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))}; }
  void Store(Uint32* p) const { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
  Lanes operator+(Lanes o) const { return {_mm_add_epi32(v, o.v)}; }
  Lanes Twice() const { return {_mm_slli_epi32(v, 1)}; }
#else
  Uint32 v[4];
  static Lanes Load(const Uint32* p) { return {{p[0], p[1], p[2], p[3]}}; }
  void Store(Uint32* p) const { std::memcpy(p, v, sizeof v); }
  Lanes operator+(Lanes o) const { return {{v[0] + o.v[0], v[1] + o.v[1], v[2] + o.v[2], v[3] + o.v[3]}}; }
  Lanes Twice() const { return *this + *this; }
#endif
  // The sums `k` times over (the weights of a shrink are small).
  Lanes Times(Uint32 k) const {
    if (k == 1) return *this;
    if (k == 2) return Twice();
    Uint32 p[4];
    Store(p);
    for (Uint32& x : p) x *= k;
    return Load(p);
  }
};

// Turns the sums of a shrink (alpha-weighted colour sums and the alpha sum over `total` source
// pixels each) into ARGB pixels, each division rounded as (n + d/2) / d. The divisors a row can
// meet are the alpha sums 0..255*total, so each has its reciprocal ready: n * m >> 40 with
// m = 2^40 / d + 1 is n / d exactly while n * d < 2^40, which holds for every sum up to 64 pixels
// (past that it divides).
class Averager {
 public:
  explicit Averager(Uint32 total) : total_(total) {
    if (total == 0 || total > kMaxTotal) return;
    inverse_.resize(static_cast<std::size_t>(255) * total + 1);
    for (std::size_t d = 1; d < inverse_.size(); ++d) inverse_[d] = (std::uint64_t{1} << kShift) / d + 1;
  }
  // One row out of `acc` (four sums a pixel) into `dst`; true when every pixel of it is opaque.
  bool Row(const Uint32* acc, int outW, Uint32* dst) const {
    Uint32 alphas = 0xFF;
    const Uint32* a = acc;
    const bool table = !inverse_.empty();
    for (int ox = 0; ox < outW; ++ox, a += 4) {
      const Uint32 sum = a[3];
      Uint32 r = 0, g = 0, b = 0, alpha = 0;
      if (table && sum < inverse_.size()) {
        alpha = Divide(sum + total_ / 2, total_);
        if (sum > 0) {
          const std::uint64_t m = inverse_[sum];
          r = static_cast<Uint32>(((a[0] + sum / 2) * m) >> kShift);
          g = static_cast<Uint32>(((a[1] + sum / 2) * m) >> kShift);
          b = static_cast<Uint32>(((a[2] + sum / 2) * m) >> kShift);
        }
      } else {
        alpha = (sum + total_ / 2) / total_;
        if (sum > 0) {
          r = (a[0] + sum / 2) / sum;
          g = (a[1] + sum / 2) / sum;
          b = (a[2] + sum / 2) / sum;
        }
      }
      dst[ox] = (alpha << 24) | (r << 16) | (g << 8) | b;
      alphas &= alpha;
    }
    return alphas == 0xFF;
  }

 private:
  static constexpr int kShift = 40;
  static constexpr Uint32 kMaxTotal = 64;
  Uint32 Divide(Uint32 n, Uint32 d) const { return static_cast<Uint32>((n * inverse_[d]) >> kShift); }
  Uint32 total_;
  std::vector<std::uint64_t> inverse_;  // by divisor
};

// Expects ARGB8888.
bool IsOpaque(SDL_Surface* s) {
  if (s->format->format != SDL_PIXELFORMAT_ARGB8888 || SDL_MUSTLOCK(s)) return false;
  for (int y = 0; y < s->h; ++y) {
    const auto* row = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(s->pixels) + y * s->pitch);
    for (int x = 0; x < s->w; ++x) {
      if ((row[x] >> 24) != 0xFF) return false;
    }
  }
  return true;
}
// Which source pixels each of `outCount` new pixels covers, for a shrink of num/den: source pixel
// j spans [j*num, (j+1)*num) and new pixel i spans [i*den, (i+1)*den). New pixel i takes the
// entries first[i] .. first[i + 1] - 1 of (index, overlap).
struct Spans {
  std::vector<int> first, index, weight;
};
Spans MakeSpans(int outCount, int num, int den) {
  Spans s;
  for (int i = 0; i < outCount; ++i) {
    s.first.push_back(static_cast<int>(s.index.size()));
    for (int j = i * den / num; j * num < (i + 1) * den; ++j) {
      const int w = std::min((j + 1) * num, (i + 1) * den) - std::max(j * num, i * den);
      if (w <= 0) continue;
      s.index.push_back(j);
      s.weight.push_back(w);
    }
  }
  s.first.push_back(static_cast<int>(s.index.size()));
  return s;
}

// One source row, premultiplied: r*a, g*a, b*a, a per pixel. `table` holds the palette's entries
// premultiplied in the same way (palette pictures).
void PremultipliedRow(SDL_Surface* s, int y, const std::vector<Uint32>& table, std::vector<Uint32>& out) {
  const SDL_PixelFormat* f = s->format;
  const Uint8* row = static_cast<const Uint8*>(s->pixels) + static_cast<std::ptrdiff_t>(y) * s->pitch;
  out.resize(static_cast<std::size_t>(s->w) * 4);
  Uint32* o = out.data();
  if (f->BytesPerPixel == 1) {
    for (int x = 0; x < s->w; ++x, o += 4) std::memcpy(o, &table[static_cast<std::size_t>(row[x]) * 4], 16);
    return;
  }
  for (int x = 0; x < s->w; ++x, o += 4) {
    Uint32 p = 0;
    std::memcpy(&p, row + x * 4, 4);
    const Uint32 a = f->Amask ? (p & f->Amask) >> f->Ashift : 255;
    o[0] = ((p & f->Rmask) >> f->Rshift) * a;
    o[1] = ((p & f->Gmask) >> f->Gshift) * a;
    o[2] = ((p & f->Bmask) >> f->Bshift) * a;
    o[3] = a;
  }
}
}  // namespace

SDL_Surface* ShrinkSurface(SDL_Surface* source, int num, int den) {
  if (!source || num <= 0 || den < num || source->w % den != 0 || source->h % den != 0) return nullptr;
  sdl::Surface converted;
  const SDL_PixelFormat* f = source->format;
  const bool readable = (f->BytesPerPixel == 1 && f->palette) ||
                        (f->BytesPerPixel == 4 && !SDL_ISPIXELFORMAT_INDEXED(f->format));
  if (!readable) {
    converted.reset(SDL_ConvertSurfaceFormat(source, SDL_PIXELFORMAT_ARGB8888, 0));
    if (!converted) return nullptr;
    source = converted.get();
    f = source->format;
  }
  const int outW = source->w / den * num, outH = source->h / den * num;
  sdl::Surface out(SDL_CreateRGBSurfaceWithFormat(0, outW, outH, 32, SDL_PIXELFORMAT_ARGB8888));
  if (!out || SDL_LockSurface(source) != 0) return nullptr;
  std::vector<Uint32> table;
  if (f->BytesPerPixel == 1) {
    Uint32 key = 0;
    const bool keyed = SDL_GetColorKey(source, &key) == 0;
    table.assign(256 * 4, 0);
    for (int i = 0; i < f->palette->ncolors && i < 256; ++i) {
      const SDL_Color c = f->palette->colors[i];
      const Uint32 a = keyed && static_cast<Uint32>(i) == key ? 0 : c.a;
      Uint32* t = &table[static_cast<std::size_t>(i) * 4];
      t[0] = c.r * a, t[1] = c.g * a, t[2] = c.b * a, t[3] = a;
    }
  }
  const Spans xs = MakeSpans(outW, num, den), ys = MakeSpans(outH, num, den);
  const Averager averager(static_cast<Uint32>(den * den));
  std::vector<Uint32> row, acc(static_cast<std::size_t>(outW) * 4);
  for (int oy = 0; oy < outH; ++oy) {
    std::fill(acc.begin(), acc.end(), 0u);
    for (int k = ys.first[oy]; k < ys.first[oy + 1]; ++k) {
      if (num == 1 && !table.empty()) {
        // A whole-number shrink of a palette picture, the common case: every weight is 1.
        const Uint8* src = static_cast<const Uint8*>(source->pixels) + static_cast<std::ptrdiff_t>(ys.index[k]) * source->pitch;
        Uint32* a = acc.data();
        for (int ox = 0; ox < outW; ++ox, a += 4) {
          for (int dx = 0; dx < den; ++dx) {
            const Uint32* t = &table[static_cast<std::size_t>(*src++) * 4];
            a[0] += t[0];
            a[1] += t[1];
            a[2] += t[2];
            a[3] += t[3];
          }
        }
        continue;
      }
      PremultipliedRow(source, ys.index[k], table, row);
      if (num == 1) {
        const Uint32* p = row.data();
        Uint32* a = acc.data();
        for (int ox = 0; ox < outW; ++ox, a += 4) {
          for (int dx = 0; dx < den; ++dx, p += 4) {
            a[0] += p[0];
            a[1] += p[1];
            a[2] += p[2];
            a[3] += p[3];
          }
        }
        continue;
      }
      const Uint32 wy = static_cast<Uint32>(ys.weight[k]);
      Uint32* a = acc.data();
      for (int ox = 0; ox < outW; ++ox, a += 4) {
        for (int e = xs.first[ox]; e < xs.first[ox + 1]; ++e) {
          const Uint32* p = &row[static_cast<std::size_t>(xs.index[e]) * 4];
          const Uint32 w = wy * static_cast<Uint32>(xs.weight[e]);
          a[0] += w * p[0];
          a[1] += w * p[1];
          a[2] += w * p[2];
          a[3] += w * p[3];
        }
      }
    }
    averager.Row(acc.data(), outW,
                 reinterpret_cast<Uint32*>(static_cast<Uint8*>(out->pixels) + static_cast<std::ptrdiff_t>(oy) * out->pitch));
  }
  SDL_UnlockSurface(source);
  return out.release();
}

int SdlResources::KeptDensity(int stored) const {
  if (screenWidth_ <= 0) return stored;
  const float needed = static_cast<float>(screenWidth_) / kDesignWidth * kLargestDrawScale;
  return std::clamp(static_cast<int>(std::ceil(needed - 1e-3f)), 1, stored);
}

SDL_Texture* MakePictureTexture(SDL_Renderer* renderer, SDL_Surface* surface, bool* opaque) {
  // The software renderer blends ARGB8888 onto its ARGB8888 frame on a fast path; other layouts
  // (PNGs load as RGBA) take a generic one about eight times slower.
  sdl::Surface converted;
  if (surface->format->format != SDL_PIXELFORMAT_ARGB8888) {
    converted.reset(SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_ARGB8888, 0));
    if (converted) surface = converted.get();
  }
  if (opaque) *opaque = IsOpaque(surface);
  SDL_Texture* tex = SDL_CreateTextureFromSurface(renderer, surface);
  if (!tex) return nullptr;
  SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
  SDL_SetTextureScaleMode(tex, SDL_ScaleModeLinear);
  return tex;
}

PictureTexture::PictureTexture(SDL_Texture* texture, bool opaque, int width, int height,
                               std::weak_ptr<void> rendererAlive, SDL_Renderer* renderer, Remake remake)
    : texture_(texture), opaque_(opaque), made_(texture != nullptr), width_(width), height_(height),
      alive_(std::move(rendererAlive)), renderer_(renderer), remake_(std::move(remake)) {}

PictureTexture::~PictureTexture() { Free(); }

void PictureTexture::Free() {
  FinishReading();
  // Textures still held when the renderer went died with it.
  if (!alive_.expired()) {
    if (texture_) SDL_DestroyTexture(texture_);
    if (stretched_) SDL_DestroyTexture(stretched_);
  }
  texture_ = stretched_ = nullptr;
}

SDL_Texture* PictureTexture::TakeStretched(int w, int h) {
  FinishReading();
  if (!stretched_) return nullptr;
  SDL_Texture* copy = stretched_;
  stretched_ = nullptr;
  if (stretchedW_ == w && stretchedH_ == h) return copy;
  if (!alive_.expired()) SDL_DestroyTexture(copy);
  return nullptr;
}

void StretchSizes::Note(int w, int h, int toW, int toH) {
  std::erase_if(entries_, [&](const Entry& e) { return e.w == w && e.h == h; });
  entries_.insert(entries_.begin(), Entry{w, h, toW, toH});
}

bool StretchSizes::Find(int w, int h, int& toW, int& toH) const {
  for (const Entry& e : entries_) {
    if (e.w != w || e.h != h) continue;
    toW = e.toW;
    toH = e.toH;
    return true;
  }
  return false;
}

void PictureTexture::Make() {
  if (pending_) FinishReading();
  if (texture_ || !remake_ || alive_.expired()) return;
  made_ = true;
  texture_ = remake_(opaque_);
}

SDL_Texture* PictureTexture::Get() {
  if (clock) used_ = std::max(used_, *clock);
  Make();
  return texture_;
}

bool PictureTexture::Prepare(std::uint64_t keepUntil) {
  if (made_ || !remake_) return false;
  Make();
  used_ = keepUntil;
  return true;
}

void PictureTexture::ReleaseIfUnusedSince(std::uint64_t frame) {
  if (remake_ && !pending_ && used_ < frame) Free();
}

void SdlResources::Attach(Picture& picture, SDL_Surface* surface) {
  picture.width = surface->w;
  picture.height = surface->h;
  if (!renderer_) return;
  SDL_Texture* tex = MakePictureTexture(renderer_, surface, &picture.opaque);
  if (!tex) {
    log_.Error("Picture " + picture.name + " cannot be made a texture: " + SDL_GetError());
    return;
  }
  picture.texture =
      std::make_shared<PictureTexture>(tex, picture.opaque, surface->w, surface->h, alive_, renderer_, nullptr);
}

namespace {
// A picture file's pixels at `kept` of its `density` pixels per design pixel (as stored when the
// shrink cannot be made).
sdl::Surface ReadPicture(const std::string& file, int density, int kept, Log& log) {
  sdl::Surface surface(IMG_Load(file.c_str()));
  if (!surface) {
    log.Error("Picture " + file + " cannot be read: " + IMG_GetError());
    return surface;
  }
  if (kept < density) {
    if (sdl::Surface shrunk(ShrinkSurface(surface.get(), kept, density)); shrunk) return shrunk;
  }
  return surface;
}

// Where a picture read away from the main thread puts its rows: a texture the main thread made
// and locked, of the size the picture is kept at.
struct DecodedPicture {
  void* pixels = nullptr;
  int pitch = 0, w = 0, h = 0;
  bool opaque = false, ok = false;
};

#ifdef MOJI_STREAMED_PICTURES
// What StreamPicture changes after its error return point lives here, not in registers.
struct Stream {
  FILE* file = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  SDL_Texture* texture = nullptr;
  bool locked = false;
  std::vector<Uint8> row;  // a row as read: RGBA, or palette indices
  // A palette picture's colours by index: as ARGB, and alpha-weighted (r*a, g*a, b*a, a).
  std::vector<Uint32> argb, weighted;
  std::vector<Uint32> premultiplied, acc, across;
  ~Stream() {
    if (texture && locked) SDL_UnlockTexture(texture);
    if (texture) SDL_DestroyTexture(texture);
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    if (file) std::fclose(file);
  }
};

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

// A non-interlaced PNG read row by row straight into a texture, shrunk on the way as ShrinkSurface
// does: the whole file's pixels are never in memory. A palette picture's indices are looked up in
// its own tables rather than expanded by libpng first (the same pixels, in half the time). Null
// when it cannot (the caller then reads it the usual way).
// Without a renderer the rows go to `buffer` instead (off the main thread), which is `ok` after.
SDL_Texture* StreamPicture(SDL_Renderer* renderer, const std::string& file, int density, int kept, bool& opaque,
                           DecodedPicture* buffer = nullptr) {
  auto st = std::make_unique<Stream>();
  st->file = std::fopen(file.c_str(), "rb");
  if (!st->file) return nullptr;
  st->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!st->png) return nullptr;
  st->info = png_create_info_struct(st->png);
  if (!st->info) return nullptr;
  Stream* s = st.get();
  if (setjmp(png_jmpbuf(s->png))) return nullptr;  // `st` frees what was made
  png_init_io(s->png, s->file);
  png_read_info(s->png, s->info);
  const int w = static_cast<int>(png_get_image_width(s->png, s->info));
  const int h = static_cast<int>(png_get_image_height(s->png, s->info));
  const int type = png_get_color_type(s->png, s->info);
  if (png_get_interlace_type(s->png, s->info) != PNG_INTERLACE_NONE || w % density != 0 || h % density != 0 ||
      (type != PNG_COLOR_TYPE_PALETTE && type != PNG_COLOR_TYPE_RGB && type != PNG_COLOR_TYPE_RGBA))
    return nullptr;
  const bool palette = type == PNG_COLOR_TYPE_PALETTE;
  if (palette) {
    png_set_packing(s->png);  // indices under 8 bits one a byte
    PaletteTables(s);
  } else {
    if (png_get_valid(s->png, s->info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(s->png);
    png_set_strip_16(s->png);
    png_set_filler(s->png, 0xFF, PNG_FILLER_AFTER);
  }
  png_read_update_info(s->png, s->info);
  if (png_get_rowbytes(s->png, s->info) != static_cast<std::size_t>(w) * (palette ? 1 : 4)) return nullptr;
  const int num = kept, den = density;
  const int outW = w / den * num, outH = h / den * num;
  void* pixels = nullptr;
  int pitch = 0;
  if (renderer) {
    s->texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, outW, outH);
    if (!s->texture || SDL_LockTexture(s->texture, nullptr, &pixels, &pitch) != 0) return nullptr;
    s->locked = true;
  } else {
    if (!buffer || !buffer->pixels || buffer->w != outW || buffer->h != outH) return nullptr;
    pixels = buffer->pixels;
    pitch = buffer->pitch;
  }
  const auto outRow = [&](int y) {
    return reinterpret_cast<Uint32*>(static_cast<Uint8*>(pixels) + static_cast<std::ptrdiff_t>(y) * pitch);
  };
  s->row.resize(static_cast<std::size_t>(w) * (palette ? 1 : 4));
  bool allOpaque = true;
  if (num == den) {
    for (int y = 0; y < h; ++y) {
      png_read_row(s->png, s->row.data(), nullptr);
      Uint32* dst = outRow(y);
      const Uint8* p = s->row.data();
      Uint32 alphas = 0xFF000000u;
      if (palette) {
        for (int x = 0; x < w; ++x) alphas &= dst[x] = s->argb[p[x]];
      } else {
        for (int x = 0; x < w; ++x, p += 4) alphas &= dst[x] = (Uint32{p[3]} << 24) | (Uint32{p[0]} << 16) | (Uint32{p[1]} << 8) | p[2];
      }
      allOpaque = allOpaque && (alphas >> 24) == 0xFF;
    }
  } else {
    // Each source pixel's alpha-weighted colour (r*a, g*a, b*a, a) of the row read last.
    const auto weightedAt = [s, palette](int x) -> const Uint32* {
      return palette ? &s->weighted[static_cast<std::size_t>(s->row[static_cast<std::size_t>(x)]) * 4]
                     : &s->premultiplied[static_cast<std::size_t>(x) * 4];
    };
    const auto readRow = [&] {
      png_read_row(s->png, s->row.data(), nullptr);
      if (palette) return;
      const Uint8* p = s->row.data();
      Uint32* q = s->premultiplied.data();
      for (int x = 0; x < w; ++x, p += 4, q += 4) {
        const Uint32 a = p[3];
        q[0] = p[0] * a, q[1] = p[1] * a, q[2] = p[2] * a, q[3] = a;
      }
    };
    const Spans xs = MakeSpans(outW, num, den), ys = MakeSpans(outH, num, den);
    const Averager averager(static_cast<Uint32>(den * den));
    s->acc.resize(static_cast<std::size_t>(outW) * 4);
    if (!palette) s->premultiplied.resize(static_cast<std::size_t>(w) * 4);
    int read = -1;  // the last source row read; a row two new rows share is read once
    int across = -1;  // the source row `s->across` holds weighted across
    s->across.resize(static_cast<std::size_t>(outW) * 4);
    for (int oy = 0; oy < outH; ++oy) {
      std::fill(s->acc.begin(), s->acc.end(), 0u);
      for (int k = ys.first[oy]; k < ys.first[oy + 1]; ++k) {
        while (read < ys.index[k]) {
          readRow();
          ++read;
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
        if (across != ys.index[k]) {
          across = ys.index[k];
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
      allOpaque = averager.Row(s->acc.data(), outW, outRow(oy)) && allOpaque;
    }
  }
  if (!renderer) {
    buffer->opaque = allOpaque;
    buffer->ok = true;
    return nullptr;
  }
  SDL_UnlockTexture(s->texture);
  s->locked = false;
  SDL_SetTextureBlendMode(s->texture, SDL_BLENDMODE_BLEND);
  SDL_SetTextureScaleMode(s->texture, SDL_ScaleModeLinear);
  opaque = allOpaque;
  SDL_Texture* out = s->texture;
  s->texture = nullptr;
  return out;
}

#else
// Without libpng (the web build's libraries) every picture is read whole and shrunk after.
SDL_Texture* StreamPicture(SDL_Renderer*, const std::string&, int, int, bool&, DecodedPicture* = nullptr) {
  return nullptr;
}
#endif

// The picture's texture: streamed from the file, or read whole when it cannot be.
SDL_Texture* ReadPictureTexture(SDL_Renderer* renderer, const std::string& file, int density, int kept, Log& log,
                                bool& opaque) {
  if (SDL_Texture* t = StreamPicture(renderer, file, density, kept, opaque)) return t;
  sdl::Surface surface = ReadPicture(file, density, kept, log);
  return surface ? MakePictureTexture(renderer, surface.get(), &opaque) : nullptr;
}

#ifdef MOJI_STREAMED_PICTURES
// A streaming ARGB8888 texture, locked for its pixels to be written; null when it cannot be made.
SDL_Texture* LockedTexture(SDL_Renderer* renderer, int w, int h, void** pixels, int* pitch) {
  SDL_Texture* t = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
  if (t && SDL_LockTexture(t, nullptr, pixels, pitch) != 0) {
    SDL_DestroyTexture(t);
    t = nullptr;
  }
  return t;
}

// A picture file's rows into `into`, away from the main thread; `into.ok` tells whether it could.
void ReadInto(const std::string& file, int density, int kept, DecodedPicture& into) {
  bool opaque = false;
  try {
    StreamPicture(nullptr, file, density, kept, opaque, &into);
  } catch (const std::exception&) {
    into.ok = false;  // read again the usual way, which logs why it cannot
  }
}
#endif

// A read handed to one of the reading threads; whoever handed it over waits for it to end.
class ReadJob {
 public:
  explicit ReadJob(std::function<void()> run) : run_(std::move(run)) {}
  void Run() {
    run_();
    run_ = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    ended_.notify_all();
  }
  bool Done() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return done_;
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    ended_.wait(lock, [this] { return done_; });
  }

 private:
  std::function<void()> run_;
  mutable std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
};

#ifdef MOJI_STREAMED_PICTURES
// A thread that runs the jobs handed to it one after another, for the whole run.
class ReadThread {
 public:
  ReadThread() : thread_([this] { Loop(); }) {}
  ~ReadThread() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  ReadThread(const ReadThread&) = delete;
  ReadThread& operator=(const ReadThread&) = delete;
  std::shared_ptr<ReadJob> Post(std::function<void()> run) {
    auto job = std::make_shared<ReadJob>(std::move(run));
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(job);
    }
    wake_.notify_one();
    return job;
  }

 private:
  void Loop() {
    for (;;) {
      std::shared_ptr<ReadJob> job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (queue_.empty()) return;
        job = std::move(queue_.front());
        queue_.pop_front();
      }
      job->Run();
    }
  }
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<ReadJob>> queue_;
  bool stop_ = false;
  std::thread thread_;  // last: it starts on what is above
};

// The threads pictures are read on, made once, when the first resources are: making a thread
// later can wait for a library another thread is loading, and a frame should not. The first reads
// ahead (one picture at a time); the others, up to three, help a frame read its new pictures side
// by side. Empty when no thread can be had.
std::vector<std::unique_ptr<ReadThread>>& ReadThreads() {
  static std::vector<std::unique_ptr<ReadThread>> threads = [] {
    std::vector<std::unique_ptr<ReadThread>> made;
    const std::size_t n = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
    for (std::size_t i = 0; i < n; ++i) {
      try {
        made.push_back(std::make_unique<ReadThread>());
      } catch (const std::system_error&) {
        break;
      }
    }
    return made;
  }();
  return threads;
}
#endif

// Runs job(0) .. job(count - 1) side by side: this thread takes the first, then whatever is left,
// and the helping reading threads the rest. Returns when every one has ended.
void SideBySide(std::size_t count, const std::function<void(std::size_t)>& job) {
  std::atomic<std::size_t> next{1};
  const auto work = [&] {
    for (std::size_t i; (i = next++) < count;) job(i);
  };
  std::vector<std::shared_ptr<ReadJob>> jobs;
#ifdef MOJI_STREAMED_PICTURES
  // The helpers are the reading threads after the first (which reads ahead).
  auto& helpers = ReadThreads();
  for (std::size_t i = 1; i < helpers.size() && i < count; ++i) jobs.push_back(helpers[i]->Post(work));
#endif
  if (count > 0) job(0);
  work();
  for (const auto& j : jobs) j->Wait();
}
}  // namespace

struct PictureTexture::PendingRead {
  SDL_Texture* texture = nullptr;  // locked until the read is taken in
  DecodedPicture decoded;
  // The stretched copy made beside it (locked too), when the size it is drawn at is known.
  SDL_Texture* stretched = nullptr;
  void* stretchedPixels = nullptr;
  int stretchedPitch = 0, stretchedW = 0, stretchedH = 0;
  bool stretchedOk = false;
  // Then the picture's own pixels are only read into this, on the reading thread, and go once
  // stretched: the copy is what is drawn.
  std::unique_ptr<Uint32[]> own;
  std::shared_ptr<ReadJob> job;
  std::uint64_t keepUntil = 0;
};

bool PictureTexture::StartReading(std::uint64_t keepUntil) {
#ifdef MOJI_STREAMED_PICTURES
  if (made_ || pending_ || !remake_ || file_.empty() || alive_.expired() || ReadThreads().empty()) return false;
  auto read = std::make_unique<PendingRead>();
  int toW = 0, toH = 0;
  if (stretches && stretches->Find(width_, height_, toW, toH)) {
    read->stretched = LockedTexture(renderer_, toW, toH, &read->stretchedPixels, &read->stretchedPitch);
    read->stretchedW = toW;
    read->stretchedH = toH;
  }
  if (read->stretched) {
    read->own.reset(new (std::nothrow) Uint32[static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_)]);
    read->decoded.pixels = read->own.get();
    read->decoded.pitch = width_ * 4;
  }
  if (!read->own) {
    read->texture = LockedTexture(renderer_, width_, height_, &read->decoded.pixels, &read->decoded.pitch);
    if (!read->texture) {
      if (read->stretched) SDL_DestroyTexture(read->stretched);
      return false;
    }
  }
  read->decoded.w = width_;
  read->decoded.h = height_;
  read->keepUntil = keepUntil;
  PendingRead* r = read.get();
  r->job = ReadThreads().front()->Post([r, file = file_, density = density_, kept = kept_] {
    ReadInto(file, density, kept, r->decoded);
    if (!r->decoded.ok || !r->stretched) return;
    // What the software renderer does when it stretches the picture onto a copy with nothing
    // blended or tinted: SDL's linear stretch, surface to surface.
    sdl::Surface from(SDL_CreateRGBSurfaceWithFormatFrom(r->decoded.pixels, r->decoded.w, r->decoded.h, 32,
                                                         r->decoded.pitch, SDL_PIXELFORMAT_ARGB8888));
    sdl::Surface to(SDL_CreateRGBSurfaceWithFormatFrom(r->stretchedPixels, r->stretchedW, r->stretchedH, 32,
                                                       r->stretchedPitch, SDL_PIXELFORMAT_ARGB8888));
    r->stretchedOk = from && to && SDL_SoftStretchLinear(from.get(), nullptr, to.get(), nullptr) == 0;
    from.reset();
    r->own.reset();
  });
  pending_ = std::move(read);
  return true;
#else
  (void)keepUntil;
  return false;
#endif
}

bool PictureTexture::ReadingDone() const { return pending_ && pending_->job->Done(); }

void PictureTexture::FinishReading() {
  if (!pending_) return;
  std::unique_ptr<PendingRead> read = std::move(pending_);
  read->job->Wait();
  if (alive_.expired()) return;  // the texture died with the renderer
  if (read->texture) SDL_UnlockTexture(read->texture);
  if (read->stretched) {
    SDL_UnlockTexture(read->stretched);
    if (read->stretchedOk && read->decoded.ok && !texture_ && !stretched_) {
      SDL_SetTextureScaleMode(read->stretched, SDL_ScaleModeLinear);
      stretched_ = read->stretched;
      stretchedW_ = read->stretchedW;
      stretchedH_ = read->stretchedH;
    } else {
      SDL_DestroyTexture(read->stretched);
    }
  }
  if (!read->texture) {  // only the copy was made
    if (stretched_) TakeIn(nullptr, read->decoded.opaque, read->keepUntil);
    return;  // else read again the usual way when asked for
  }
  if (!read->decoded.ok || texture_) {
    SDL_DestroyTexture(read->texture);
    return;
  }
  TakeIn(read->texture, read->decoded.opaque, read->keepUntil);
}

void PictureTexture::TakeIn(SDL_Texture* texture, bool opaque, std::uint64_t keepUntil) {
  if (texture) {
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(texture, SDL_ScaleModeLinear);
    texture_ = texture;
  }
  opaque_ = opaque;
  made_ = true;
  used_ = std::max(used_, keepUntil);
  if (learned_) learned_(opaque_);
}

void PictureTexture::MakeTogether(std::vector<PictureTexture*> pictures) {
#ifdef MOJI_STREAMED_PICTURES
  std::sort(pictures.begin(), pictures.end());
  pictures.erase(std::unique(pictures.begin(), pictures.end()), pictures.end());
  for (PictureTexture* p : pictures) {
    if (p) p->FinishReading();
  }
  std::erase_if(pictures, [](const PictureTexture* p) {
    return !p || p->texture_ || p->stretched_ || !p->remake_ || p->file_.empty() || p->alive_.expired();
  });
  if (pictures.size() < 2) return;
  // The biggest first, read by this thread itself: the frame waits at least that long anyway.
  std::stable_sort(pictures.begin(), pictures.end(), [](const PictureTexture* a, const PictureTexture* b) {
    return static_cast<long>(a->width_) * a->height_ > static_cast<long>(b->width_) * b->height_;
  });
  // The textures are made and locked here; the threads only write their rows.
  std::vector<DecodedPicture> decoded(pictures.size());
  std::vector<SDL_Texture*> made(pictures.size(), nullptr);
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    PictureTexture& p = *pictures[i];
    made[i] = LockedTexture(p.renderer_, p.width_, p.height_, &decoded[i].pixels, &decoded[i].pitch);
    decoded[i].w = p.width_;
    decoded[i].h = p.height_;
    if (!made[i]) decoded[i].pixels = nullptr;
  }
  SideBySide(pictures.size(), [&](std::size_t i) {
    if (decoded[i].pixels) ReadInto(pictures[i]->file_, pictures[i]->density_, pictures[i]->kept_, decoded[i]);
  });
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    if (!made[i]) continue;
    SDL_UnlockTexture(made[i]);
    if (!decoded[i].ok) {
      SDL_DestroyTexture(made[i]);
      continue;
    }
    PictureTexture& p = *pictures[i];
    p.TakeIn(made[i], decoded[i].opaque, p.clock ? *p.clock : 0);
  }
#else
  (void)pictures;
#endif
}

SdlResources::SdlResources(std::string assetsDir, SDL_Renderer* renderer, std::weak_ptr<void> rendererAlive,
                           SdlMixer* mixer, Log& log)
    : dir_(std::move(assetsDir)), renderer_(renderer), alive_(std::move(rendererAlive)), mixer_(mixer), log_(log) {
#ifdef MOJI_STREAMED_PICTURES
  if (renderer_) ReadThreads();  // made now, while nothing else is being loaded
#endif
}

// Only the file's header is read here: the pixels wait until the picture is drawn or made ahead.
PictureRef SdlResources::LoadPicture(const std::string& path) {
  auto it = pictures_.find(path);
  if (it != pictures_.end()) {
    if (PictureRef held = it->second.lock()) return held;
  }
  auto pic = std::make_shared<Picture>();
  pic->name = path;
  int density = 1;
  const std::string file = PictureFile(dir_, path, density);
  int width = 0, height = 0;
  if (ReadPngSize(file, width, height)) {
    // A shrink needs sizes its density divides; the built pictures all have them.
    const int kept = width % density == 0 && height % density == 0 ? KeptDensity(density) : density;
    pic->pixelsPerUnit = 100.0f * static_cast<float>(kept);
    pic->width = kept < density ? width / density * kept : width;
    pic->height = kept < density ? height / density * kept : height;
    if (renderer_) {
      Log* log = &log_;
      SDL_Renderer* renderer = renderer_;
      const std::string key = file + "#" + std::to_string(kept);
      FileFacts& facts = (*files_)[key];
      if (facts.id == 0) facts.id = files_->size();
      std::weak_ptr<std::map<std::string, FileFacts, std::less<>>> files = files_;
      const auto learned = [files, key](bool opaque) {
        if (auto known = files.lock()) (*known)[key].opaque = opaque ? 1 : 0;
      };
      auto held = std::make_shared<PictureTexture>(
          nullptr, false, pic->width, pic->height, alive_, renderer_, [=](bool& opaque) {
            SDL_Texture* t = ReadPictureTexture(renderer, file, density, kept, *log, opaque);
            if (t) learned(opaque);
            return t;
          });
      held->fileId_ = facts.id;
      held->file_ = file;
      held->density_ = density;
      held->kept_ = kept;
      held->learned_ = learned;
      if (facts.opaque >= 0) held->KnowOpaque(facts.opaque == 1);
      held->clock = frame_;
      held->stretches = stretches_;
      fromFiles_.push_back(held);
      pic->texture = std::move(held);
    }
  } else {
    pic->pixelsPerUnit = 100.0f * static_cast<float>(density);
    log_.Error("Missing picture " + path + " (" + file + ")");
  }
  if (it != pictures_.end()) {
    it->second = pic;
  } else {
    pictures_.emplace(path, pic);
  }
  return pic;
}

void SdlResources::StartReading(const PictureRef& picture) {
  if (!picture || !picture->texture) return;
  auto held = std::static_pointer_cast<PictureTexture>(picture->texture);
  if (held->StartReading(*frame_ + kPreparedKeepFrames)) reading_.push_back(std::move(held));
}

void SdlResources::ReadAhead(const PictureRef& picture) {
  if (reading_.empty()) StartReading(picture);
}

void SdlResources::ReadAhead(const std::string& path) {
  if (!renderer_) return;
  PictureRef picture = LoadPicture(path);
  if (!picture->texture) return;  // missing: LoadPicture said so
  heldAhead_.emplace_back(picture, *frame_ + kHeldAheadFrames);
  StartReading(picture);
}

SdlResources::~SdlResources() {
  for (const auto& w : reading_) {
    if (auto t = w.lock()) t->FinishReading();
  }
}

void SdlResources::EndFrame() {
  ++*frame_;
  std::erase_if(heldAhead_, [this](const auto& h) { return h.second <= *frame_; });
  std::erase_if(fromFiles_, [](const auto& w) { return w.expired(); });
  std::erase_if(reading_, [](const std::weak_ptr<PictureTexture>& w) {
    auto t = w.lock();
    if (t && t->ReadingDone()) t->FinishReading();
    return !t || !t->Reading();
  });
  if (reading_.size() < kReadsUnderWay) {
    // The biggest first: it takes longest, and a background is what a screen cannot show without.
    std::shared_ptr<PictureTexture> next;
    for (const auto& w : fromFiles_) {
      auto t = w.lock();
      if (!t || t->Made() || t->Loaded() || t->Reading()) continue;
      if (!next || static_cast<long>(t->Width()) * t->Height() > static_cast<long>(next->Width()) * next->Height())
        next = t;
    }
    if (next && next->StartReading(*frame_ + kPreparedKeepFrames)) {
      reading_.push_back(next);
    } else if (next && reading_.empty()) {
      next->Prepare(*frame_ + kPreparedKeepFrames);
    }
  }
  if (*frame_ % kKeepFrames != 0) return;
  std::erase_if(fromFiles_, [](const auto& w) { return w.expired(); });
  for (const auto& w : fromFiles_) {
    if (auto t = w.lock(); t && *frame_ > kKeepFrames) t->ReleaseIfUnusedSince(*frame_ - kKeepFrames);
  }
}

std::size_t SdlResources::LoadedFilePictures() const {
  for (const auto& w : reading_) {
    if (auto t = w.lock()) t->FinishReading();
  }
  std::size_t n = 0;
  for (const auto& w : fromFiles_) {
    if (auto t = w.lock(); t && t->Loaded()) ++n;
  }
  return n;
}

std::vector<PictureRef> SdlResources::LoadPictures(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir_ + "/" + folder, ec)) {
    if (entry.is_regular_file(ec) && entry.path().extension() == ".png") {
      names.push_back(PictureStem(entry.path().stem().string()));
    }
  }
  if (ec) log_.Error("Missing picture folder " + folder + " (" + dir_ + "/" + folder + ")");
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  std::vector<PictureRef> out;
  for (const std::string& n : names) out.push_back(LoadPicture(folder + "/" + n));
  return out;
}

std::string SdlResources::ClipFileOf(const std::string& path) const {
  for (const char* ext : {".ogg", ".wav"}) {
    std::string file = dir_ + "/" + path + ext;
    std::error_code ec;
    if (fs::is_regular_file(file, ec)) return file;
  }
  return {};
}

ClipRef SdlResources::MakeClip(const std::string& path, const std::string& file, SdlMixer::ClipFile* read) {
  ClipRef clip;
  if (file.empty()) {
    log_.Error("Missing clip " + path + " (" + dir_ + "/" + path + ".ogg or .wav)");
  } else {
    if (mixer_) {
      clip = read ? mixer_->Load(std::move(*read), path) : mixer_->Load(file, path);
    } else if (const float len = read ? read->length : DecodeLength(file); len >= 0) {
      auto c = std::make_shared<Clip>();
      c->name = path;
      c->length = len;
      clip = c;
    }
    if (!clip) log_.Error("Clip " + path + " (" + file + ") cannot be read: " + Mix_GetError());
  }
  if (!clip) {
    auto silent = std::make_shared<Clip>();
    silent->name = path;
    clip = silent;
  }
  clips_.emplace(path, clip);
  return clip;
}

ClipRef SdlResources::LoadClip(const std::string& path) {
  if (auto it = clips_.find(path); it != clips_.end()) return it->second;
  return MakeClip(path, ClipFileOf(path), nullptr);
}

void SdlResources::LoadClips(const std::vector<std::string>& paths) {
  std::vector<std::string> wanted, files;
  for (const std::string& path : paths) {
    if (clips_.count(path) || std::find(wanted.begin(), wanted.end(), path) != wanted.end()) continue;
    wanted.push_back(path);
    files.push_back(ClipFileOf(path));
  }
  // The files are read and their headers parsed side by side; the clips are made here after.
  std::vector<SdlMixer::ClipFile> read(wanted.size());
  const bool decodes = mixer_ && mixer_->Decodes();
  SideBySide(wanted.size(), [&](std::size_t i) {
    if (files[i].empty()) return;
    try {
      read[i] = SdlMixer::ReadClipFile(files[i], decodes);
    } catch (const std::exception&) {
      read[i] = {};  // read again when made, which says why it cannot
      read[i].file = files[i];
    }
  });
  for (std::size_t i = 0; i < wanted.size(); ++i) MakeClip(wanted[i], files[i], files[i].empty() ? nullptr : &read[i]);
}

bool SdlResources::DecodePicture(std::span<const unsigned char> bytes, Picture& picture) {
  SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
  sdl::Surface surface(rw ? IMG_Load_RW(rw, 1) : nullptr);
  if (!surface) {
    log_.Error("Picture " + picture.name + " cannot be decoded: " + IMG_GetError());
    return false;
  }
  Attach(picture, surface.get());
  return true;
}

PictureRef SdlResources::CreatePicture(const std::string& name, int width, int height, const std::uint32_t* rgba) {
  auto pic = std::make_shared<Picture>();
  pic->name = name;
  if (width <= 0 || height <= 0 || !rgba) return pic;
  sdl::Surface surface(SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint32_t*>(rgba), width, height, 32,
                                                           width * 4, SDL_PIXELFORMAT_RGBA8888));
  if (!surface) {
    log_.Error("Picture " + name + " cannot be made: " + SDL_GetError());
    return pic;
  }
  Attach(*pic, surface.get());
  return pic;
}

}  // namespace eng
