#pragma once
#include <array>
#include <vector>

#include "engine/core/Component.hpp"

namespace eng {
class Object;
class SpriteRenderer;
}  // namespace eng

namespace game {

// The title screen: a best-time row per mode and the sound switch's mark and music.
class StartMng : public eng::Component {
  ENG_COMPONENT(StartMng)
 public:
  // mng is the session's (StartState).

  eng::SpriteRenderer* SoundBtn = nullptr;  // the sound-off mark over the sound button
  eng::Object* RankBtn = nullptr;
  eng::Object* HowtoBtn = nullptr;
  eng::Object* TesmirBtn = nullptr;
  // Entry n: the best-time row of mode n, units digit first.
  std::vector<std::array<eng::SpriteRenderer*, 4>> BestDigs;

  ~StartMng() override;
  void Awake() override;
  void Start() override;

  void BestCtr();
  void SoundCtr();

 private:
  eng::Task StartSequenceSteps();
};

}  // namespace game
