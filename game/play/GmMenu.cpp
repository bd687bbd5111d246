#include "game/play/GmMenu.hpp"

#include "engine/core/Object.hpp"

namespace game {

// No time is recorded and the music is left as it is: the title screen beneath shows again.
void GmMenu::OnRelease() {
  if (Owner().name == "BackBtn" && gameScene) gameScene->Destroy();
}

}  // namespace game
