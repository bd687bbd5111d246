/*
 * Holds the geometry behind drawing and tapping: world bounds of pictures, tap areas, camera
 * conversions, canvas scaling and the alpha tween. Sizes start in an object's local units, and the
 * object's transform carries them to the world or brings a world point back. The camera and canvas
 * parts read the screen size from the context on each call, so a resize needs no notice to them.
 */
#include <algorithm>
#include <cmath>

#include "engine/core/Context.hpp"
#include "engine/core/Object.hpp"
#include "engine/core/Scene.hpp"
#include "engine/gfx/BoxCollider2D.hpp"
#include "engine/gfx/Camera.hpp"
#include "engine/gfx/SpriteRenderer.hpp"
#include "engine/ui/Ui.hpp"

namespace eng {

namespace {
// World AABB of a local rectangle (centre c, half size e) placed by the object's transform.
Bounds PlacedBounds(const Object& o, Vec2 c, Vec2 e) {
  // All four corners are needed because rotation can make any of them the outermost: a unit square
  // turned by 45 degrees gets a half size of about 0.71, not 0.5.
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

void BoxCollider2D::OnAdded() {
  if (auto* r = Owner().Find<SpriteRenderer>(); r && r->sprite && !r->sprite->Empty()) size = r->sprite->SizeUnits();
}

bool BoxCollider2D::Contains(Vec2 world) const {
  const Vec2 local = Owner().InverseTransformPoint(world);
  return std::fabs(local.x - offset.x) <= size.x / 2 && std::fabs(local.y - offset.y) <= size.y / 2;
}

void Camera::Awake() {
  if (!Ctx().mainCamera) Ctx().mainCamera = this;
}

// No other camera is picked here; the main one stays null until a camera's Awake fills the place.
void Camera::OnDestroy() {
  if (Ctx().mainCamera == this) Ctx().mainCamera = nullptr;
}

float Camera::PixelsPerUnit() const {
  const int h = Ctx().screenHeight;
  return orthographicSize > 0 ? h / (2 * orthographicSize) : 1.0f;
}

// With a 540x960 screen, size 5 and the camera at the origin, the top right corner (540, 0)
// becomes (2.8125, 5).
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

// Blends the two ratios as logarithms, so doubling and halving cancel out: ratios 2 and 0.5 with
// an even match give 1, where a plain average would give 1.25. The lower limit of 1 on the
// reference sides prevents a division by zero.
float Canvas::ScaleFactor() const {
  const Context& ctx = Ctx();
  const float sw = ctx.screenWidth / std::max(1.0f, referenceResolution.x);
  const float sh = ctx.screenHeight / std::max(1.0f, referenceResolution.y);
  const float m = std::clamp(matchWidthOrHeight, 0.0f, 1.0f);
  return std::pow(2.0f, std::log2(sw) * (1 - m) + std::log2(sh) * m);
}

Vec2 Canvas::Size() const {
  const float s = ScaleFactor();
  return {Ctx().screenWidth / s, Ctx().screenHeight / s};
}

namespace tween {
// The colour is looked up again on each step, so no pointer to a component is kept between frames.
// The first of sprite, image and text found is faded; with none of them the tween still runs and
// calls its callbacks.
Tween& Alpha(Object& target, float to, float duration) {
  Object* o = &target;
  auto colorOf = [o]() -> Color* {
    if (auto* r = o->Find<SpriteRenderer>()) return &r->color;
    if (auto* i = o->Find<Image>()) return &i->color;
    if (auto* t = o->Find<Text>()) return &t->color;
    return nullptr;
  };
  return Custom(
      target, 1,
      [colorOf] {
        Color* c = colorOf();
        return std::array<float, 3>{c ? c->a : 0.0f, 0, 0};
      },
      [colorOf](const std::array<float, 3>& v) {
        if (Color* c = colorOf()) c->a = v[0];
      },
      {to, 0, 0}, duration);
}
}  // namespace tween

}  // namespace eng
