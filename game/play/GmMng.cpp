#include "game/play/GmMng.hpp"

#include <string>
#include <utility>

#include "engine/audio/Audio.hpp"
#include "engine/core/Context.hpp"
#include "engine/core/Scene.hpp"
#include "engine/gfx/ReadsAhead.hpp"
#include "engine/gfx/SpriteRenderer.hpp"
#include "game/common/Session.hpp"
#include "game/play/DataMng.hpp"
#include "game/play/StageMng.hpp"

namespace game {

namespace {
eng::PictureRef Entry(const std::vector<eng::PictureRef>& pictures, int i) {
  return i >= 0 && static_cast<std::size_t>(i) < pictures.size() ? pictures[i] : nullptr;
}
}  // namespace

void GmMng::Awake() {
  GmState& gm = Session::Of(Ctx()).gm;
  int& QueCnt = gm.QueCnt;
  gm.Score = 0;
  gm.startFlag = false;

  const Mode* mode = FindMode(Session::Of(Ctx()).modes, gm.StgNo);
  QueCnt = mode ? mode->questions : 5;
  if (QueObj) QueObj->sprite = Entry(QueObjs, QueCnt > 5 ? 1 : 0);

  eng::Random& random = Ctx().random;
  stgBox.assign(QueCnt, 0);
  for (int i = 0; i < QueCnt; ++i) {
    stgBox[i] = random.Range(0, 5);
    if (i > 0 && stgBox[i] == stgBox[i - 1]) stgBox[i] = stgBox[i] != 0 ? stgBox[i] - 1 : 1;
  }

  eng::AudioSource* music = Session::Of(Ctx()).data.mainBgm;
  if (DataMng::SoundOn(Ctx()) && music) music->SetVolume(0.6f);

  gm.startFlag = true;
  ChangeNext(nullptr);
}

void GmMng::Update() {
  GmState& gm = Session::Of(Ctx()).gm;
  if (gm.startFlag) gm.Score += Ctx().time.deltaTime;
}

void GmMng::ChangeNext(eng::Object* nowStage) {
  GmState& gm = Session::Of(Ctx()).gm;
  auto& QueBox = gm.QueBox;
  int& QueCnt = gm.QueCnt;
  if (QueDig) QueDig->sprite = Entry(QueNums, QueCnt);

  eng::Random& random = Ctx().random;
  const int n = static_cast<int>(QueBox.size());
  for (int i = 0; i < n - 1; ++i) std::swap(QueBox[i], QueBox[random.Range(i + 1, n)]);

  if (QueCnt == 0) {
    StartSequence(ClearCtr());
    return;
  }
  QueCnt -= 1;

  if (nowStage) nowStage->SetActive(false);

  const int s = stgBox[QueCnt];
  StageMng* stage = Stages[s] ? Stages[s]->Find<StageMng>() : nullptr;
  if (stage) {
    stage->Init();
  } else {
    Ctx().log.Error("Game screen has no stage layout " + std::to_string(s));
  }
  if (TopText) TopText->sprite = Texts[s];
}

eng::Task GmMng::ClearCtr() {
  Session& session = Session::Of(Ctx());
  session.gm.startFlag = false;
  if (eng::Object* music = session.data.mainBgmObj) eng::tween::Volume(*music, 0.0f, 1.0f);
  // The result screen's pictures are read during the wait.
  if (auto* ahead = Owner().Find<eng::ReadsAhead>()) ahead->Now();
  co_await eng::Wait(1.0);
  if (ResultScene) GetScene().Instantiate(ResultScene);
  Owner().Destroy();
}

}  // namespace game
