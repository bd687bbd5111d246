#pragma once
#include <array>

#include "engine/core/Component.hpp"

namespace eng {
class Object;
class SpriteRenderer;
}  // namespace eng

namespace game {

// The result screen: this game's time against the mode's best, a new record stored and marked,
// the title's rows redrawn, the result sound.
class ResultMng : public eng::Component {
  ENG_COMPONENT(ResultMng)
 public:
  eng::SpriteRenderer* NewRec = nullptr;
  eng::Object* BestDigObj = nullptr;
  std::array<eng::SpriteRenderer*, 4> BestDigs{};  // units digit first
  std::array<eng::SpriteRenderer*, 4> ScrDigs{};
  eng::Object* RankBtn = nullptr;
  eng::Object* TopBtn = nullptr;
  eng::Object* TesmirBtn = nullptr;

  void Awake() override;  // the creation steps
  void OnDestroy() override;

  float BestTime() const { return Best; }
  float ScoreTime() const { return Scr; }

 private:
  float Best = 0;
  float Scr = 0;
};

}  // namespace game
