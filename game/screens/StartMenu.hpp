#pragma once
#include "engine/core/Component.hpp"
#include "engine/core/Object.hpp"

namespace game {

class StartMng;

// Tap handler of every title screen button; the button's name says what it does.
class StartMenu : public eng::Component {
  ENG_COMPONENT(StartMenu)
 public:
  int No = 0;                      // mode buttons: the mode they start
  StartMng* startMng = nullptr;    // sound button
  eng::Template InstGameObj;       // mode buttons: the game screen; how-to button: the how-to screen

  void OnRelease() override;

 private:
  void CreateScreen();
};

}  // namespace game
