#pragma once
#include <array>
#include <string>
#include <vector>

#include "engine/core/Component.hpp"
#include "engine/gfx/Picture.hpp"

namespace eng {
class Object;
class Canvas;
}  // namespace eng

namespace game {

struct UiState;

// Fits the 640-pixel portrait design to the device: camera size, metrics, canvas scalers, and the
// bars pinned to the top and bottom edges once the house client has its common settings.
class UiMng : public eng::Component {
  ENG_COMPONENT(UiMng)
 public:
  eng::Object* TesmirObject = nullptr;
  std::array<eng::PictureRef, 10> CmnNums{};
  eng::Object* StartTop = nullptr;
  eng::Object* StartCopy = nullptr;
  // The how-to and game screens are built afresh on every creation, so their bars are known by
  // the names their builders give them; PlaceBars moves them in every new screen.
  std::string HowtoTop = "HowtoTop";
  std::string HowtoContent = "HowtoContent";
  std::string GameTop = "GameTop";
  std::array<std::string, 2> GameStgs{"GameStgBottom", "GameStgTop"};
  std::vector<eng::Canvas*> Cnvs;

  static constexpr int targetWidth = 640;
  // mng, cmnNums and the metrics DispS, screenH, scrnHeight, addTop, addBot, safeArea are the
  // session's (UiState).

  ~UiMng() override;

  void Awake() override;  // the launch steps
  void UIControl();

  // Moves the bars found below `root` (a screen just created from its template) to the edges, as
  // UIControl does; before the first UIControl the design positions stand.
  static void PlaceBars(eng::Object& root);

  // y of an object pinned to the top or bottom edge.
  static float TopY(const UiState& ui);
  static float BottomY(const UiState& ui);
  // The camera's orthographic size for a screen: 640 / width * height, halves to even, / 200.
  static float CameraSize(int width, int height);

 private:
  float pixelsToUnits = 100;
};

}  // namespace game
