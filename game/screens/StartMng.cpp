#include "game/screens/StartMng.hpp"

#include <string>

#include "engine/audio/Audio.hpp"
#include "engine/core/Context.hpp"
#include "engine/core/Object.hpp"
#include "engine/gfx/SpriteRenderer.hpp"
#include "engine/io/Prefs.hpp"
#include "game/common/Session.hpp"
#include "game/common/PrefKeys.hpp"
#include "game/play/DataMng.hpp"
#include "game/play/Modes.hpp"
#include "game/screens/ScreenDigits.hpp"

namespace game {

StartMng::~StartMng() {
  // The scene goes before the session, so the session is still there.
  StartMng*& mng = Session::Of(Ctx()).start.mng;
  if (mng == this) mng = nullptr;
}

void StartMng::Awake() { Session::Of(Ctx()).start.mng = this; }

void StartMng::Start() { StartSequence(StartSequenceSteps()); }

eng::Task StartMng::StartSequenceSteps() {
  if (RankBtn) RankBtn->SetActive(false);
  if (TesmirBtn) TesmirBtn->SetActive(false);
  if (HowtoBtn) {
    eng::Vec3 p = HowtoBtn->Position();
    p.x = 0;
    HowtoBtn->SetPosition(p);
  }
  BestCtr();
  co_await eng::Wait(1.0);
  SoundCtr();
}

void StartMng::BestCtr() {
  eng::Prefs& prefs = Ctx().Prefs();
  const auto& digits = Session::Of(Ctx()).ui.cmnNums;
  for (std::size_t n = 0; n < BestDigs.size(); ++n) {
    const float best = prefs.GetFloat(BestKey(static_cast<int>(n)));
    DrawSeconds(best, BestDigs[n], digits);
  }
}

void StartMng::SoundCtr() {
  const int flag = Ctx().Prefs().GetInt(pref::kSetBgmFlag);
  if (eng::AudioSource* music = Session::Of(Ctx()).data.mainBgm) {
    if (flag != 0) {
      music->SetVolume(0);
    } else {
      music->SetVolume(1);
      if (!music->IsPlaying()) music->Play();
    }
  }
  if (SoundBtn) SoundBtn->SetEnabled(flag != 0);
}

}  // namespace game
