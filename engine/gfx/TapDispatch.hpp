#pragma once
#include "engine/core/Math.hpp"

namespace eng {

class Scene;
class Object;

// Sends this frame's pointer events to the world: a press goes to the nearest (smallest z) enabled
// tap area under the pointer among active objects; its release goes to the same object wherever
// the pointer is then. User-interface buttons are dispatched separately and never stop world taps.
class TapDispatch {
 public:
  explicit TapDispatch(Scene& scene);
  ~TapDispatch();
  void Dispatch();
  Object* Pressed() const { return pressed_; }
  // The object whose tap area is nearest under a world point, or null.
  Object* HitTest(Vec2 world) const;

 private:
  Scene& scene_;
  Object* pressed_ = nullptr;
};

}  // namespace eng
