#include "engine/platform/sdl/SdlResources.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>

#include "engine/platform/sdl/pictures/PngStream.hpp"
#include "engine/platform/sdl/pictures/ReadThreads.hpp"

namespace eng {

int SdlResources::KeptDensity(int stored) const {
  if (screenWidth_ <= 0) return stored;
  const float needed = static_cast<float>(screenWidth_) / kDesignWidth * kLargestDrawScale;
  return std::clamp(static_cast<int>(std::ceil(needed - 1e-3f)), 1, stored);
}

void SdlResources::Attach(Picture& picture, SDL_Surface* surface) {
  picture.width = surface->w;
  picture.height = surface->h;
  if (!renderer_) return;
  SDL_Texture* tex = MakePictureTexture(renderer_, surface, &picture.opaque);
  if (!tex) {
    log_.Error("Picture " + picture.name + " cannot be made a texture: " + SDL_GetError());
    return;
  }
  picture.texture =
      std::make_shared<PictureTexture>(tex, picture.opaque, surface->w, surface->h, alive_, renderer_, nullptr);
}

SdlResources::SdlResources(std::shared_ptr<const FileAccess> files, SDL_Renderer* renderer,
                           std::weak_ptr<void> rendererAlive, SdlMixer* mixer, Log& log)
    : files_(std::move(files)), renderer_(renderer), alive_(std::move(rendererAlive)), mixer_(mixer), log_(log) {
  if (renderer_) ReadThreads();  // made now, while nothing else is being loaded
  SDL_RendererInfo info{};
  if (renderer_ && SDL_GetRendererInfo(renderer_, &info) == 0 && (!info.name || std::strcmp(info.name, "software") != 0))
    keptTextures_ = std::make_shared<KeptTextures>(alive_);
}

// Only the file's header is read here: the pixels wait until the picture is drawn or made ahead.
PictureRef SdlResources::LoadPicture(const std::string& path) {
  auto it = pictures_.find(path);
  if (it != pictures_.end()) {
    if (PictureRef held = it->second.lock()) return held;
  }
  auto pic = std::make_shared<Picture>();
  pic->name = path;
  int density = 1;
  const std::string file = PictureFile(*files_, path, density);
  int width = 0, height = 0;
  if (ReadPngSize(*files_, file, width, height)) {
    // A shrink needs sizes its density divides; the built pictures all have them.
    const int kept = width % density == 0 && height % density == 0 ? KeptDensity(density) : density;
    pic->pixelsPerUnit = 100.0f * static_cast<float>(kept);
    pic->width = kept < density ? width / density * kept : width;
    pic->height = kept < density ? height / density * kept : height;
    if (renderer_) {
      Log* log = &log_;
      SDL_Renderer* renderer = renderer_;
      const std::string key = file + "#" + std::to_string(kept);
      FileFacts& facts = (*facts_)[key];
      if (facts.id == 0) facts.id = facts_->size();
      std::weak_ptr<std::map<std::string, FileFacts, std::less<>>> known = facts_;
      const auto learned = [known, key](bool opaque) {
        if (auto facts = known.lock()) (*facts)[key].opaque = opaque ? 1 : 0;
      };
      auto held = std::make_shared<PictureTexture>(
          nullptr, false, pic->width, pic->height, alive_, renderer_, [=, files = files_](bool& opaque) {
            SDL_Texture* t = ReadPictureTexture(renderer, *files, file, density, kept, *log, opaque);
            if (t) learned(opaque);
            return t;
          });
      held->fileId_ = facts.id;
      held->files_ = files_;
      held->file_ = file;
      held->density_ = density;
      held->kept_ = kept;
      held->learned_ = learned;
      if (facts.opaque >= 0) held->KnowOpaque(facts.opaque == 1);
      held->clock = frame_;
      held->stretches = stretches_;
      held->kept = keptTextures_;
      held->uploads_ = keptTextures_ != nullptr;
      fromFiles_.push_back(held);
      pic->texture = std::move(held);
    }
  } else {
    pic->pixelsPerUnit = 100.0f * static_cast<float>(density);
    log_.Error("Missing picture " + path + " (" + files_->Where(file) + ")");
  }
  if (it != pictures_.end()) {
    it->second = pic;
  } else {
    pictures_.emplace(path, pic);
  }
  return pic;
}

void SdlResources::StartReading(const PictureRef& picture) {
  if (!picture || !picture->texture) return;
  auto held = std::static_pointer_cast<PictureTexture>(picture->texture);
  if (held->StartReading(*frame_ + kPreparedKeepFrames)) reading_.push_back(std::move(held));
}

void SdlResources::ReadAhead(const PictureRef& picture) {
  if (reading_.empty()) StartReading(picture);
}

void SdlResources::ReadAhead(const std::string& path) {
  if (!renderer_) return;
  PictureRef picture = LoadPicture(path);
  if (!picture->texture) return;  // missing: LoadPicture said so
  heldAhead_.emplace_back(picture, *frame_ + kHeldAheadFrames);
  StartReading(picture);
}

SdlResources::~SdlResources() {
  for (const auto& w : reading_) {
    if (auto t = w.lock()) t->FinishReading();
  }
}

void SdlResources::EndFrame() {
  ++*frame_;
  std::erase_if(heldAhead_, [this](const auto& h) { return h.second <= *frame_; });
  std::erase_if(fromFiles_, [](const auto& w) { return w.expired(); });
  std::size_t upload = kUploadPixels, readHere = kReadHerePixels;
  std::erase_if(reading_, [&upload, &readHere](const std::weak_ptr<PictureTexture>& w) {
    auto t = w.lock();
    return !t || t->Advance(upload, readHere);
  });
  // Where reads are made on this thread (none goes elsewhere), one at a time, since only one gets
  // rows a frame anyway and each holds its own pixels; none starts in the first frame, which
  // would show only after it.
  const bool here = ReadThreads().empty(), pastFirstFrame = *frame_ > 2;
  if (reading_.size() < (here ? 1 : kReadsUnderWay) && (pastFirstFrame || !here)) {
    // The biggest first: it takes longest, and a background is what a screen cannot show without.
    std::shared_ptr<PictureTexture> next;
    for (const auto& w : fromFiles_) {
      auto t = w.lock();
      if (!t || t->Made() || t->Loaded() || t->Reading()) continue;
      if (!next || static_cast<long>(t->Width()) * t->Height() > static_cast<long>(next->Width()) * next->Height())
        next = t;
    }
    if (next && next->StartReading(*frame_ + kPreparedKeepFrames)) {
      reading_.push_back(next);
    } else if (next && reading_.empty() && pastFirstFrame) {
      // Read here, at once (no reading thread takes it), but not in the first frame either.
      next->Prepare(*frame_ + kPreparedKeepFrames);
    }
  }
  if (*frame_ % kKeepFrames != 0) return;
  std::erase_if(fromFiles_, [](const auto& w) { return w.expired(); });
  for (const auto& w : fromFiles_) {
    if (auto t = w.lock(); t && *frame_ > kKeepFrames) t->ReleaseIfUnusedSince(*frame_ - kKeepFrames);
  }
}

std::size_t SdlResources::LoadedFilePictures() const {
  for (const auto& w : reading_) {
    if (auto t = w.lock()) t->FinishReading();
  }
  std::size_t n = 0;
  for (const auto& w : fromFiles_) {
    if (auto t = w.lock(); t && t->Loaded()) ++n;
  }
  return n;
}

std::vector<PictureRef> SdlResources::LoadPictures(const std::string& folder) {
  std::vector<std::string> names;
  const std::optional<std::vector<std::string>> listed = files_->List(folder);
  for (const std::string& name : listed ? *listed : std::vector<std::string>()) {
    constexpr std::string_view kPng = ".png";
    if (name.size() > kPng.size() && name.ends_with(kPng) && files_->Exists(folder + "/" + name)) {
      names.push_back(PictureStem(name.substr(0, name.size() - kPng.size())));
    }
  }
  if (!listed) log_.Error("Missing picture folder " + folder + " (" + files_->Where(folder) + ")");
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  std::vector<PictureRef> out;
  for (const std::string& n : names) out.push_back(LoadPicture(folder + "/" + n));
  return out;
}

bool SdlResources::DecodePicture(std::span<const unsigned char> bytes, Picture& picture) {
  sdl::Surface surface(ReadPng(bytes));
  if (!surface) {
    log_.Error("Picture " + picture.name + " cannot be decoded: " + SDL_GetError());
    return false;
  }
  Attach(picture, surface.get());
  return true;
}

PictureRef SdlResources::CreatePicture(const std::string& name, int width, int height, const std::uint32_t* rgba) {
  auto pic = std::make_shared<Picture>();
  pic->name = name;
  if (width <= 0 || height <= 0 || !rgba) return pic;
  sdl::Surface surface(SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint32_t*>(rgba), width, height, 32,
                                                           width * 4, SDL_PIXELFORMAT_RGBA8888));
  if (!surface) {
    log_.Error("Picture " + name + " cannot be made: " + SDL_GetError());
    return pic;
  }
  Attach(*pic, surface.get());
  return pic;
}

}  // namespace eng