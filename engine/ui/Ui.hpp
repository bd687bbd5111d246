#pragma once
#include <functional>
#include <string>

#include "engine/core/Component.hpp"
#include "engine/core/Math.hpp"
#include "engine/gfx/Picture.hpp"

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

class Image : public Component {
  ENG_COMPONENT(Image)
 public:
  PictureRef sprite;  // none: a plain rectangle in `color`
  Color color;
  bool raycastTarget = true;  // takes presses (and so hides buttons beneath it)
};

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

// Runs its action when a press that began on it is released over it.
class Button : public Component {
  ENG_COMPONENT(Button)
 public:
  std::function<void()> onClick;
  bool interactable = true;
};

}  // namespace eng
