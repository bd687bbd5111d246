#pragma once
#include <cstdint>
#include <vector>

#include "engine/core/Math.hpp"

namespace eng {

// The pointer stream of one frame (mouse and touches merged by the platform), in screen pixels with
// the origin at the top left. Each pointer has its own press: a finger and the mouse may be down
// at once.
struct PointerEvent {
  enum class Kind { Press, Move, Release };
  Kind kind;
  Vec2 screen;
  int pointer = 0;         // 0: the mouse (and scripted input); touches 1, 2, ...
  bool cancelled = false;  // a release the platform made (focus lost, window hidden or closed)
};

struct Input {
  Vec2 pointer;          // position of the pointer that moved last
  bool pointerDown = false;
  std::vector<PointerEvent> events;  // this frame's events, in order
  bool escapeDown = false;           // the platform's escape key went down this frame
  bool quitRequested = false;        // window closed
  // The event whose press or release is being handed to a component, during that call.
  const PointerEvent* current = nullptr;
  // During a release handed to a world object: the pointer let go over that object (its tap area
  // is still the nearest under the pointer) and the platform did not cancel the press. A control
  // that must not act when the finger slid off before letting go reads it.
  bool releasedOver = false;

  void BeginFrame() {
    events.clear();
    escapeDown = false;
  }
  void Push(PointerEvent e) {
    pointer = e.screen;
    if (e.kind == PointerEvent::Kind::Press) pointerDown = true;
    if (e.kind == PointerEvent::Kind::Release) pointerDown = false;
    Place(e.pointer, e.screen);
    events.push_back(e);
  }
  // Where a pointer was last seen; the last pointer's place for one never seen.
  Vec2 PointerPosition(int id) const {
    for (const auto& p : places_) {
      if (p.id == id) return p.at;
    }
    return pointer;
  }

 private:
  struct Place_ {
    int id;
    Vec2 at;
  };
  void Place(int id, Vec2 at) {
    for (auto& p : places_) {
      if (p.id == id) {
        p.at = at;
        return;
      }
    }
    places_.push_back({id, at});
  }
  std::vector<Place_> places_;
};

struct Time {
  double time = 0;         // game time at the start of this frame, seconds
  float deltaTime = 0;     // duration of the last frame
  std::uint64_t frame = 0;  // frames begun so far
};

}  // namespace eng
