#include "game/screens/HowtoMenu.hpp"

#include "engine/core/Object.hpp"

namespace game {

void HowtoMenu::OnRelease() {
  if (Owner().name == "BackBtn" && TargetObj) TargetObj->Destroy();
}

}  // namespace game
