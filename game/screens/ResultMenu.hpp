#pragma once
#include <string>
#include <string_view>

#include "engine/core/Component.hpp"
#include "game/play/Modes.hpp"

namespace eng {
class Object;
}

namespace game {

// Tap handler of the result screen's buttons: back to the title, and sharing.
class ResultMenu : public eng::Component {
  ENG_COMPONENT(ResultMenu)
 public:
  // Top button: this result screen. Share button: the stamp shown on the screenshot.
  eng::Object* InstGmObj = nullptr;

  void OnRelease() override;

  // The share text of a mode and a time; an unknown mode has an empty label.
  static std::string ShareText(int stgNo, float score, char decimalMark, std::string_view groupSeparator,
                               ModeTable modes = kModes);
  static std::string ModeLabel(int stgNo, ModeTable modes = kModes);

 private:
  eng::Task ShareCtr();
};

}  // namespace game
