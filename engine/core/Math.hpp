#pragma once
#include <cmath>

namespace eng {

struct Vec2 {
  float x = 0, y = 0;
  friend bool operator==(const Vec2&, const Vec2&) = default;
};

struct Vec3 {
  float x = 0, y = 0, z = 0;
  friend bool operator==(const Vec3&, const Vec3&) = default;
};

// Colour channels in 0..1, as the design tools give them.
struct Color {
  float r = 1, g = 1, b = 1, a = 1;
  friend bool operator==(const Color&, const Color&) = default;
};

// Axis-aligned rectangle in world units (or canvas units), centre and half size.
struct Bounds {
  Vec2 center;
  Vec2 extents;
  float Width() const { return extents.x * 2; }
  float Height() const { return extents.y * 2; }
  bool Contains(Vec2 p) const {
    return std::fabs(p.x - center.x) <= extents.x && std::fabs(p.y - center.y) <= extents.y;
  }
};

inline constexpr float kDegToRad = 3.14159265358979323846f / 180.0f;

}  // namespace eng
