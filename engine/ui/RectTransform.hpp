#pragma once
#include "engine/core/Component.hpp"
#include "engine/core/Math.hpp"

namespace eng {

// Placement of a user-interface element relative to its parent rectangle (the canvas at the top),
// in canvas units: anchors and pivot in 0..1 of the parent / own rectangle.
class RectTransform : public Component {
  ENG_COMPONENT(RectTransform)
 public:
  Vec2 anchorMin{0.5f, 0.5f};
  Vec2 anchorMax{0.5f, 0.5f};
  Vec2 pivot{0.5f, 0.5f};
  Vec2 anchoredPosition;
  Vec2 sizeDelta{100, 100};

  // Filled by the layout pass: the rectangle in canvas units, origin at the canvas' bottom left.
  float left = 0, bottom = 0, width = 0, height = 0;
  Vec2 Size() const { return {width, height}; }
  bool Contains(Vec2 canvasPoint) const {
    return canvasPoint.x >= left && canvasPoint.x <= left + width && canvasPoint.y >= bottom &&
           canvasPoint.y <= bottom + height;
  }
};

}  // namespace eng
