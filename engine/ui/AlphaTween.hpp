#pragma once
#include "engine/core/Tween.hpp"

namespace eng::tween {

// Opacity of the SpriteRenderer, or else of the user-interface Image / Text, on the target object.
Tween& Alpha(Object& target, float to, float duration);

}  // namespace eng::tween
