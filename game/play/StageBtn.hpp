#pragma once
#include "engine/core/Component.hpp"

namespace game {

class StageMng;

// An answer button: speaks its own kana when tapped and hands it to its layout to be judged.
class StageBtn : public eng::Component {
  ENG_COMPONENT(StageBtn)
 public:
  StageMng* stageMng = nullptr;
  int No = 0;  // the kana on the button, written by StageMng::Init

  void OnEnable() override;
  void OnRelease() override;

 private:
  eng::Task Answer();
};

}  // namespace game
