#pragma once
#include <cstdint>
#include <random>

namespace eng {

// The one shared generator. Its draws depend only on the seed, on every platform, because the
// range reduction is our own (the standard distributions differ between libraries).
class Random {
 public:
  explicit Random(std::uint32_t seed = 5489u) : gen_(seed) {}
  void Seed(std::uint32_t seed) { gen_.seed(seed); }

  // Uniform over a .. b - 1; returns a when the range is empty.
  int Range(int a, int b);
  // Uniform over [a, b).
  float Range(float a, float b);

 private:
  std::mt19937 gen_;
};

}  // namespace eng
