#include "game/play/AnimeMng.hpp"

#include "engine/core/Object.hpp"
#include "engine/core/Tween.hpp"
#include "engine/gfx/SpriteRenderer.hpp"
#include "engine/ui/AlphaTween.hpp"

namespace game {

namespace {
constexpr float kCloudExitX = -4.8f;
constexpr float kCloudReentry = 7.68f;  // to the right of the creation position
}  // namespace

void AnimeMng::Awake() {
  eng::Object& self = Owner();
  posi = self.Position();
  if (self.name == "Cloud") {
    CloudCtr();
  } else if (self.name == "Bubble") {
    eng::tween::Alpha(self, 0.0f, 0.0f).OnComplete([this] { BubbleCtr(); });
  } else if (self.name == "Flower") {
    FlowerCtr();
  }
}

void AnimeMng::CloudCtr() {
  eng::tween::MoveX(Owner(), kCloudExitX, speed).SpeedBased().OnComplete([this] { CloudEnd(); });
}

void AnimeMng::CloudEnd() {
  Owner().SetPosition({posi.x + kCloudReentry, posi.y, posi.z});
  CloudCtr();
}

void AnimeMng::BubbleCtr() { StartSequence(BubbleCycle()); }

eng::Task AnimeMng::BubbleCycle() {
  co_await eng::Wait(speed);
  eng::Object& self = Owner();
  eng::tween::Scale(self, {1.0f, 1.0f}, 1.5f);
  eng::tween::Alpha(self, 1.0f, 1.5f);
  eng::tween::MoveY(self, posi.y + 1.0f, 5.0f).OnComplete([this] { BubbleEnd(); });
  eng::tween::Alpha(self, 0.0f, 1.0f).Delay(3.0f);
}

void AnimeMng::BubbleEnd() {
  eng::Object& self = Owner();
  self.localScale = {0.5f, 0.5f, 1.0f};
  self.SetPosition(posi);
  BubbleCtr();
}

void AnimeMng::FlowerCtr() { StartSequence(FlowerRock()); }

eng::Task AnimeMng::FlowerRock() {
  co_await eng::Wait(speed);
  eng::tween::RotateZ(Owner(), 270.0f, 2.0f).PingPong();
}

}  // namespace game
