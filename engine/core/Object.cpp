#include "engine/core/Object.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/core/Scene.hpp"

namespace eng {

Object::Object(Scene& scene, std::string n) : name(std::move(n)), scene_(&scene) {}
Object::~Object() = default;

Object& Object::AddChild(std::string childName) {
  auto child = scene_->NewObject(std::move(childName));
  Object& ref = *child;
  if (inScene_) {
    scene_->Adopt(std::move(child), this);
  } else {
    child->parent_ = this;
    children_.push_back(std::move(child));
  }
  return ref;
}

bool Object::ActiveInHierarchy() const {
  for (const Object* o = this; o; o = o->parent_) {
    if (!o->activeSelf_) return false;
  }
  return true;
}

bool Object::IsAncestorOf(const Object& o) const {
  for (const Object* p = o.parent_; p; p = p->parent_) {
    if (p == this) return true;
  }
  return false;
}

Object* Object::FindChild(std::string_view childName) const {
  for (auto& c : children_) {
    if (c->name == childName) return c.get();
    if (Object* f = c->FindChild(childName)) return f;
  }
  return nullptr;
}

void Object::SetActive(bool active) {
  if (activeSelf_ == active) return;
  const bool was = ActiveInHierarchy();
  activeSelf_ = active;
  const bool now = ActiveInHierarchy();
  if (inScene_ && was != now) PropagateActivation(now);
}

void Object::ActivateComponent(Component& c) {
  if (!c.awoken_) {
    c.awoken_ = true;
    c.Awake();
  }
  // Awake may have switched the object or component off again.
  if (c.enabled_ && !c.enabledHookRan_ && ActiveInHierarchy()) {
    c.enabledHookRan_ = true;
    c.OnEnable();
  }
}

void Object::DeactivateComponent(Component& c) {
  if (c.enabledHookRan_) {
    c.enabledHookRan_ = false;
    c.OnDisable();
  }
  scene_->StopSequences(c);
}

void Object::PropagateActivation(bool nowActive) {
  // Indices, not iterators: hooks may add components or children.
  for (std::size_t i = 0; i < components_.size(); ++i) {
    if (nowActive != ActiveInHierarchy()) return;  // a hook changed it back; that call handled it
    if (nowActive) {
      ActivateComponent(*components_[i]);
    } else {
      DeactivateComponent(*components_[i]);
    }
  }
  for (std::size_t i = 0; i < children_.size(); ++i) {
    Object& ch = *children_[i];
    if (ch.activeSelf_ && ch.inScene_) ch.PropagateActivation(nowActive);
  }
}

void Object::AttachComponent(std::unique_ptr<Component> c) {
  Component& ref = *c;
  ref.owner_ = this;
  components_.push_back(std::move(c));
  ref.OnAdded();
  if (inScene_) {
    scene_->Register(ref);
    if (ActiveInHierarchy()) ActivateComponent(ref);
  }
}

void Object::FailMissing(const char* type) const {
  std::fprintf(stderr, "[error] object '%s' has no component %s\n", name.c_str(), type);
  std::abort();
}

void Object::SetInScene(bool inScene) {
  inScene_ = inScene;
  if (inScene) {
    for (auto& c : components_) scene_->Register(*c);
  }
  for (auto& ch : children_) ch->SetInScene(inScene);
}

std::unique_ptr<Object> Object::DetachSelf() {
  auto& list = parent_ ? parent_->children_ : scene_->roots_;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->get() == this) {
      std::unique_ptr<Object> self = std::move(*it);
      list.erase(it);
      parent_ = nullptr;
      return self;
    }
  }
  return nullptr;
}

void Object::SetParent(Object* parent, bool keepWorld) {
  if (parent == parent_ || parent == this || (parent && IsAncestorOf(*parent))) return;
  const Vec3 worldPos = Position();
  const float worldRot = Rotation();
  const Vec3 worldScale = LossyScale();
  const bool was = inScene_ && ActiveInHierarchy();

  std::unique_ptr<Object> self;
  if (parent_ || inScene_) {
    self = DetachSelf();
  }
  if (!self) {
    // A detached root belongs to whoever built it: Scene::Adopt puts it into the scene.
    scene_->Ctx().log.Error("SetParent on detached root '" + name + "': adopt it instead");
    return;
  }
  parent_ = parent;
  if (parent) {
    parent->children_.push_back(std::move(self));
  } else {
    scene_->roots_.push_back(std::move(self));
  }
  if (keepWorld) {
    SetPosition(worldPos);
    localRotation = worldRot - (parent ? parent->Rotation() : 0.0f);
    const Vec3 ps = parent ? parent->LossyScale() : Vec3{1, 1, 1};
    localScale = {ps.x != 0 ? worldScale.x / ps.x : worldScale.x, ps.y != 0 ? worldScale.y / ps.y : worldScale.y,
                  ps.z != 0 ? worldScale.z / ps.z : worldScale.z};
  }
  const bool nowInScene = parent ? parent->inScene_ : true;
  if (nowInScene && !inScene_) SetInScene(true);
  const bool now = inScene_ && ActiveInHierarchy();
  if (inScene_ && was != now) PropagateActivation(now);
}

void Object::Destroy() {
  if (destroyPending_) return;
  destroyPending_ = true;
  scene_->pendingDestroy_.push_back(this);
}

Vec2 Object::TransformPoint(Vec2 local) const {
  const Vec3 s = LossyScale();
  const float r = Rotation() * kDegToRad;
  const float x = local.x * s.x, y = local.y * s.y;
  const Vec3 p = Position();
  return {p.x + x * std::cos(r) - y * std::sin(r), p.y + x * std::sin(r) + y * std::cos(r)};
}

Vec2 Object::InverseTransformPoint(Vec2 world) const {
  const Vec3 p = Position();
  const float r = -Rotation() * kDegToRad;
  const float dx = world.x - p.x, dy = world.y - p.y;
  const float x = dx * std::cos(r) - dy * std::sin(r), y = dx * std::sin(r) + dy * std::cos(r);
  const Vec3 s = LossyScale();
  return {s.x != 0 ? x / s.x : 0, s.y != 0 ? y / s.y : 0};
}

Vec3 Object::Position() const {
  if (!parent_) return localPosition;
  const Vec2 xy = parent_->TransformPoint({localPosition.x, localPosition.y});
  return {xy.x, xy.y, parent_->Position().z + localPosition.z * parent_->LossyScale().z};
}

void Object::SetPosition(Vec3 world) {
  if (!parent_) {
    localPosition = world;
    return;
  }
  const Vec2 xy = parent_->InverseTransformPoint({world.x, world.y});
  const float pz = parent_->Position().z, sz = parent_->LossyScale().z;
  localPosition = {xy.x, xy.y, sz != 0 ? (world.z - pz) / sz : world.z - pz};
}

float Object::Rotation() const { return localRotation + (parent_ ? parent_->Rotation() : 0.0f); }

void Object::SetRotation(float worldDegrees) {
  localRotation = worldDegrees - (parent_ ? parent_->Rotation() : 0.0f);
}

Vec3 Object::LossyScale() const {
  if (!parent_) return localScale;
  const Vec3 p = parent_->LossyScale();
  return {p.x * localScale.x, p.y * localScale.y, p.z * localScale.z};
}

// Component -----------------------------------------------------------------------------------

Scene& Component::GetScene() const { return owner_->GetScene(); }
Context& Component::Ctx() const { return owner_->GetScene().Ctx(); }

bool Component::IsActiveAndEnabled() const {
  return enabled_ && owner_ && owner_->inScene_ && owner_->ActiveInHierarchy();
}

void Component::SetEnabled(bool on) {
  if (enabled_ == on) return;
  enabled_ = on;
  if (!owner_ || !owner_->inScene_ || !owner_->ActiveInHierarchy()) return;
  if (on) {
    owner_->ActivateComponent(*this);
  } else if (enabledHookRan_) {
    enabledHookRan_ = false;
    OnDisable();
  }
}

void Component::StartSequence(Task task) { GetScene().StartSequence(*this, std::move(task)); }
void Component::StopSequences() { GetScene().StopSequences(*this); }

}  // namespace eng
