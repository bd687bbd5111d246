#include "engine/platform/sdl/SdlAudio.hpp"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace eng {

namespace {
constexpr int kRate = 44100;  // the generated clips' rate: no resampling on load

bool EndsWith(const std::string& s, const char* suffix) {
  const std::string x = suffix;
  return s.size() >= x.size() && std::equal(x.rbegin(), x.rend(), s.rbegin(),
                                            [](char a, char b) { return std::tolower(a) == std::tolower(b); });
}

struct VorbisFile {
  OggVorbis_File vf{};
  bool open = false;
  ~VorbisFile() {
    if (open) ov_clear(&vf);
  }
};
}  // namespace

float DecodeLength(const std::string& file) {
  if (EndsWith(file, ".ogg")) {
    VorbisFile f;
    f.open = ov_fopen(file.c_str(), &f.vf) == 0;
    if (!f.open) return -1;
    const double t = ov_time_total(&f.vf, -1);
    return t < 0 ? -1.0f : static_cast<float>(t);
  }
  SDL_AudioSpec spec{};
  Uint8* buf = nullptr;
  Uint32 len = 0;
  if (!SDL_LoadWAV(file.c_str(), &spec, &buf, &len)) return -1;
  SDL_FreeWAV(buf);
  const int bytes = SDL_AUDIO_BITSIZE(spec.format) / 8 * spec.channels;
  return bytes > 0 && spec.freq > 0 ? static_cast<float>(len) / (static_cast<float>(spec.freq) * bytes) : -1.0f;
}

SdlMixer::SdlMixer(bool dummyDriver, bool open, Log& log) : log_(log) {
  if (!open) {
    log_.Info("Audio off: clips keep their lengths, nothing is heard");
    return;
  }
  if (dummyDriver ? TryOpen("dummy") : (TryOpen(nullptr) || TryOpen("dummy"))) return;
  log_.Info(std::string("No audio device (") + Mix_GetError() + "): running silent");
}

bool SdlMixer::TryOpen(const char* driver) {
  if (driver) {
    SDL_SetHint(SDL_HINT_AUDIODRIVER, driver);
  } else {
    SDL_ResetHint(SDL_HINT_AUDIODRIVER);  // the environment's choice
  }
  audio_.reset();
  audio_ = std::make_unique<sdl::Subsystem>(SDL_INIT_AUDIO);
  if (!audio_->Ok()) {
    audio_.reset();
    return false;
  }
  Mix_Init(MIX_INIT_OGG);
  if (Mix_OpenAudio(kRate, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
    Mix_Quit();
    audio_.reset();
    return false;
  }
  Uint16 format = 0;
  Mix_QuerySpec(&frequency_, &format, &channels_);
  bytesPerSample_ = SDL_AUDIO_BITSIZE(format) / 8;
  Mix_AllocateChannels(kChannels);
  owner_.assign(kChannels, 0);
  open_ = true;
  log_.Info(std::string("Audio: ") + (SDL_GetCurrentAudioDriver() ? SDL_GetCurrentAudioDriver() : "?") + ", " +
            std::to_string(frequency_) + " Hz, " + std::to_string(channels_) + " channels");
  return true;
}

SdlMixer::~SdlMixer() {
  if (open_) {
    Mix_HaltChannel(-1);
    Mix_CloseAudio();
    Mix_Quit();
  }
}

ClipRef SdlMixer::Load(const std::string& file, const std::string& name) {
  auto clip = std::make_shared<Clip>();
  clip->name = name;
  if (!open_) {
    const float len = DecodeLength(file);
    if (len < 0) return nullptr;
    clip->length = len;
    return clip;
  }
  Mix_Chunk* chunk = Mix_LoadWAV_RW(SDL_RWFromFile(file.c_str(), "rb"), 1);
  if (!chunk) return nullptr;
  const int frameBytes = bytesPerSample_ * channels_;
  clip->length = frameBytes > 0 && frequency_ > 0
                     ? static_cast<float>(chunk->alen) / (static_cast<float>(frequency_) * frameBytes)
                     : 0.0f;
  clip->chunk = std::shared_ptr<void>(chunk, [](void* c) { Mix_FreeChunk(static_cast<Mix_Chunk*>(c)); });
  return clip;
}

int SdlMixer::ChannelOf(int handle) const {
  if (handle <= 0) return -1;
  auto it = std::find(owner_.begin(), owner_.end(), handle);
  if (it == owner_.end()) return -1;
  const int ch = static_cast<int>(it - owner_.begin());
  return Mix_Playing(ch) ? ch : -1;
}

int SdlMixer::Play(const Clip& clip, float volume, bool loop) {
  if (!open_ || !clip.chunk) return -1;
  const int ch = Mix_PlayChannel(-1, static_cast<Mix_Chunk*>(clip.chunk.get()), loop ? -1 : 0);
  if (ch < 0 || ch >= static_cast<int>(owner_.size())) return -1;
  Mix_Volume(ch, static_cast<int>(std::lround(std::clamp(volume, 0.0f, 1.0f) * MIX_MAX_VOLUME)));
  owner_[ch] = nextHandle_++;
  return owner_[ch];
}

void SdlMixer::Stop(int handle) {
  const int ch = ChannelOf(handle);
  if (ch < 0) return;
  Mix_HaltChannel(ch);
  owner_[ch] = 0;
}

void SdlMixer::SetVolume(int handle, float volume) {
  const int ch = ChannelOf(handle);
  if (ch >= 0) Mix_Volume(ch, static_cast<int>(std::lround(std::clamp(volume, 0.0f, 1.0f) * MIX_MAX_VOLUME)));
}

void SdlMixer::Pause(bool paused) {
  if (paused == paused_) return;
  paused_ = paused;
  if (!open_) return;
  if (paused) {
    Mix_Pause(-1);
  } else {
    Mix_Resume(-1);
  }
}

}  // namespace eng
