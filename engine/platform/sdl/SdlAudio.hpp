#pragma once
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/Audio.hpp"
#include "engine/platform/sdl/detail/SdlHandles.hpp"
#include "engine/core/Log.hpp"
#include "engine/io/FileAccess.hpp"

namespace eng {

// The Mixer on SDL2_mixer. Handles are ids of their own, not SDL channels: a channel is reused once
// its clip ended, and stopping an old handle must not cut the sound that now plays there.
// Without an audio device it stays silent but still loads clips with their true length.
// A clip is kept as its file's bytes: a long one (the music) is streamed from them, a short one
// decoded when it is played and freed once it has ended, so decoded sound takes memory only while
// it is heard. An OGG in the mixer's own format is decoded as it plays (its start at once, the
// rest a slice a frame), so that starting a long one does not hold up the frame.
class SdlMixer : public Mixer {
 public:
  // `dummyDriver`: no sound device at all (headless). `open` false: silent from the start.
  SdlMixer(bool dummyDriver, bool open, Log& log);
  ~SdlMixer() override;
  SdlMixer(const SdlMixer&) = delete;
  SdlMixer& operator=(const SdlMixer&) = delete;

  bool IsOpen() const { return open_; }
  // What loading a clip reads from its file; any thread may read one (many side by side).
  // `decodes`: for an open mixer (the file's bytes and headers), else only the sound's length.
  struct ClipFile {
    const FileAccess* files = nullptr;  // where `file` is read from
    std::string file;
    std::vector<unsigned char> bytes;
    float length = -1;
    bool ogg = false;
    long long frames = 0;
    long rate = 0;
    int channels = 0;
  };
  static ClipFile ReadClipFile(const FileAccess& files, const std::string& file, bool decodes);
  bool Decodes() const { return open_; }
  // A WAV or OGG file of `files` as a clip named `name`; null when the file cannot be read.
  ClipRef Load(const FileAccess& files, const std::string& file, const std::string& name) {
    return Load(ReadClipFile(files, file, open_), name);
  }
  ClipRef Load(ClipFile file, const std::string& name);

  int Play(const Clip& clip, float volume, bool loop) override;
  void Stop(int handle) override;
  void SetVolume(int handle, float volume) override;
  // Every sound holds where it is (the window hidden) and goes on from there.
  void Pause(bool paused);
  // Once a frame: decodes the next slice of the clips that are playing while they are decoded.
  void Advance();
  bool Paused() const { return paused_; }

  static constexpr int kChannels = 32;
  // Clips at least this long are streamed (one at a time; another one meanwhile is decoded).
  static constexpr float kStreamSeconds = 20;

 private:
  struct Sound;
  struct Playing;
  bool TryOpen(const char* driver);
  std::size_t SecondsOfBytes(double seconds) const;
  int ChannelOf(int handle) const;
  bool MusicPlays(int handle) const;
  void ReleaseEnded();

  Log& log_;
  std::unique_ptr<sdl::Subsystem> audio_;
  bool open_ = false;
  int frequency_ = 0;
  int channels_ = 0;
  int bytesPerSample_ = 0;
  Uint16 format_ = 0;
  SDL_AudioDeviceID device_ = 0;
  std::vector<int> owner_;  // handle playing on each channel
  std::vector<std::shared_ptr<Playing>> decoded_;  // what each channel plays, until it ends
  std::vector<Uint8> scratch_;
  std::unique_ptr<Mix_Music, void (*)(Mix_Music*)> music_{nullptr, Mix_FreeMusic};
  std::shared_ptr<const void> musicBytes_;  // the streamed clip's bytes, read while it plays
  int musicHandle_ = 0;
  int nextHandle_ = 1;
  bool paused_ = false;
};

// Length in seconds of a WAV or OGG file without an audio device; negative when unreadable.
float DecodeLength(const FileAccess& files, const std::string& file);

}  // namespace eng
