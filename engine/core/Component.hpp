#pragma once
#include <vector>

#include "engine/core/Task.hpp"

namespace eng {

class Object;
class Scene;
struct Context;

// Base of everything that sits on an object. The hooks follow the engine's lifecycle:
// Awake once when the object first becomes effectively active, OnEnable on every activation,
// Start once before the first Update, Update every frame while active and enabled, OnPress /
// OnRelease for presses that begin on the object's tap area, OnDisable, OnDestroy.
class Component {
 public:
  virtual ~Component() = default;
  Component() = default;
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  Object& Owner() const { return *owner_; }
  Scene& GetScene() const;
  Context& Ctx() const;

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool on);
  bool IsActiveAndEnabled() const;

  // Runs the sequence at once up to its first wait; the frame loop resumes it later. It stops for
  // good when this component's object is deactivated or destroyed.
  void StartSequence(Task task);
  void StopSequences();

  virtual void OnAdded() {}  // right after the component was put on its object
  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  virtual void Update() {}
  virtual void OnPress() {}
  virtual void OnRelease() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}

  // For the scene dump: the component's type name.
  virtual const char* TypeName() const { return "Component"; }

 private:
  friend class Object;
  friend class Scene;
  Object* owner_ = nullptr;
  bool enabled_ = true;
  bool awoken_ = false;
  bool started_ = false;
  bool enabledHookRan_ = false;  // OnEnable ran and OnDisable has not yet
};

// Gives a component its type name for the scene dump: `ENG_COMPONENT(StageMng)` in the class body.
#define ENG_COMPONENT(T) \
 public:                 \
  const char* TypeName() const override { return #T; }

}  // namespace eng
