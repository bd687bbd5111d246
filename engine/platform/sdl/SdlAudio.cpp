#include "engine/platform/sdl/SdlAudio.hpp"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <iterator>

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
// The whole file in one read where its size is known (the 46 voices are read at launch).
std::vector<unsigned char> ReadBytes(const std::string& file) {
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  if (!in) return {};
  const std::streamoff size = in.tellg();
  if (size > 0) {
    std::vector<unsigned char> bytes(static_cast<std::size_t>(size));
    in.seekg(0);
    if (in.read(reinterpret_cast<char*>(bytes.data()), size)) return bytes;
    in.clear();
  }
  in.seekg(0);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// libvorbisfile reading from bytes already in memory.
struct MemoryReader {
  const std::vector<unsigned char>* bytes;
  std::size_t at = 0;

  static std::size_t Read(void* out, std::size_t size, std::size_t count, void* self) {
    auto& r = *static_cast<MemoryReader*>(self);
    const std::size_t n = size == 0 ? 0 : std::min(count, (r.bytes->size() - r.at) / size);
    std::copy_n(r.bytes->data() + r.at, n * size, static_cast<unsigned char*>(out));
    r.at += n * size;
    return n;
  }
  static int Seek(void* self, ogg_int64_t offset, int whence) {
    auto& r = *static_cast<MemoryReader*>(self);
    const auto size = static_cast<ogg_int64_t>(r.bytes->size());
    const ogg_int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<ogg_int64_t>(r.at) : size;
    const ogg_int64_t to = base + offset;
    if (to < 0 || to > size) return -1;
    r.at = static_cast<std::size_t>(to);
    return 0;
  }
  static long Tell(void* self) { return static_cast<long>(static_cast<MemoryReader*>(self)->at); }
};

// Sample frames and rate of an OGG file's bytes from its headers; false when it is not one.
bool OggFrames(const std::vector<unsigned char>& bytes, long long& frames, long& rate) {
  MemoryReader reader{&bytes};
  const ov_callbacks callbacks{&MemoryReader::Read, &MemoryReader::Seek, nullptr, &MemoryReader::Tell};
  VorbisFile f;
  f.open = ov_open_callbacks(&reader, &f.vf, nullptr, 0, callbacks) == 0;
  if (!f.open) return false;
  const vorbis_info* info = ov_info(&f.vf, -1);
  frames = ov_pcm_total(&f.vf, -1);
  rate = info ? info->rate : 0;
  return frames >= 0 && rate > 0;
}
}  // namespace

struct SdlMixer::Sound {
  std::vector<unsigned char> bytes;
  bool stream = false;
};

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
    Mix_HaltMusic();
    music_.reset();
    decoded_.clear();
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
  auto sound = std::make_shared<Sound>();
  sound->bytes = ReadBytes(file);
  if (sound->bytes.empty()) return nullptr;
  // The length is what the decoded sound's size says. An OGG at the mixer's rate decodes to
  // exactly the frames its headers count, so it is not decoded here; anything else is, once.
  const int frameBytes = bytesPerSample_ * channels_;
  long long frames = 0;
  long rate = 0;
  std::size_t decodedBytes = 0;
  if (EndsWith(file, ".ogg") && OggFrames(sound->bytes, frames, rate) && rate == frequency_) {
    decodedBytes = static_cast<std::size_t>(frames) * static_cast<std::size_t>(frameBytes);
  } else {
    Mix_Chunk* chunk = Mix_LoadWAV_RW(SDL_RWFromConstMem(sound->bytes.data(), static_cast<int>(sound->bytes.size())), 1);
    if (!chunk) return nullptr;
    decodedBytes = chunk->alen;
    Mix_FreeChunk(chunk);
  }
  clip->length = frameBytes > 0 && frequency_ > 0
                     ? static_cast<float>(decodedBytes) / (static_cast<float>(frequency_) * frameBytes)
                     : 0.0f;
  sound->stream = clip->length >= kStreamSeconds;
  clip->chunk = sound;
  return clip;
}

void SdlMixer::ReleaseEnded() {
  for (int ch = 0; ch < static_cast<int>(decoded_.size()); ++ch) {
    if (decoded_[ch] && !Mix_Playing(ch)) decoded_[ch].reset();
  }
}

bool SdlMixer::MusicPlays(int handle) const {
  return handle > 0 && handle == musicHandle_ && Mix_PlayingMusic();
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
  const auto sound = std::static_pointer_cast<const Sound>(clip.chunk);
  const int level = static_cast<int>(std::lround(std::clamp(volume, 0.0f, 1.0f) * MIX_MAX_VOLUME));
  const auto* bytes = sound->bytes.data();
  const int size = static_cast<int>(sound->bytes.size());
  if (sound->stream && !MusicPlays(musicHandle_)) {
    Mix_HaltMusic();
    music_.reset(Mix_LoadMUS_RW(SDL_RWFromConstMem(bytes, size), 1));
    if (music_) {
      Mix_VolumeMusic(level);
      if (Mix_PlayMusic(music_.get(), loop ? -1 : 0) == 0) {
        musicBytes_ = sound;
        musicHandle_ = nextHandle_++;
        return musicHandle_;
      }
      music_.reset();
    }
    log_.Error(std::string("Music cannot be streamed: ") + Mix_GetError());
  }
  ReleaseEnded();
  std::shared_ptr<Mix_Chunk> chunk(Mix_LoadWAV_RW(SDL_RWFromConstMem(bytes, size), 1), Mix_FreeChunk);
  if (!chunk) return -1;
  const int ch = Mix_PlayChannel(-1, chunk.get(), loop ? -1 : 0);
  if (ch < 0 || ch >= static_cast<int>(owner_.size())) return -1;
  Mix_Volume(ch, level);
  decoded_.resize(owner_.size());
  decoded_[ch] = std::move(chunk);
  owner_[ch] = nextHandle_++;
  return owner_[ch];
}

void SdlMixer::Stop(int handle) {
  if (MusicPlays(handle)) {
    Mix_HaltMusic();
    musicHandle_ = 0;
    return;
  }
  const int ch = ChannelOf(handle);
  if (ch < 0) return;
  Mix_HaltChannel(ch);
  owner_[ch] = 0;
}

void SdlMixer::SetVolume(int handle, float volume) {
  if (MusicPlays(handle)) {
    Mix_VolumeMusic(static_cast<int>(std::lround(std::clamp(volume, 0.0f, 1.0f) * MIX_MAX_VOLUME)));
    return;
  }
  const int ch = ChannelOf(handle);
  if (ch >= 0) Mix_Volume(ch, static_cast<int>(std::lround(std::clamp(volume, 0.0f, 1.0f) * MIX_MAX_VOLUME)));
}

void SdlMixer::Pause(bool paused) {
  if (paused == paused_) return;
  paused_ = paused;
  if (!open_) return;
  if (paused) {
    Mix_Pause(-1);
    Mix_PauseMusic();
  } else {
    Mix_Resume(-1);
    Mix_ResumeMusic();
  }
}

}  // namespace eng
