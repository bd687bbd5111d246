#pragma once
#include <cstdint>
#include <vector>

#include "engine/core/Math.hpp"

namespace eng {

// The pointer stream of one frame (mouse and touch merged by the backend), in screen pixels with
// the origin at the top left.
struct PointerEvent {
  enum class Kind { Press, Move, Release };
  Kind kind;
  Vec2 screen;
};

struct Input {
  Vec2 pointer;          // current pointer position
  bool pointerDown = false;
  std::vector<PointerEvent> events;  // this frame's events, in order
  bool escapeDown = false;           // the platform's escape key went down this frame
  bool quitRequested = false;        // window closed

  void BeginFrame() {
    events.clear();
    escapeDown = false;
  }
  void Push(PointerEvent e) {
    pointer = e.screen;
    if (e.kind == PointerEvent::Kind::Press) pointerDown = true;
    if (e.kind == PointerEvent::Kind::Release) pointerDown = false;
    events.push_back(e);
  }
};

struct Time {
  double time = 0;         // game time at the start of this frame, seconds
  float deltaTime = 0;     // duration of the last frame
  std::uint64_t frame = 0;  // frames begun so far
};

}  // namespace eng
