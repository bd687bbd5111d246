#pragma once
#include <memory>

namespace eng {
class Object;
class Scene;
}  // namespace eng

namespace game {
class UiMng;
}

// The screens built once, with the main scene. (The screens created afresh on every use are
// templates: Templates.hpp.)
namespace design {

// The title screen "StartScene", inactive until the loading screen's start. Its top and bottom
// parts go to the layout manager.
std::unique_ptr<eng::Object> BuildTitleScreen(eng::Scene& scene, game::UiMng& ui);

// The loading screen on a canvas of its own over everything; its start shows `title`. The canvas
// joins the layout manager's canvases.
std::unique_ptr<eng::Object> BuildLoadingScreen(eng::Scene& scene, eng::Object& title, game::UiMng& ui);

// The house client on its object (which lives for the whole run): the Tesmir and ConsentMng
// components, the overlay layer with its tap blocker, the five notice panels and the privacy
// page panel. Addresses, the app's key and the time-out come from the settings. The overlay's
// canvas joins the layout manager's canvases.
void BuildHouseOverlay(eng::Scene& scene, eng::Object& tesmir, game::UiMng& ui);

}  // namespace design
