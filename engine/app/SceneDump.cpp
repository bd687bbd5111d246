// The scene dump: the live object tree as JSON, for tests and --dump-scene.
#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "engine/app/detail/AppImpl.hpp"
#include "engine/gfx/BoxCollider2D.hpp"
#include "engine/gfx/SpriteRenderer.hpp"
#include "engine/ui/Ui.hpp"

namespace eng {

namespace {
nlohmann::json ColorJson(Color c) { return {c.r, c.g, c.b, c.a}; }

const Canvas* TopCanvas(const Object& o) {
  const Canvas* top = nullptr;
  for (const Object* p = &o; p; p = p->Parent()) {
    if (const Canvas* c = p->Find<Canvas>()) top = c;
  }
  return top;
}

// World-space box around a tap area (its corners through the object's transform).
nlohmann::json TapJson(const BoxCollider2D& c) {
  const Object& o = c.Owner();
  float l = 1e30f, r = -1e30f, b = 1e30f, t = -1e30f;
  for (const Vec2 k : {Vec2{-0.5f, -0.5f}, Vec2{0.5f, -0.5f}, Vec2{-0.5f, 0.5f}, Vec2{0.5f, 0.5f}}) {
    const Vec2 w = o.TransformPoint({c.offset.x + k.x * c.size.x, c.offset.y + k.y * c.size.y});
    l = std::min(l, w.x);
    r = std::max(r, w.x);
    b = std::min(b, w.y);
    t = std::max(t, w.y);
  }
  return {l, b, r - l, t - b};
}

nlohmann::json ObjectJson(const Object& o, TextEngine* text) {
  const Vec3 p = o.Position();
  const Vec3 s = o.LossyScale();
  nlohmann::json j = {{"name", o.name},
                      {"active", o.ActiveSelf()},
                      {"activeInHierarchy", o.ActiveInHierarchy()},
                      {"position", {p.x, p.y, p.z}},
                      {"rotation", o.Rotation()},
                      {"scale", {s.x, s.y, s.z}}};
  nlohmann::json components = nlohmann::json::array();
  for (auto& c : o.Components()) components.push_back(c->TypeName());
  j["components"] = components;
  if (auto* r = o.Find<SpriteRenderer>()) {
    j["picture"] = r->sprite ? r->sprite->name : "";
    j["color"] = ColorJson(r->color);
    j["enabled"] = r->Enabled();
    if (r->sprite && !r->sprite->Empty()) {
      const Bounds bb = r->WorldBounds();
      j["bounds"] = {bb.center.x - bb.extents.x, bb.center.y - bb.extents.y, bb.Width(), bb.Height()};
    }
  } else if (auto* i = o.Find<Image>()) {
    j["picture"] = i->sprite ? i->sprite->name : "";
    j["color"] = ColorJson(i->color);
  }
  if (auto* t = o.Find<Text>()) {
    j["text"] = t->text;
    if (!o.Find<Image>()) j["color"] = ColorJson(t->color);
    // The set text's extent in canvas units, wrapped to its rectangle as drawing does.
    const Canvas* canvas = TopCanvas(o);
    const auto* rect = o.Find<RectTransform>();
    if (text && canvas && rect && !t->text.empty()) {
      const float k = canvas->ScaleFactor();
      const int sizePx = std::max(1, static_cast<int>(std::lround(t->fontSize * k)));
      const TextEngine::Layout l =
          text->Wrap(t->text, sizePx, static_cast<int>(std::floor(rect->width * k)), t->lineSpacing);
      j["textSize"] = {l.width / k, l.height / k};
      j["textLines"] = l.lines.size();
    }
  }
  if (auto* c = o.Find<BoxCollider2D>()) {
    j["tap"] = TapJson(*c);
    j["tapEnabled"] = c->Enabled();
  }
  if (auto* c = o.Find<Canvas>()) j["canvasEnabled"] = c->Enabled();
  if (auto* r = o.Find<RectTransform>()) j["rect"] = {r->left, r->bottom, r->width, r->height};
  nlohmann::json children = nlohmann::json::array();
  for (auto& ch : o.Children()) children.push_back(ObjectJson(*ch, text));
  j["children"] = children;
  return j;
}
}  // namespace

std::string App::DumpSceneJson() const {
  nlohmann::json roots = nlohmann::json::array();
  for (auto& r : impl_->scene->Roots()) roots.push_back(ObjectJson(*r, impl_->text.get()));
  const Context& c = impl_->ctx;
  nlohmann::json j = {{"frame", c.time.frame}, {"time", c.time.time}, {"screen", {c.screenWidth, c.screenHeight}},
                      {"objects", roots}};
  return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace eng
