#pragma once
#include <vector>

#include "engine/core/Math.hpp"

namespace eng {

class Scene;
class Object;

// Sends this frame's pointer events to the world: a press goes to the nearest (smallest z) enabled
// tap area under the pointer among active objects; its release goes to the same object wherever
// the pointer is then (Input::releasedOver tells whether it ended over it). Each pointer keeps
// its own press. User-interface buttons are dispatched
// separately and never stop world taps.
class TapDispatch {
 public:
  explicit TapDispatch(Scene& scene);
  ~TapDispatch();
  TapDispatch(const TapDispatch&) = delete;
  TapDispatch& operator=(const TapDispatch&) = delete;
  void Dispatch();
  // What a pointer holds pressed, or null.
  Object* Pressed(int pointer = 0) const;
  // The object whose tap area is nearest under a world point, or null.
  Object* HitTest(Vec2 world) const;

 private:
  Scene& scene_;
  int watch_ = 0;
  struct Held {
    int pointer;
    Object* object;
  };
  std::vector<Held> pressed_;
};

}  // namespace eng
