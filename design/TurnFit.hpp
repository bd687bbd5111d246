#pragma once
#include "engine/core/Component.hpp"

namespace eng {
class RectTransform;
}

namespace design {

// Keeps the turn-the-phone screen fitted to the screen as it is held (a phone's browser bars come
// and go): the background covers the whole screen with its proportions kept (a wide screen shows
// its sky below the logo), and the picture stands in the middle at a share of the shorter side.
class TurnFit : public eng::Component {
  ENG_COMPONENT(TurnFit)
 public:
  eng::RectTransform* Back = nullptr;     // the background's rectangle, 640 x 1280 design pixels
  eng::RectTransform* Picture = nullptr;  // the picture's, square
  float pictureShare = 0.7f;              // of the shorter side

  void Awake() override { Fit(); }
  void Update() override { Fit(); }

 private:
  void Fit();
};

}  // namespace design
