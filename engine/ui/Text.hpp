#pragma once
#include <string>

#include "engine/core/Component.hpp"
#include "engine/core/Math.hpp"

namespace eng {

class Text : public Component {
  ENG_COMPONENT(Text)
 public:
  enum class Align { Left, Center, Right };
  enum class VAlign { Top, Middle, Bottom };
  std::string text;
  int fontSize = 28;  // canvas units
  Color color{0.2f, 0.2f, 0.25f, 1};
  Align align = Align::Center;
  VAlign valign = VAlign::Middle;
  bool fitHeight = false;  // the layout pass sets the rectangle's height to the wrapped text
  float lineSpacing = 1.2f;
  bool raycastTarget = false;
};

}  // namespace eng
