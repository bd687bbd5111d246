#include "game/screens/ResultMng.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/audio/Audio.hpp"
#include "engine/core/Context.hpp"
#include "engine/core/Object.hpp"
#include "engine/core/Scene.hpp"
#include "engine/gfx/SpriteRenderer.hpp"
#include "engine/io/Prefs.hpp"
#include "game/common/Session.hpp"
#include "game/common/PrefKeys.hpp"
#include "game/play/DataMng.hpp"
#include "game/house/Tesmir.hpp"
#include "game/play/GmMng.hpp"
#include "game/play/Modes.hpp"
#include "game/screens/NumberText.hpp"
#include "game/screens/ScreenDigits.hpp"
#include "game/screens/StartMng.hpp"

namespace game {

void ResultMng::Awake() {
  eng::Context& ctx = Ctx();
  eng::Prefs& prefs = ctx.Prefs();

  if (RankBtn) RankBtn->SetActive(false);
  if (TesmirBtn) TesmirBtn->SetActive(false);
  if (TopBtn) {
    eng::Vec3 p = TopBtn->Position();
    p.x = 0;
    TopBtn->SetPosition(p);
  }

  const GmState& gm = Session::Of(ctx).gm;
  const std::string key = BestKey(gm.StgNo);
  Best = prefs.GetFloat(key);
  Scr = gm.Score > 9999 ? 9999.0f : gm.Score;

  if (BestDigObj) {
    const auto length = static_cast<float>(NumberText::General7(Best).size());
    eng::Vec3 p = BestDigObj->Position();
    p.x += (length - 1) * 0.09f;
    BestDigObj->SetPosition(p);
  }

  if (Scr < Best) {
    // Stored only if still lower than what the store holds: another copy of the game may have
    // stored a lower best since step 2. The mark promises a record the title screen will show on
    // the next launch too: none for a time the store could not keep (a failed write, a run
    // served from memory) or did not take, and the record it beat is the one the store held.
    const eng::Prefs::Lowered kept = prefs.SetFloatIfLower(key, Scr);
    if (kept.stored && std::trunc(Scr) < std::trunc(kept.before) && NewRec) NewRec->SetEnabled(true);
    Best = std::min(Scr, kept.now);
  }

  if (eng::Object* title = GetScene().FindActive("StartScene")) {
    if (auto* start = title->Find<StartMng>()) start->BestCtr();
  } else {
    ctx.log.Info("ResultMng: no active title screen to redraw");
  }

  const auto& digits = Session::Of(ctx).ui.cmnNums;
  DrawSeconds(Best, BestDigs, digits);
  DrawSeconds(Scr, ScrDigs, digits);

  if (DataMng::SoundOn(ctx)) {
    if (auto* sound = Owner().Find<eng::AudioSource>()) sound->Play();
  }

  if (Tesmir* house = Session::Of(ctx).tesmir.mng) house->RequestReview();
}

void ResultMng::OnDestroy() {
  eng::AudioSource* music = Session::Of(Ctx()).data.mainBgm;
  if (!music) return;
  music->Stop();
  if (DataMng::SoundOn(Ctx())) {
    music->SetVolume(1);
    music->Play();
  }
}

}  // namespace game
