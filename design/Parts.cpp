/*
 * Builds the objects that screens are assembled from, both in the world and on a canvas. The path
 * overload of Sprite loads through Pic and passes the result to the picture overload, and
 * Background goes the same way. On a canvas, Centered and Stretch are presets of Rect, while
 * MakeText and MakeButton combine the smaller builders. Nothing is stored here: the returned
 * references and pointers lead into the object tree, so they must not outlive it.
 */
#include "design/Parts.hpp"

#include <algorithm>
#include <utility>

#include "engine/core/Context.hpp"
#include "engine/core/Scene.hpp"
#include "engine/gfx/BoxCollider2D.hpp"
#include "engine/gfx/SpriteRenderer.hpp"
#include "engine/io/Resources.hpp"
#include "engine/ui/Button.hpp"
#include "engine/ui/Image.hpp"
#include "engine/ui/RectTransform.hpp"
#include "engine/ui/Text.hpp"

namespace design::parts {

eng::PictureRef Pic(eng::Scene& scene, const std::string& path) {
  return scene.Ctx().Resources().LoadPicture(path);
}

eng::ClipRef Clip(eng::Scene& scene, const std::string& path) {
  return scene.Ctx().Resources().LoadClip(path);
}

eng::Object& Sprite(eng::Object& parent, const std::string& name, const std::string& path, eng::Vec3 local,
                    int sortingOrder, float scale) {
  return Sprite(parent, name, Pic(parent.GetScene(), path), local, sortingOrder, scale);
}

eng::Object& Sprite(eng::Object& parent, const std::string& name, eng::PictureRef picture, eng::Vec3 local,
                    int sortingOrder, float scale) {
  eng::Object& o = parent.AddChild(name);
  o.localPosition = local;
  o.localScale = {scale, scale, 1};
  auto& r = o.Add<eng::SpriteRenderer>();
  r.sprite = std::move(picture);
  r.sortingOrder = sortingOrder;
  return o;
}
eng::BoxCollider2D& TapArea(eng::Object& o) {
  auto& c = o.Add<eng::BoxCollider2D>();
  // The collider is in local units; the object's scale applies on top.
  const eng::Vec3 s = o.localScale;
  // Dividing by the scale turns the world minimum into local units: at scale 0.5 the floor is 0.9
  // / 0.5 = 1.8 local, or 0.9 in the world. So the scale must be set before this call, and a
  // parent's scale is not counted. A zero or negative scale counts as 0.01, which avoids dividing
  // by zero.
  c.size.x = std::max(c.size.x, kMinTap / std::max(s.x, 0.01f));
  c.size.y = std::max(c.size.y, kMinTap / std::max(s.y, 0.01f));
  return c;
}

eng::Object& Blocker(eng::Object& parent, float localZ) {
  eng::Object& o = parent.AddChild("TapBlocker");
  o.localPosition = {0, 0, localZ};
  o.Add<eng::BoxCollider2D>().size = {40, 40};
  return o;
}

std::array<eng::SpriteRenderer*, 4> DigitRow(eng::Object& parent, const std::string& name, float unitsX, float y,
                                             float pitch, int sortingOrder, float scale) {
  eng::Object& row = parent.AddChild(name);
  std::array<eng::SpriteRenderer*, 4> out{};
  for (int i = 0; i < 4; ++i) {
    eng::Object& d = row.AddChild("Dig" + std::to_string(i));
    // Index 0 is the units digit and x falls as i grows: unitsX 1.9 with pitch 0.4 gives 1.9, 1.5,
    // 1.1 and 0.7.
    d.localPosition = {unitsX - pitch * static_cast<float>(i), y, 0};
    d.localScale = {scale, scale, 1};
    auto& r = d.Add<eng::SpriteRenderer>();
    r.sortingOrder = sortingOrder;
    out[i] = &r;
  }
  return out;
}

eng::Object& Background(eng::Object& parent, const std::string& path, int sortingOrder, float localZ) {
  // 640 x 1280 pictures; 1.12 covers a 9:20 phone (about ±7.11 units) with a little to spare.
  return Sprite(parent, "Bg", path, {0, 0, localZ}, sortingOrder, 1.12f);
}


eng::RectTransform& Rect(eng::Object& o, eng::Vec2 anchorMin, eng::Vec2 anchorMax, eng::Vec2 pivot, eng::Vec2 pos,
                         eng::Vec2 size) {
  auto& r = o.Add<eng::RectTransform>();
  r.anchorMin = anchorMin;
  r.anchorMax = anchorMax;
  r.pivot = pivot;
  r.anchoredPosition = pos;
  r.sizeDelta = size;
  return r;
}

eng::RectTransform& Centered(eng::Object& o, eng::Vec2 pos, eng::Vec2 size) {
  return Rect(o, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, pos, size);
}

// With the anchors on opposite corners, the zero size adds nothing to the parent's extent.
eng::RectTransform& Stretch(eng::Object& o) { return Rect(o, {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}); }

eng::Image& UiPicture(eng::Object& o, const std::string& path, bool takesTaps) {
  auto& img = o.Add<eng::Image>();
  img.sprite = Pic(o.GetScene(), path);
  img.raycastTarget = takesTaps;
  return img;
}

eng::Text& MakeText(eng::Object& parent, const TextDef& def) {
  eng::Object& o = parent.AddChild(def.name);
  Centered(o, def.position, def.size);
  auto& t = o.Add<eng::Text>();
  t.text = def.text;
  t.fontSize = def.fontSize;
  t.color = def.color;
  return t;
}

ButtonParts MakeButton(eng::Object& parent, const ButtonDef& def) {
  eng::Object& b = parent.AddChild(def.name);
  Rect(b, def.anchor, def.anchor, {0.5f, 0.5f}, def.position, def.tapSize);
  // Alpha 0 keeps the tap rectangle unseen, yet the Image is still there to take the tap.
  b.Add<eng::Image>().color = {1, 1, 1, 0};
  b.Add<eng::Button>().onClick = def.onClick;
  eng::Object& pic = b.AddChild("Picture");
  Centered(pic, {0, 0}, def.pictureSize);
  // The picture takes no taps itself, leaving them to the larger rectangle of the button.
  UiPicture(pic, def.picture, false);

  ButtonParts out;
  out.object = &b;
  if (!def.caption.empty()) {
    TextDef caption;
    caption.name = "Caption";
    caption.text = def.caption;
    caption.fontSize = def.captionSize;
    caption.color = def.captionColor;
    // The inset comes off both sides: a picture 80 wide with inset 30 leaves 20 for the text. An
    // inset over half the width would make it negative.
    caption.size = {def.pictureSize.x - 2 * def.captionInset, def.pictureSize.y};
    out.caption = &MakeText(b, caption);
  }
  return out;
}

}  // namespace design::parts
