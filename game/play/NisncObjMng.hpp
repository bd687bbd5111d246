#pragma once
#include "engine/core/Component.hpp"
#include "engine/core/Math.hpp"

namespace game {

// A cover over the question area: follows the finger while pressed and vanishes on release.
class NisncObjMng : public eng::Component {
  ENG_COMPONENT(NisncObjMng)
 public:
  void Start() override;
  void OnPress() override;
  void OnRelease() override;
  void Update() override;

  eng::Vec3 Posi() const { return posi; }
  bool Following() const { return clickFlag; }

 private:
  eng::Task Begin();

  eng::Vec3 posi{};  // only its z is used: the depth at which the cover is dragged
  bool clickFlag = false;
  int pointer_ = 0;  // the pointer whose press it follows
};

}  // namespace game
