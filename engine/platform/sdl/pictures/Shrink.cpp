#include "engine/platform/sdl/pictures/Shrink.hpp"

#include <algorithm>
#include <cstddef>

#include "engine/platform/sdl/detail/SdlHandles.hpp"

namespace eng {
namespace shrink {

void Averager::Reset(Uint32 total) {
  total_ = total;
  inverse_.clear();
  if (total == 0 || total > kMaxTotal) return;
  inverse_.resize(static_cast<std::size_t>(255) * total + 1);
  for (std::size_t d = 1; d < inverse_.size(); ++d) inverse_[d] = (std::uint64_t{1} << kShift) / d + 1;
}

bool Averager::Row(const Uint32* acc, int outW, Uint32* dst) const {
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

void Spans::Make(int outCount, int num, int den) {
  first.clear();
  index.clear();
  weight.clear();
  for (int i = 0; i < outCount; ++i) {
    first.push_back(static_cast<int>(index.size()));
    for (int j = i * den / num; j * num < (i + 1) * den; ++j) {
      const int w = std::min((j + 1) * num, (i + 1) * den) - std::max(j * num, i * den);
      if (w <= 0) continue;
      index.push_back(j);
      weight.push_back(w);
    }
  }
  first.push_back(static_cast<int>(index.size()));
}

}  // namespace shrink

namespace {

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
  using shrink::Averager;
  using shrink::Spans;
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
  Spans xs, ys;
  xs.Make(outW, num, den);
  ys.Make(outH, num, den);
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

}  // namespace eng
