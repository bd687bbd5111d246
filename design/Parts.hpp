#pragma once
#include <array>
#include <functional>
#include <string>

#include "engine/audio/Clip.hpp"
#include "engine/core/Math.hpp"
#include "engine/core/Object.hpp"
#include "engine/gfx/Picture.hpp"

namespace eng {
class BoxCollider2D;
class Image;
class RectTransform;
class Scene;
class SpriteRenderer;
class Text;
}  // namespace eng

// The little builders every screen is made of: pictures and tap areas in the world, and the
// rectangles, pictures, texts and buttons on a canvas.
namespace design::parts {

// Drawing order of the screens: each screen created on top draws above the ones beneath.
inline constexpr int kTitleOrder = 0;
inline constexpr int kHowtoOrder = 200;
inline constexpr int kResultOrder = 300;

// Smallest tap area of anything a child taps, in world units (90 design pixels).
inline constexpr float kMinTap = 0.9f;

// A picture or sound of the resources; none when the app has no resources.
eng::PictureRef Pic(eng::Scene& scene, const std::string& path);
eng::ClipRef Clip(eng::Scene& scene, const std::string& path);

// ---- In the world

// A child object showing a picture at a local position.
eng::Object& Sprite(eng::Object& parent, const std::string& name, const std::string& path, eng::Vec3 local,
                    int sortingOrder, float scale = 1);
// The same with a picture already loaded (or none yet, for one the controller sets).
eng::Object& Sprite(eng::Object& parent, const std::string& name, eng::PictureRef picture, eng::Vec3 local,
                    int sortingOrder, float scale = 1);

// A tap area the size of the object's picture, never smaller than kMinTap across.
eng::BoxCollider2D& TapArea(eng::Object& o);

// A tap area over the whole screen (any phone or tablet), to keep taps off the screens beneath.
eng::Object& Blocker(eng::Object& parent, float localZ);

// A row of 4 digit renderers, units first: the units digit at unitsX, each further digit `pitch`
// to the left. The renderers start without a picture.
std::array<eng::SpriteRenderer*, 4> DigitRow(eng::Object& parent, const std::string& name, float unitsX, float y,
                                             float pitch, int sortingOrder, float scale = 1);

// A full-screen background, scaled to cover the tallest phone.
eng::Object& Background(eng::Object& parent, const std::string& path, int sortingOrder, float localZ);

// ---- On a canvas (canvas units)

// The object's rectangle, field by field.
eng::RectTransform& Rect(eng::Object& o, eng::Vec2 anchorMin, eng::Vec2 anchorMax, eng::Vec2 pivot, eng::Vec2 pos,
                         eng::Vec2 size);
// A rectangle of `size` whose middle stands `pos` from the middle of the parent's.
eng::RectTransform& Centered(eng::Object& o, eng::Vec2 pos, eng::Vec2 size);
// A rectangle that covers the parent's.
eng::RectTransform& Stretch(eng::Object& o);

// A picture stretched over the object's rectangle. One that takes taps hides what lies beneath.
eng::Image& UiPicture(eng::Object& o, const std::string& path, bool takesTaps);

// A text in a box of its own, on a new child.
struct TextDef {
  std::string name = "Text";
  std::string text;
  int fontSize = 28;
  eng::Color color;
  eng::Vec2 position{0, 0};  // from the middle of the parent
  eng::Vec2 size{100, 40};
};
eng::Text& MakeText(eng::Object& parent, const TextDef& def);

// A button whose tap area is larger than its picture: an invisible rectangle that takes the tap,
// with the picture in its middle and, when there is one, a caption on the picture.
struct ButtonDef {
  std::string name = "Button";
  std::string picture;
  eng::Vec2 anchor{0.5f, 0.5f};  // the point of the parent the button stands from
  eng::Vec2 position{0, 0};
  eng::Vec2 tapSize{100, 100};
  eng::Vec2 pictureSize{80, 80};
  std::function<void()> onClick;
  std::string caption;  // none when empty
  int captionSize = 28;
  eng::Color captionColor;
  float captionInset = 30;  // the caption keeps this far in from the picture's sides (rounded ends)
};
struct ButtonParts {
  eng::Object* object = nullptr;  // the tap area, carrying the Button
  eng::Text* caption = nullptr;   // null without a caption
};
ButtonParts MakeButton(eng::Object& parent, const ButtonDef& def);

}  // namespace design::parts
