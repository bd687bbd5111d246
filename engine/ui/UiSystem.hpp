#pragma once
#include <functional>
#include <string>
#include <vector>

#include "engine/core/Math.hpp"

namespace eng {

class Scene;
class Object;
class Canvas;
class Button;
class Text;

// A 2D affine map in canvas units: x' = a x + c y + tx, y' = b x + d y + ty.
struct UiAffine {
  float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

  Vec2 Apply(Vec2 p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
  UiAffine Then(const UiAffine& outer) const;  // this map first, then `outer`
  UiAffine Inverse() const;
  // Rotation (degrees, counter-clockwise) and scale of the map, for drawing a rectangle through it.
  float RotationDegrees() const;
  Vec2 Scale() const;
  bool IsIdentity() const { return a == 1 && b == 0 && c == 0 && d == 1 && tx == 0 && ty == 0; }
};

// The height wrapped text takes, in canvas units, for the layout pass. The backend measures with the
// real font; without one the height is one line per explicit line break.
class TextMeasure {
 public:
  virtual ~TextMeasure() = default;
  // `width` and the result are canvas units; `scale` is screen pixels per canvas unit.
  virtual float TextHeight(const Text& text, float width, float scale) = 0;
};

// One element of a canvas as drawn: its rectangle (canvas units, origin bottom left, before the
// transform) and the map from that rectangle to the canvas that the objects' scale and rotation make.
struct UiElement {
  Object* object = nullptr;
  float left = 0, bottom = 0, width = 0, height = 0;
  UiAffine toCanvas;
  int depth = 0;  // 0 for the canvas' own object

  bool Contains(Vec2 canvasPoint) const;
  Vec2 Center() const { return toCanvas.Apply({left + width / 2, bottom + height / 2}); }
};

// Enabled canvases on effectively active objects that are not below another canvas, by sortOrder
// (ties keep scene order).
std::vector<Canvas*> CanvasesInOrder(const Scene& scene);

// The layout pass over every canvas: each RectTransform's rectangle from its parent's, anchors,
// pivot, anchored position and size delta; texts with fitHeight take the height of their text.
void LayoutUi(const Scene& scene, TextMeasure* measure);
void LayoutCanvas(Canvas& canvas, TextMeasure* measure);

// The active elements of a canvas in drawing order (parents before children, siblings in order).
// Call after the layout pass.
void VisitUi(Canvas& canvas, const std::function<void(const UiElement&)>& visit);
std::vector<UiElement> UiElements(Canvas& canvas);

// Screen pixels (origin top left) to canvas units (origin bottom left) and back.
Vec2 ScreenToCanvas(const Canvas& canvas, Vec2 screen);
Vec2 CanvasToScreen(const Canvas& canvas, Vec2 point);

// Presses on user-interface elements: the topmost raycast target under the pointer (top canvas
// first, within a canvas the last drawn first) takes the press; when it or an ancestor carries an
// interactable Button, that button is pressed, and it clicks when the press is released over it
// (a release the platform made, on focus loss, clicks nothing). Each pointer keeps its own press.
// World taps are not affected.
class UiDispatch {
 public:
  explicit UiDispatch(Scene& scene);
  ~UiDispatch();
  UiDispatch(const UiDispatch&) = delete;
  UiDispatch& operator=(const UiDispatch&) = delete;
  void Dispatch();
  // The topmost raycast target under a screen point, or null.
  Object* HitTest(Vec2 screen) const;
  // The button a press at this object would press, or null.
  static Button* ButtonFor(Object* target);
  // The button a pointer holds pressed, or null.
  Button* Pressed(int pointer = 0) const;

 private:
  struct Held {
    int pointer;
    Button* button;
    Object* object;
  };
  Scene& scene_;
  int watch_ = 0;
  std::vector<Held> pressed_;
};

// The centre of an element's rectangle on the screen, in pixels, as last laid out; (-1, -1) when
// the object is not under an enabled canvas.
Vec2 UiScreenCenter(const Scene& scene, const Object& element);

}  // namespace eng
