#pragma once
#include "engine/core/Component.hpp"
#include "engine/core/Math.hpp"

namespace eng {

// A user-interface layer drawn over the world, scaled from a reference resolution. Canvases draw
// in sortOrder; within one canvas, children draw after their parents and later siblings on top.
class Canvas : public Component {
  ENG_COMPONENT(Canvas)
 public:
  int sortOrder = 0;
  Vec2 referenceResolution{640, 960};
  float matchWidthOrHeight = 0;  // 0: scale by width, 1: by height (logarithmic blend between)

  float ScaleFactor() const;  // screen pixels per canvas unit
  Vec2 Size() const;          // the canvas in canvas units (screen size / scale factor)
};

}  // namespace eng
