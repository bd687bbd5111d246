#pragma once
#include "engine/core/Component.hpp"

namespace eng {
class Object;
class Scene;
}  // namespace eng

namespace game {
class UiMng;
}

namespace design {

// The house client on its object (which lives for the whole run): the Tesmir and ConsentMng
// components, the overlay layer with its tap blocker, the five notice panels and the privacy
// page panel. Addresses, the app's key and the time-out come from the settings. The overlay's
// canvas joins the layout manager's canvases.
void BuildHouseOverlay(eng::Scene& scene, eng::Object& tesmir, game::UiMng& ui);

}  // namespace design
