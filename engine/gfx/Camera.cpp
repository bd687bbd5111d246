/*
 * Keeps track of the main camera and converts between screen pixels and world units, flipping y
 * because screen y grows downwards.
 */
#include "engine/gfx/Camera.hpp"

#include "engine/core/Context.hpp"
#include "engine/core/Object.hpp"

namespace eng {

void Camera::Awake() {
  if (!Ctx().mainCamera) Ctx().mainCamera = this;
}

void Camera::OnDestroy() {
  if (Ctx().mainCamera == this) Ctx().mainCamera = nullptr;
}

// A screen 960 pixels high with size 5 shows 10 units, so 96 pixels each. A size of zero or less
// gives 1 instead of a division by zero.
float Camera::PixelsPerUnit() const {
  const int h = Ctx().screenHeight;
  return orthographicSize > 0 ? h / (2 * orthographicSize) : 1.0f;
}

Vec2 Camera::ScreenToWorld(Vec2 screen) const {
  const float ppu = PixelsPerUnit();
  const Vec3 c = Owner().Position();
  return {c.x + (screen.x - Ctx().screenWidth / 2.0f) / ppu, c.y - (screen.y - Ctx().screenHeight / 2.0f) / ppu};
}

Vec2 Camera::WorldToScreen(Vec2 world) const {
  const float ppu = PixelsPerUnit();
  const Vec3 c = Owner().Position();
  return {Ctx().screenWidth / 2.0f + (world.x - c.x) * ppu, Ctx().screenHeight / 2.0f - (world.y - c.y) * ppu};
}

}  // namespace eng
