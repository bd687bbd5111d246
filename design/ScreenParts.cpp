/*
 * Builds the world objects of a screen: pictures, tap areas, a tap blocker, digit rows and
 * backgrounds. Each builder that makes an object adds it under the given parent and returns a
 * reference or pointers into that tree, which stay valid only as long as it does. TapArea instead
 * works on an existing object and reads its scale, so it comes after Sprite.
 */
#include "design/ScreenParts.hpp"

#include <algorithm>

#include "engine/core/Context.hpp"
#include "engine/core/Scene.hpp"
#include "engine/gfx/BoxCollider2D.hpp"
#include "engine/gfx/SpriteRenderer.hpp"
#include "engine/io/Resources.hpp"

namespace design::parts {

eng::PictureRef Pic(eng::Scene& scene, const std::string& path) {
  eng::Resources* res = scene.Ctx().resources;
  // Without resources the sprite is simply created with no picture.
  if (!res) return nullptr;
  return res->LoadPicture(path);
}

eng::Object& Sprite(eng::Object& parent, const std::string& name, const std::string& path, eng::Vec3 local,
                    int sortingOrder, float scale) {
  eng::Object& o = parent.AddChild(name);
  o.localPosition = local;
  o.localScale = {scale, scale, 1};
  auto& r = o.Add<eng::SpriteRenderer>();
  r.sprite = Pic(parent.GetScene(), path);
  r.sortingOrder = sortingOrder;
  return o;
}

eng::BoxCollider2D& TapArea(eng::Object& o) {
  auto& c = o.Add<eng::BoxCollider2D>();
  // The collider is in local units; the object's scale applies on top.
  const eng::Vec3 s = o.localScale;
  // The floor is in local units: a scale of 2 needs only 0.9 / 2 = 0.45 to span 0.9 in the world.
  // A larger collider keeps its size.
  c.size.x = std::max(c.size.x, kMinTap / std::max(s.x, 0.01f));
  c.size.y = std::max(c.size.y, kMinTap / std::max(s.y, 0.01f));
  return c;
}

eng::Object& Blocker(eng::Object& parent, float localZ) {
  eng::Object& o = parent.AddChild("TapBlocker");
  o.localPosition = {0, 0, localZ};
  // Centred on the parent, this reaches 20 units each way at scale 1.
  o.Add<eng::BoxCollider2D>().size = {40, 40};
  return o;
}

std::array<eng::SpriteRenderer*, 4> DigitRow(eng::Object& parent, const std::string& name, float unitsX, float y,
                                             float pitch, int sortingOrder, float scale) {
  eng::Object& row = parent.AddChild(name);
  std::array<eng::SpriteRenderer*, 4> out{};
  for (int i = 0; i < 4; ++i) {
    eng::Object& d = row.AddChild("Dig" + std::to_string(i));
    d.localPosition = {unitsX - pitch * static_cast<float>(i), y, 0};
    d.localScale = {scale, scale, 1};
    auto& r = d.Add<eng::SpriteRenderer>();
    r.sortingOrder = sortingOrder;
    // Slot i matches the power of ten, so out[2] is the hundreds digit.
    out[i] = &r;
  }
  return out;
}

eng::Object& Background(eng::Object& parent, const std::string& path, int sortingOrder, float localZ) {
  // 640 x 1280 pictures; 1.12 covers a 9:20 phone (about ±7.11 units) with a little to spare.
  return Sprite(parent, "Bg", path, {0, 0, localZ}, sortingOrder, 1.12f);
}

}  // namespace design::parts
