#include "engine/gfx/SpriteRenderer.hpp"

#include <algorithm>

#include "engine/core/Object.hpp"

namespace eng {

namespace {
// World AABB of a local rectangle (centre c, half size e) placed by the object's transform.
Bounds PlacedBounds(const Object& o, Vec2 c, Vec2 e) {
  const Vec2 corners[4] = {{c.x - e.x, c.y - e.y}, {c.x + e.x, c.y - e.y}, {c.x + e.x, c.y + e.y}, {c.x - e.x, c.y + e.y}};
  float minX = 1e30f, minY = 1e30f, maxX = -1e30f, maxY = -1e30f;
  for (const Vec2& k : corners) {
    const Vec2 w = o.TransformPoint(k);
    minX = std::min(minX, w.x);
    maxX = std::max(maxX, w.x);
    minY = std::min(minY, w.y);
    maxY = std::max(maxY, w.y);
  }
  return {{(minX + maxX) / 2, (minY + maxY) / 2}, {(maxX - minX) / 2, (maxY - minY) / 2}};
}
}  // namespace

Bounds SpriteRenderer::WorldBounds() const {
  if (!sprite || sprite->Empty()) {
    const Vec3 p = Owner().Position();
    return {{p.x, p.y}, {0, 0}};
  }
  const Vec2 s = sprite->SizeUnits();
  return PlacedBounds(Owner(), {0, 0}, {s.x / 2, s.y / 2});
}

}  // namespace eng
