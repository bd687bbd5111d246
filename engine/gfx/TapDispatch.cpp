#include "engine/gfx/TapDispatch.hpp"

#include "engine/core/Scene.hpp"
#include "engine/gfx/BoxCollider2D.hpp"
#include "engine/gfx/Camera.hpp"

namespace eng {

TapDispatch::TapDispatch(Scene& scene) : scene_(scene) {
  scene_.onObjectDestroyed.push_back([this](Object& o) {
    if (pressed_ == &o) pressed_ = nullptr;
  });
}

TapDispatch::~TapDispatch() = default;

namespace {
void Visit(const Object& o, Vec2 world, Object*& best, float& bestZ) {
  if (!o.ActiveSelf()) return;
  for (auto& c : o.Components()) {
    auto* box = dynamic_cast<BoxCollider2D*>(c.get());
    if (!box || !box->Enabled() || !box->Contains(world)) continue;
    const float z = o.Position().z;
    if (!best || z < bestZ) {
      best = const_cast<Object*>(&o);
      bestZ = z;
    }
  }
  for (auto& ch : o.Children()) Visit(*ch, world, best, bestZ);
}
}  // namespace

Object* TapDispatch::HitTest(Vec2 world) const {
  Object* best = nullptr;
  float bestZ = 0;
  for (auto& r : scene_.Roots()) Visit(*r, world, best, bestZ);
  return best;
}

void TapDispatch::Dispatch() {
  Camera* cam = scene_.Ctx().mainCamera;
  for (const PointerEvent& e : scene_.Ctx().input.events) {
    if (e.kind == PointerEvent::Kind::Press) {
      if (!cam) continue;
      pressed_ = HitTest(cam->ScreenToWorld(e.screen));
      if (pressed_) scene_.SendPress(*pressed_);
    } else if (e.kind == PointerEvent::Kind::Release && pressed_) {
      Object* o = pressed_;
      pressed_ = nullptr;
      scene_.SendRelease(*o);
    }
  }
}

}  // namespace eng
