#pragma once
#include <array>
#include <memory>
#include <string>

#include "engine/core/Math.hpp"
#include "engine/core/Object.hpp"
#include "engine/gfx/Picture.hpp"

namespace eng {
class BoxCollider2D;
class Scene;
class SpriteRenderer;
}  // namespace eng

// Small builders shared by the screens of the title, how-to and result designs.
namespace design::parts {

// Drawing order of the screens: each screen created on top draws above the ones beneath.
inline constexpr int kTitleOrder = 0;
inline constexpr int kHowtoOrder = 200;
inline constexpr int kResultOrder = 300;

// Smallest tap area of anything a child taps, in world units (90 design pixels).
inline constexpr float kMinTap = 0.9f;

eng::PictureRef Pic(eng::Scene& scene, const std::string& path);

// A child object showing a picture at a local position.
eng::Object& Sprite(eng::Object& parent, const std::string& name, const std::string& path, eng::Vec3 local,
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

}  // namespace design::parts
