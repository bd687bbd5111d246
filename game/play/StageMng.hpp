#pragma once
#include <array>
#include <vector>

#include "engine/core/Component.hpp"
#include "engine/core/Object.hpp"
#include "engine/gfx/Picture.hpp"

namespace game {

class GmMng;

// One of the five playfields: lays itself out for a question (question picture, four kana buttons
// in a fresh order, scattered covers, rocking "?" marks), judges a tapped kana and blinks a mark.
class StageMng : public eng::Component {
  ENG_COMPONENT(StageMng)
 public:
  int Space = 0;  // hundredths of a unit added on every side of the question picture for covers
  GmMng* gmMng = nullptr;
  eng::Object* QueObj = nullptr;
  std::array<eng::Object*, 4> Btns{};  // after Init, entry 0 carries the correct kana
  std::array<eng::Object*, 2> Hatenas{};
  std::array<eng::Object*, 2> Crcts{};  // 0: correct mark, 1: wrong mark
  eng::Template Nuisance;               // the cover; its z is the depth of the first cover
  std::vector<eng::Object*> nisncs = std::vector<eng::Object*>(20, nullptr);  // one slot per cover
  std::vector<eng::PictureRef> NisncSprite;

  // clickFlag, one for all layouts, is the session's (StageState).

  void Init();
  void AnswerCtr(int no);

  void OnEnable() override;
  void OnDisable() override;

  int Number() const { return No; }

 private:
  eng::Task SetNext(int no);

  int No = 0;
};

}  // namespace game
