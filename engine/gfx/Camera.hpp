#pragma once
#include "engine/core/Component.hpp"
#include "engine/core/Math.hpp"

namespace eng {

// Orthographic camera looking along +z; its object's x, y is the centre of the view. The size is
// half the visible height in world units; the width follows the screen's aspect.
class Camera : public Component {
  ENG_COMPONENT(Camera)
 public:
  float orthographicSize = 5;
  Color background{0, 0, 0, 1};

  void Awake() override;  // becomes the context's main camera if there is none
  void OnDestroy() override;

  // Screen pixels (origin top left) to world x, y and back.
  Vec2 ScreenToWorld(Vec2 screen) const;
  Vec2 WorldToScreen(Vec2 world) const;
  float PixelsPerUnit() const;  // screen pixels per world unit
};

}  // namespace eng
