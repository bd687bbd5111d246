#pragma once
// Shrinking a picture by a whole or two-thirds ratio, each new pixel the area-weighted mean of the
// ones it covers: whole surfaces here, and the pieces the streaming reader shrinks rows with.
#include <SDL.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <cstdint>
#include <cstring>
#include <vector>

namespace eng {

// A surface shrunk to `num`/`den` of its size (den >= num, both sizes divisible by den) as
// ARGB8888, each new pixel the area-weighted mean of the ones it covers (colours weighted by
// their opacity, so transparent pixels lend no colour). Null when it cannot be made.
SDL_Surface* ShrinkSurface(SDL_Surface* source, int num, int den);

namespace shrink {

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
  Averager() = default;
  explicit Averager(Uint32 total) { Reset(total); }
  // Made ready for sums over `total` pixels, in place: the table's room is kept.
  void Reset(Uint32 total);
  // One row out of `acc` (four sums a pixel) into `dst`; true when every pixel of it is opaque.
  bool Row(const Uint32* acc, int outW, Uint32* dst) const;

 private:
  static constexpr int kShift = 40;
  static constexpr Uint32 kMaxTotal = 64;
  Uint32 Divide(Uint32 n, Uint32 d) const { return static_cast<Uint32>((n * inverse_[d]) >> kShift); }
  Uint32 total_ = 1;
  std::vector<std::uint64_t> inverse_;  // by divisor
};

// Which source pixels each of `outCount` new pixels covers, for a shrink of num/den: source pixel
// j spans [j*num, (j+1)*num) and new pixel i spans [i*den, (i+1)*den). New pixel i takes the
// entries first[i] .. first[i + 1] - 1 of (index, overlap).
struct Spans {
  std::vector<int> first, index, weight;
  // Filled for that shrink, in place: the vectors' room is kept.
  void Make(int outCount, int num, int den);
};

}  // namespace shrink
}  // namespace eng
