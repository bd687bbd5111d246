/*
 * Reduces raw 32-bit generator draws to integer and float ranges; an empty range returns a without
 * using up a draw.
 */
#include "engine/core/Random.hpp"

namespace eng {

int Random::Range(int a, int b) {
  if (b <= a) return a;
  const std::uint64_t span = static_cast<std::uint64_t>(static_cast<std::int64_t>(b) - a);
  // Rejection sampling keeps every value equally likely.
  const std::uint64_t limit = (std::uint64_t{1} << 32) / span * span;
  std::uint64_t r;
  do {
    r = gen_();
  } while (r >= limit);
  return static_cast<int>(static_cast<std::int64_t>(a) + static_cast<std::int64_t>(r % span));
}

float Random::Range(float a, float b) {
  if (!(b > a)) return a;
  // The top 24 bits fit a float exactly, so u stays below 1.
  const float u = static_cast<float>(gen_() >> 8) / static_cast<float>(1u << 24);
  return a + (b - a) * u;
}

}  // namespace eng
