#include <algorithm>

#include "engine/audio/AudioSource.hpp"
#include "engine/audio/Mixer.hpp"
#include "engine/core/Context.hpp"
#include "engine/core/Object.hpp"

namespace eng {

void AudioSource::Play() {
  Stop();
  if (!clip) return;
  playing_ = true;
  startedAt_ = Ctx().time.time;
  if (Mixer* m = Ctx().mixer; m && clip->chunk) channel_ = m->Play(*clip, volume_, loop);
}

void AudioSource::Stop() {
  if (channel_ >= 0) {
    if (Mixer* m = Ctx().mixer) m->Stop(channel_);
  }
  channel_ = -1;
  playing_ = false;
}

bool AudioSource::IsPlaying() const {
  if (!playing_ || !clip) return false;
  if (loop) return true;
  return Ctx().time.time < startedAt_ + clip->length - 1e-6;
}

void AudioSource::SetVolume(float v) {
  volume_ = std::clamp(v, 0.0f, 1.0f);
  if (channel_ >= 0) {
    if (Mixer* m = Ctx().mixer) m->SetVolume(channel_, volume_);
  }
}

void AudioSource::OnEnable() {
  if (playOnEnable) Play();
}

void AudioSource::OnDisable() { Stop(); }
void AudioSource::OnDestroy() { Stop(); }

namespace tween {
Tween& Volume(Object& target, float to, float duration) {
  Object* o = &target;
  return Custom(
      target, 1,
      [o] {
        auto* a = o->Find<AudioSource>();
        return std::array<float, 3>{a ? a->Volume() : 0.0f, 0, 0};
      },
      [o](const std::array<float, 3>& v) {
        if (auto* a = o->Find<AudioSource>()) a->SetVolume(v[0]);
      },
      {to, 0, 0}, duration);
}
}  // namespace tween

}  // namespace eng
