#pragma once
#include <array>

#include "engine/core/Component.hpp"

namespace eng {
class Object;
class SpriteRenderer;
}  // namespace eng

namespace game {

// The title screen: the four best-time rows and the sound switch's mark and music.
class StartMng : public eng::Component {
  ENG_COMPONENT(StartMng)
 public:
  static inline StartMng* mng = nullptr;

  eng::SpriteRenderer* SoundBtn = nullptr;  // the sound-off mark over the sound button
  eng::Object* RankBtn = nullptr;
  eng::Object* HowtoBtn = nullptr;
  eng::Object* TesmirBtn = nullptr;
  // Units digit first.
  std::array<eng::SpriteRenderer*, 4> BestDigs0{};
  std::array<eng::SpriteRenderer*, 4> BestDigs1{};
  std::array<eng::SpriteRenderer*, 4> BestDigs2{};
  std::array<eng::SpriteRenderer*, 4> BestDigs3{};

  ~StartMng() override;
  void Awake() override;
  void Start() override;

  void BestCtr();
  void SoundCtr();

 private:
  eng::Task StartSequenceSteps();
};

}  // namespace game
