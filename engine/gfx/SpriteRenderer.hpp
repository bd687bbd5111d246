#pragma once
#include "engine/core/Component.hpp"
#include "engine/core/Math.hpp"
#include "engine/gfx/Picture.hpp"

namespace eng {

// Draws a picture at its object's world placement. Off (SetEnabled(false)) or without a picture
// it draws nothing. Drawing order: sortingOrder, then z (farther first).
class SpriteRenderer : public Component {
  ENG_COMPONENT(SpriteRenderer)
 public:
  PictureRef sprite;
  Color color;
  int sortingOrder = 0;

  // World-space axis-aligned bounding box of the rotated, scaled picture (zero without a picture).
  Bounds WorldBounds() const;
};

}  // namespace eng
