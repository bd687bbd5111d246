#pragma once
#include "engine/core/Component.hpp"

namespace eng {
class Object;
}

namespace game {

// The game screen's back button: abandons the game.
class GmMenu : public eng::Component {
  ENG_COMPONENT(GmMenu)
 public:
  eng::Object* gameScene = nullptr;  // the game screen's root

  void OnRelease() override;
};

}  // namespace game
