#include "engine/gfx/TapDispatch.hpp"

#include <algorithm>

#include "engine/core/Scene.hpp"
#include "engine/gfx/BoxCollider2D.hpp"
#include "engine/gfx/Camera.hpp"

namespace eng {

TapDispatch::TapDispatch(Scene& scene) : scene_(scene) {
  watch_ = scene_.WatchDestructions([this](Object& o) {
    std::erase_if(pressed_, [&o](const Held& h) { return h.object == &o; });
  });
}

TapDispatch::~TapDispatch() { scene_.StopWatchingDestructions(watch_); }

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

Object* TapDispatch::Pressed(int pointer) const {
  for (const Held& h : pressed_) {
    if (h.pointer == pointer) return h.object;
  }
  return nullptr;
}

void TapDispatch::Dispatch() {
  Input& input = scene_.Ctx().input;
  Camera* cam = scene_.Ctx().mainCamera;
  // Ends the pointer's press, if it holds one: the object gets its release.
  auto release = [&](const PointerEvent& e) {
    auto it = std::find_if(pressed_.begin(), pressed_.end(), [&](const Held& h) { return h.pointer == e.pointer; });
    if (it == pressed_.end()) return;
    Object* o = it->object;
    pressed_.erase(it);
    input.current = &e;
    input.releasedOver = e.kind == PointerEvent::Kind::Release && !e.cancelled && cam &&
                         HitTest(cam->ScreenToWorld(e.screen)) == o;
    scene_.SendRelease(*o);
    input.current = nullptr;
    input.releasedOver = false;
  };
  for (const PointerEvent& e : input.events) {
    if (e.kind == PointerEvent::Kind::Press) {
      release(e);  // a press the platform never ended (it cannot be down twice)
      if (!cam) continue;
      Object* hit = HitTest(cam->ScreenToWorld(e.screen));
      if (!hit) continue;
      pressed_.push_back({e.pointer, hit});
      input.current = &e;
      scene_.SendPress(*hit);
      input.current = nullptr;
    } else if (e.kind == PointerEvent::Kind::Release) {
      release(e);
    }
  }
}

}  // namespace eng
