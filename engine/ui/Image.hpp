#pragma once
#include "engine/core/Component.hpp"
#include "engine/core/Math.hpp"
#include "engine/gfx/Picture.hpp"

namespace eng {

class Image : public Component {
  ENG_COMPONENT(Image)
 public:
  PictureRef sprite;  // none: a plain rectangle in `color`
  Color color;
  bool raycastTarget = true;  // takes presses (and so hides buttons beneath it)
};

}  // namespace eng
