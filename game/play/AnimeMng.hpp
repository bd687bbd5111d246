#pragma once
#include "engine/core/Component.hpp"
#include "engine/core/Math.hpp"

namespace game {

// Endless decorative motion chosen by the object's name: "Cloud" drifts left and re-enters on
// the right, "Bubble" rises while swelling and fading, "Flower" rocks.
class AnimeMng : public eng::Component {
  ENG_COMPONENT(AnimeMng)
 public:
  // Cloud: travel speed in units per second. Bubble: wait before each cycle. Flower: wait before
  // it starts rocking. Seconds.
  float speed = 0;

  void Awake() override;

  void CloudCtr();
  void CloudEnd();
  void BubbleCtr();
  void BubbleEnd();
  void FlowerCtr();

  eng::Vec3 Posi() const { return posi; }

 private:
  eng::Task BubbleCycle();
  eng::Task FlowerRock();

  eng::Vec3 posi{};  // world position at creation
};

}  // namespace game
