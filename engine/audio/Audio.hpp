#pragma once
#include <memory>
#include <string>

#include "engine/core/Component.hpp"
#include "engine/core/Tween.hpp"

namespace eng {

// A sound loaded by the resource loader; `chunk` belongs to the mixer (none for a silent clip).
struct Clip {
  std::string name;
  float length = 0;  // seconds
  std::shared_ptr<void> chunk;
};
using ClipRef = std::shared_ptr<const Clip>;

// The platform's sound output. Channels are handles the mixer hands out; -1 is none.
class Mixer {
 public:
  virtual ~Mixer() = default;
  virtual int Play(const Clip& clip, float volume, bool loop) = 0;
  virtual void Stop(int channel) = 0;
  virtual void SetVolume(int channel, float volume) = 0;
};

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
