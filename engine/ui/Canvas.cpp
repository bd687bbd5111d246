#include "engine/ui/Canvas.hpp"

#include <algorithm>
#include <cmath>

#include "engine/core/Context.hpp"

namespace eng {

float Canvas::ScaleFactor() const {
  const Context& ctx = Ctx();
  const float sw = ctx.screenWidth / std::max(1.0f, referenceResolution.x);
  const float sh = ctx.screenHeight / std::max(1.0f, referenceResolution.y);
  const float m = std::clamp(matchWidthOrHeight, 0.0f, 1.0f);
  return std::pow(2.0f, std::log2(sw) * (1 - m) + std::log2(sh) * m);
}

Vec2 Canvas::Size() const {
  const float s = ScaleFactor();
  return {Ctx().screenWidth / s, Ctx().screenHeight / s};
}

}  // namespace eng
