/*
 * Tests points in the object's local space, so rotation and scale need no extra work here; points
 * exactly on an edge count as inside.
 */
#include "engine/gfx/BoxCollider2D.hpp"

#include <cmath>

#include "engine/core/Object.hpp"
#include "engine/gfx/SpriteRenderer.hpp"

namespace eng {

void BoxCollider2D::OnAdded() {
  if (auto* r = Owner().Find<SpriteRenderer>(); r && r->sprite && !r->sprite->Empty()) size = r->sprite->SizeUnits();
}

bool BoxCollider2D::Contains(Vec2 world) const {
  const Vec2 local = Owner().InverseTransformPoint(world);
  return std::fabs(local.x - offset.x) <= size.x / 2 && std::fabs(local.y - offset.y) <= size.y / 2;
}

}  // namespace eng
