// The screen a phone or tablet held landscape shows before the game begins: the loading screen's
// background with a picture of the phone being turned upright. No words: the child cannot read
// yet. The App swaps it for the main scene once the screen is upright.
#include "design/MainScene.hpp"
#include "design/Parts.hpp"
#include "design/TurnFit.hpp"
#include "engine/core/Scene.hpp"
#include "engine/gfx/Camera.hpp"
#include "engine/ui/Ui.hpp"

namespace design {

void BuildTurnScreen(eng::Scene& scene) {
  using namespace parts;
  eng::Object& camera = scene.CreateObject("Main Camera");
  camera.localPosition = {0, 0, -10};
  camera.Add<eng::Camera>().background = {1, 0.98f, 0.92f, 1};

  auto layer = scene.NewObject("TurnScreen");
  layer->Add<eng::Canvas>();
  Stretch(*layer);
  eng::Object& back = layer->AddChild("TurnBack");
  auto& backRect = Centered(back, {0, 0}, {640, 1280});
  UiPicture(back, "Bg/Loading", false);
  eng::Object& picture = layer->AddChild("TurnPicture");
  auto& pictureRect = Centered(picture, {0, 0}, {360, 360});
  UiPicture(picture, "Ui/TurnPhone", false);
  auto& fit = layer->Add<TurnFit>();
  fit.Back = &backRect;
  fit.Picture = &pictureRect;
  scene.Adopt(std::move(layer));
}

}  // namespace design
