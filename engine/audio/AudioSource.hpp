#pragma once
#include "engine/audio/Clip.hpp"
#include "engine/core/Component.hpp"
#include "engine/core/Tween.hpp"

namespace eng {

// Plays one clip at a time. The playing state keeps time with the game clock (a clip plays for its
// length unless it loops), so headless runs and tests see the same states as a real device.
class AudioSource : public Component {
  ENG_COMPONENT(AudioSource)
 public:
  ClipRef clip;
  bool loop = false;
  bool playOnEnable = false;

  void Play();  // from the start
  void Stop();
  bool IsPlaying() const;
  float Volume() const { return volume_; }
  void SetVolume(float v);  // 0..1

  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

 private:
  float volume_ = 1;
  int channel_ = -1;
  bool playing_ = false;
  double startedAt_ = 0;
};

namespace tween {
// Volume of the AudioSource on the target object.
Tween& Volume(Object& target, float to, float duration);
}  // namespace tween

}  // namespace eng
