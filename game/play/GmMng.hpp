#pragma once
#include <array>
#include <vector>

#include "engine/core/Component.hpp"
#include "engine/core/Object.hpp"
#include "engine/gfx/Picture.hpp"

namespace eng {
class SpriteRenderer;
}

namespace game {

// Runs one game on the game screen: the question count of the mode, the stage layout of every
// question drawn in advance, the kana pool, the remaining-question counter, the clock and the
// hand-over to the result screen.
class GmMng : public eng::Component {
  ENG_COMPONENT(GmMng)
 public:
  eng::Template ResultScene;
  eng::SpriteRenderer* QueObj = nullptr;
  std::vector<eng::PictureRef> QueObjs;  // 0: five-question modes, 1: ten-question modes
  eng::SpriteRenderer* TopText = nullptr;
  std::array<eng::PictureRef, 5> Texts{};  // title of each stage layout, in the order of Stages
  std::array<eng::Object*, 5> Stages{};
  eng::SpriteRenderer* QueDig = nullptr;
  std::vector<eng::PictureRef> QueNums;  // entry n pictures n, 0..10

  // The pool QueBox, StgNo, QueCnt, Score and startFlag are the session's (GmState).

  void Awake() override;  // the set-up, when the game screen is created
  void Update() override;

  // Advances to the next question or ends the game. `nowStage`: the layout just answered
  // correctly, or none before the first question.
  void ChangeNext(eng::Object* nowStage);

  const std::vector<int>& StageDraws() const { return stgBox; }

 private:
  eng::Task ClearCtr();

  std::vector<int> stgBox;  // question k of N uses entry N - k
};

}  // namespace game
