#include "game/screens/ScreenDigits.hpp"

#include <cmath>

#include "game/play/Functions.hpp"

namespace game {

int WholeSeconds(float seconds) {
  if (!(seconds > 0)) return 0;
  if (seconds >= 2147483520.0f) return 2147483520;  // the largest float below 2^31
  return static_cast<int>(std::trunc(seconds));
}

void DrawSeconds(float seconds, const std::array<eng::SpriteRenderer*, 4>& row,
                 const std::array<eng::PictureRef, 10>& digits) {
  Functions::DispNumber(WholeSeconds(seconds), 4, row, digits);
}

}  // namespace game
