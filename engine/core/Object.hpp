#pragma once
#include <functional>
#include <memory>
#include <string_view>
#include <typeinfo>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/core/Component.hpp"
#include "engine/core/Math.hpp"

namespace eng {

class Scene;

// A node of the scene: name, own activity, transform (position, z rotation in degrees, scale,
// all relative to the parent), components and children.
class Object {
 public:
  Object(Scene& scene, std::string name);
  ~Object();
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  std::string name;

  Scene& GetScene() const { return *scene_; }

  // Hierarchy.
  Object* Parent() const { return parent_; }
  const std::vector<std::unique_ptr<Object>>& Children() const { return children_; }
  // A new child (active); hooks of its components run as soon as they are added.
  Object& AddChild(std::string childName);
  // Re-parents this object (nullptr: a root of the scene). Keeps the world placement if asked.
  void SetParent(Object* parent, bool keepWorld = true);
  // Depth-first search below this object (not this object itself), any activity.
  Object* FindChild(std::string_view childName) const;
  bool IsAncestorOf(const Object& o) const;

  // Activity.
  bool ActiveSelf() const { return activeSelf_; }
  bool ActiveInHierarchy() const;
  void SetActive(bool active);
  bool InScene() const { return inScene_; }

  // Destruction is deferred to the end of the frame.
  void Destroy();
  bool DestroyPending() const { return destroyPending_; }

  // Transform.
  Vec3 localPosition;
  float localRotation = 0;  // degrees about z
  Vec3 localScale{1, 1, 1};
  Vec3 Position() const;
  void SetPosition(Vec3 world);
  float Rotation() const;
  void SetRotation(float worldDegrees);
  Vec3 LossyScale() const;
  Vec2 TransformPoint(Vec2 local) const;  // local point (z ignored) to world x, y
  Vec2 InverseTransformPoint(Vec2 world) const;

  // Components.
  template <class T, class... A>
  T& Add(A&&... args) {
    static_assert(std::is_base_of_v<Component, T>);
    auto c = std::make_unique<T>(std::forward<A>(args)...);
    T& ref = *c;
    AttachComponent(std::move(c));
    return ref;
  }
  template <class T>
  T* Find() const {
    for (auto& c : components_) {
      if (auto* t = dynamic_cast<T*>(c.get())) return t;
    }
    return nullptr;
  }
  template <class T>
  T& Get() const {
    T* t = Find<T>();
    if (!t) FailMissing(typeid(T).name());
    return *t;
  }
  template <class T>
  T* FindInChildren() const {  // this object first, then depth-first below
    if (T* t = Find<T>()) return t;
    for (auto& ch : children_) {
      if (T* t = ch->FindInChildren<T>()) return t;
    }
    return nullptr;
  }
  const std::vector<std::unique_ptr<Component>>& Components() const { return components_; }

 private:
  friend class Scene;
  friend class Component;
  void AttachComponent(std::unique_ptr<Component> c);
  [[noreturn]] void FailMissing(const char* type) const;
  void PropagateActivation(bool nowActive);
  void ActivateComponent(Component& c);
  void DeactivateComponent(Component& c);
  void SetInScene(bool inScene);
  std::unique_ptr<Object> DetachSelf();

  Scene* scene_;
  Object* parent_ = nullptr;
  std::vector<std::unique_ptr<Object>> children_;
  std::vector<std::unique_ptr<Component>> components_;
  bool activeSelf_ = true;
  bool inScene_ = false;
  bool destroyPending_ = false;
};

// A template builds a fresh, detached tree; Scene::Instantiate puts it into the scene.
using Template = std::function<std::unique_ptr<Object>(Scene&)>;

}  // namespace eng
