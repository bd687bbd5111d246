#pragma once
#include "engine/core/Component.hpp"

namespace eng {
class Object;
}

namespace game {

// The how-to screen's back button.
class HowtoMenu : public eng::Component {
  ENG_COMPONENT(HowtoMenu)
 public:
  eng::Object* TargetObj = nullptr;  // the how-to screen instance

  void OnRelease() override;
};

}  // namespace game
