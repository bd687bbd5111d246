#include "game/play/StageBtn.hpp"

#include "engine/audio/Audio.hpp"
#include "engine/core/Context.hpp"
#include "engine/core/Object.hpp"
#include "game/common/Session.hpp"
#include "game/play/DataMng.hpp"
#include "game/play/StageMng.hpp"

namespace game {

void StageBtn::OnEnable() {
  auto* source = Owner().Find<eng::AudioSource>();
  if (!source) return;
  const auto& voices = Session::Of(Ctx()).data.voices;
  source->clip = No >= 0 && static_cast<std::size_t>(No) < voices.size() ? voices[No] : nullptr;
}

// A finger that slid off the button before letting go (or a press the platform ended) changed
// its mind: no voice, no answer.
void StageBtn::OnRelease() {
  if (!Ctx().input.releasedOver) return;
  StartSequence(Answer());
}

eng::Task StageBtn::Answer() {
  bool& clickFlag = Session::Of(Ctx()).stage.clickFlag;
  if (!clickFlag) co_return;
  clickFlag = false;
  if (DataMng::SoundOn(Ctx())) {
    auto* source = Owner().Find<eng::AudioSource>();
    if (source) source->Play();
    co_await eng::Wait(source && source->clip ? source->clip->length : 0.0);  // a missing clip lasts 0 s
  }
  if (stageMng) stageMng->AnswerCtr(No);
}

}  // namespace game
