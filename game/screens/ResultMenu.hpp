#pragma once
#include <string>
#include <string_view>

#include "engine/core/Component.hpp"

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

  // The share text of a mode and a time.
  static std::string ShareText(int stgNo, float score, char decimalMark, std::string_view groupSeparator);
  static std::string ModeLabel(int stgNo);

 private:
  eng::Task ShareCtr();
};

}  // namespace game
