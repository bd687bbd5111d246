#include "design/TurnFit.hpp"

#include <algorithm>

#include "engine/core/Object.hpp"
#include "engine/ui/Ui.hpp"

namespace design {

namespace {
// Design pixels below the background's middle that the middle of the screen shows.
constexpr float kBandDrop = 170;
}  // namespace

void TurnFit::Fit() {
  const auto* canvas = Owner().Find<eng::Canvas>();
  if (!canvas) return;
  const eng::Vec2 size = canvas->Size();
  if (Back) {
    const float cover = std::max(size.x / 640.0f, size.y / 1280.0f);
    Back->sizeDelta = {640 * cover, 1280 * cover};
    // The sky between the logo and the hills: the band a wide screen shows is moved down the
    // picture, as far as it still covers the screen.
    Back->anchoredPosition = {0, std::max(0.0f, std::min(kBandDrop * cover, 640 * cover - size.y / 2))};
  }
  if (Picture) {
    const float side = pictureShare * std::min(size.x, size.y);
    Picture->sizeDelta = {side, side};
  }
}

}  // namespace design
