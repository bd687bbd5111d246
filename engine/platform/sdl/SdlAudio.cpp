#include "engine/platform/sdl/SdlAudio.hpp"

#include <vorbis/vorbisfile.h>

#include "engine/platform/sdl/AssetRWops.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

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
// libvorbisfile reading through the platform's file access.
struct AssetReader {
  static std::size_t Read(void* out, std::size_t size, std::size_t count, void* self) {
    return size == 0 ? 0 : static_cast<AssetFile*>(self)->Read(out, size * count) / size;
  }
  static int Seek(void* self, ogg_int64_t offset, int whence) {
    const AssetFile::From from = whence == SEEK_SET   ? AssetFile::From::Start
                                 : whence == SEEK_CUR ? AssetFile::From::Here
                                                      : AssetFile::From::End;
    return static_cast<AssetFile*>(self)->Seek(offset, from) ? 0 : -1;
  }
  static long Tell(void* self) { return static_cast<long>(static_cast<AssetFile*>(self)->Tell()); }
};

const ov_callbacks kAssetCallbacks{&AssetReader::Read, &AssetReader::Seek, nullptr, &AssetReader::Tell};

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

const ov_callbacks kMemoryCallbacks{&MemoryReader::Read, &MemoryReader::Seek, nullptr, &MemoryReader::Tell};

// Sample frames, rate and channels of an OGG file's bytes from its headers; false when it is not
// one.
bool OggFrames(const std::vector<unsigned char>& bytes, long long& frames, long& rate, int& channels) {
  MemoryReader reader{&bytes};
  VorbisFile f;
  f.open = ov_open_callbacks(&reader, &f.vf, nullptr, 0, kMemoryCallbacks) == 0;
  if (!f.open) return false;
  const vorbis_info* info = ov_info(&f.vf, -1);
  frames = ov_pcm_total(&f.vf, -1);
  rate = info ? info->rate : 0;
  channels = info ? info->channels : 0;
  return frames >= 0 && rate > 0;
}

// Decoded when a clip starts (a third of a second: what plays until the next frames decode more)
// and then each frame, far ahead of what is heard.
constexpr double kFirstDecodeSeconds = 0.35, kFrameDecodeSeconds = 0.15;
}  // namespace

struct SdlMixer::Sound {
  std::vector<unsigned char> bytes;
  bool stream = false;
  // An OGG in the mixer's own rate, channels and samples: decoded here as it plays rather than
  // whole by SDL_mixer before it starts (its decoded size is known from the headers).
  std::size_t decodedBytes = 0;
  bool ownDecode = false;
};

// What a channel plays. A clip decoded here: a buffer of its whole decoded size, silent until
// decoded, the first part when it starts and the rest a slice a frame (Advance), written under
// the audio device's lock. Anything else: SDL_mixer's own chunk, decoded whole.
struct SdlMixer::Playing {
  std::shared_ptr<const Sound> sound;  // the bytes being decoded
  std::vector<Uint8> pcm;
  std::size_t filled = 0;
  MemoryReader reader{nullptr};
  VorbisFile file;
  Mix_Chunk* chunk = nullptr;
  Playing() = default;
  Playing(const Playing&) = delete;
  Playing& operator=(const Playing&) = delete;
  ~Playing() {
    if (chunk) Mix_FreeChunk(chunk);  // which halts the channels still playing it, first
  }
  bool Decoding() const { return file.open; }
  // Decodes up to `bytes` more into `out` (the buffer itself, or a scratch copied in after);
  // what the file lacks stays silent.
  std::size_t Decode(std::size_t bytes, Uint8* out) {
    const std::size_t want = std::min(bytes, pcm.size() - filled);
    std::size_t done = 0;
    while (done < want && file.open) {
      int section = 0;
      const long got = ov_read(&file.vf, reinterpret_cast<char*>(out + done), static_cast<int>(want - done),
                               SDL_BYTEORDER == SDL_BIG_ENDIAN ? 1 : 0, 2, 1, &section);
      if (got <= 0) break;
      done += static_cast<std::size_t>(got);
    }
    return done;
  }
  void Finish() {
    if (!file.open) return;
    ov_clear(&file.vf);
    file.open = false;
  }
};

float DecodeLength(const FileAccess& files, const std::string& file) {
  if (EndsWith(file, ".ogg")) {
    const std::unique_ptr<AssetFile> in = files.Open(file);
    if (!in) return -1;
    VorbisFile f;
    f.open = ov_open_callbacks(in.get(), &f.vf, nullptr, 0, kAssetCallbacks) == 0;
    if (!f.open) return -1;
    const double t = ov_time_total(&f.vf, -1);
    return t < 0 ? -1.0f : static_cast<float>(t);
  }
  SDL_AudioSpec spec{};
  Uint8* buf = nullptr;
  Uint32 len = 0;
  sdl::RWops rw = OpenAssetRW(files, file);
  if (!rw || !SDL_LoadWAV_RW(rw.release(), 1, &spec, &buf, &len)) return -1;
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
  format_ = format;
  bytesPerSample_ = SDL_AUDIO_BITSIZE(format) / 8;
  // The device SDL_mixer opened (the only one this program opens), for the lock that clips
  // decoded here are written under. Without it every clip is decoded whole by SDL_mixer.
  device_ = 0;
  for (SDL_AudioDeviceID id = 2; id < 64; ++id) {
    if (SDL_GetAudioDeviceStatus(id) == SDL_AUDIO_STOPPED) continue;
    device_ = device_ == 0 ? id : 0;
    if (device_ == 0) break;  // more than one: which is the mixer's is not known
  }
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

SdlMixer::ClipFile SdlMixer::ReadClipFile(const FileAccess& files, const std::string& file, bool decodes) {
  ClipFile f;
  f.files = &files;
  f.file = file;
  if (!decodes) {
    f.length = DecodeLength(files, file);
    return f;
  }
  if (auto bytes = files.ReadWhole(file)) f.bytes = std::move(*bytes);
  f.ogg = !f.bytes.empty() && EndsWith(file, ".ogg") && OggFrames(f.bytes, f.frames, f.rate, f.channels);
  return f;
}

ClipRef SdlMixer::Load(ClipFile f, const std::string& name) {
  auto clip = std::make_shared<Clip>();
  clip->name = name;
  if (!open_) {
    if (f.length < 0 && f.files) f.length = DecodeLength(*f.files, f.file);  // read for an open mixer
    if (f.length < 0) return nullptr;
    clip->length = f.length;
    return clip;
  }
  if (f.bytes.empty() && f.files) f = ReadClipFile(*f.files, f.file, true);  // read as if there were no mixer
  auto sound = std::make_shared<Sound>();
  sound->bytes = std::move(f.bytes);
  if (sound->bytes.empty()) return nullptr;
  // The length is what the decoded sound's size says. An OGG at the mixer's rate decodes to
  // exactly the frames its headers count, so it is not decoded here; anything else is, once.
  const int frameBytes = bytesPerSample_ * channels_;
  std::size_t decodedBytes = 0;
  if (f.ogg && f.rate == frequency_) {
    decodedBytes = static_cast<std::size_t>(f.frames) * static_cast<std::size_t>(frameBytes);
    sound->decodedBytes = decodedBytes;
    sound->ownDecode = device_ != 0 && f.channels == channels_ && format_ == AUDIO_S16SYS && decodedBytes > 0;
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
  auto playing = std::make_shared<Playing>();
  if (sound->ownDecode) {
    playing->sound = sound;
    playing->reader.bytes = &sound->bytes;
    playing->file.open = ov_open_callbacks(&playing->reader, &playing->file.vf, nullptr, 0, kMemoryCallbacks) == 0;
    if (playing->file.open) {
      playing->pcm.assign(sound->decodedBytes, 0);
      playing->filled += playing->Decode(SecondsOfBytes(kFirstDecodeSeconds), playing->pcm.data());
      if (playing->filled == playing->pcm.size()) playing->Finish();
      playing->chunk = Mix_QuickLoad_RAW(playing->pcm.data(), static_cast<Uint32>(playing->pcm.size()));
    }
  } else {
    playing->chunk = Mix_LoadWAV_RW(SDL_RWFromConstMem(bytes, size), 1);
  }
  if (!playing->chunk) return -1;
  const int ch = Mix_PlayChannel(-1, playing->chunk, loop ? -1 : 0);
  if (ch < 0 || ch >= static_cast<int>(owner_.size())) return -1;
  Mix_Volume(ch, level);
  decoded_.resize(owner_.size());
  decoded_[ch] = std::move(playing);
  owner_[ch] = nextHandle_++;
  return owner_[ch];
}

std::size_t SdlMixer::SecondsOfBytes(double seconds) const {
  const std::size_t frameBytes = static_cast<std::size_t>(bytesPerSample_ * channels_);
  return static_cast<std::size_t>(seconds * frequency_) * frameBytes;
}

void SdlMixer::Advance() {
  if (!open_) return;
  for (auto& p : decoded_) {
    if (!p || !p->Decoding()) continue;
    scratch_.resize(SecondsOfBytes(kFrameDecodeSeconds));
    const std::size_t n = p->Decode(scratch_.size(), scratch_.data());
    if (n > 0) {
      SDL_LockAudioDevice(device_);
      std::memcpy(p->pcm.data() + p->filled, scratch_.data(), n);
      SDL_UnlockAudioDevice(device_);
      p->filled += n;
    }
    if (n == 0 || p->filled == p->pcm.size()) p->Finish();  // what was not decoded stays silent
  }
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
