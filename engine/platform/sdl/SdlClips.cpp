// SdlResources' clips: by path, read side by side when a screen asks for several at once.
#include <algorithm>
#include <exception>

#include "engine/platform/sdl/SdlResources.hpp"
#include "engine/platform/sdl/pictures/ReadThreads.hpp"

#include <SDL_mixer.h>

namespace eng {

std::string SdlResources::ClipFileOf(const std::string& path) const {
  for (const char* ext : {".ogg", ".wav"}) {
    std::string file = path + ext;
    if (files_->Exists(file)) return file;
  }
  return {};
}

ClipRef SdlResources::MakeClip(const std::string& path, const std::string& file, SdlMixer::ClipFile* read) {
  ClipRef clip;
  if (file.empty()) {
    log_.Error("Missing clip " + path + " (" + files_->Where(path) + ".ogg or .wav)");
  } else {
    if (mixer_) {
      clip = read ? mixer_->Load(std::move(*read), path) : mixer_->Load(*files_, file, path);
    } else if (const float len = read ? read->length : DecodeLength(*files_, file); len >= 0) {
      auto c = std::make_shared<Clip>();
      c->name = path;
      c->length = len;
      clip = c;
    }
    if (!clip) log_.Error("Clip " + path + " (" + files_->Where(file) + ") cannot be read: " + Mix_GetError());
  }
  if (!clip) {
    auto silent = std::make_shared<Clip>();
    silent->name = path;
    clip = silent;
  }
  clips_.emplace(path, clip);
  return clip;
}

ClipRef SdlResources::LoadClip(const std::string& path) {
  if (auto it = clips_.find(path); it != clips_.end()) return it->second;
  return MakeClip(path, ClipFileOf(path), nullptr);
}

void SdlResources::LoadClips(const std::vector<std::string>& paths) {
  std::vector<std::string> wanted, files;
  for (const std::string& path : paths) {
    if (clips_.count(path) || std::find(wanted.begin(), wanted.end(), path) != wanted.end()) continue;
    wanted.push_back(path);
    files.push_back(ClipFileOf(path));
  }
  // The files are read and their headers parsed side by side; the clips are made here after.
  std::vector<SdlMixer::ClipFile> read(wanted.size());
  const bool decodes = mixer_ && mixer_->Decodes();
  SideBySide(wanted.size(), [&](std::size_t i) {
    if (files[i].empty()) return;
    try {
      read[i] = SdlMixer::ReadClipFile(*files_, files[i], decodes);
    } catch (const std::exception&) {
      read[i] = {};  // read again when made, which says why it cannot
      read[i].files = files_.get();
      read[i].file = files[i];
    }
  });
  for (std::size_t i = 0; i < wanted.size(); ++i) MakeClip(wanted[i], files[i], files[i].empty() ? nullptr : &read[i]);
}

}  // namespace eng
