#pragma once
#include <array>

#include "engine/gfx/Picture.hpp"

namespace eng {
class SpriteRenderer;
}

namespace game {

// Seconds as a 4-digit row of the shared digit pictures: truncated toward zero; what no row can
// show (below zero, not a number) shows 0.
int WholeSeconds(float seconds);
void DrawSeconds(float seconds, const std::array<eng::SpriteRenderer*, 4>& row,
                 const std::array<eng::PictureRef, 10>& digits);

}  // namespace game
