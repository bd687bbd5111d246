#pragma once

namespace eng {

struct Clip;

// The platform's sound output. Channels are handles the mixer hands out; -1 is none.
class Mixer {
 public:
  virtual ~Mixer() = default;
  virtual int Play(const Clip& clip, float volume, bool loop) = 0;
  virtual void Stop(int channel) = 0;
  virtual void SetVolume(int channel, float volume) = 0;
};

}  // namespace eng
