#include "engine/platform/sdl/SdlResources.hpp"

#include <SDL_image.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "engine/platform/sdl/SdlAudio.hpp"

namespace eng {

namespace fs = std::filesystem;

bool ReadPngSize(const std::string& file, int& width, int& height) {
  std::ifstream in(file, std::ios::binary);
  std::array<unsigned char, 24> h{};
  if (!in.read(reinterpret_cast<char*>(h.data()), h.size())) return false;
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (std::memcmp(h.data(), kSignature, 8) != 0 || std::memcmp(h.data() + 12, "IHDR", 4) != 0) return false;
  auto be32 = [&](int at) {
    return static_cast<int>((std::uint32_t{h[at]} << 24) | (std::uint32_t{h[at + 1]} << 16) |
                            (std::uint32_t{h[at + 2]} << 8) | h[at + 3]);
  };
  width = be32(16);
  height = be32(20);
  return width > 0 && height > 0;
}

std::string PictureFile(const std::string& dir, const std::string& path, int& density) {
  std::error_code ec;
  for (density = kMaxPictureDensity; density > 1; --density) {
    std::string file = dir + "/" + path + "@" + std::to_string(density) + "x.png";
    if (fs::is_regular_file(file, ec)) return file;
  }
  return dir + "/" + path + ".png";
}

std::string PictureStem(const std::string& fileStem) {
  const std::size_t at = fileStem.rfind('@');
  if (at == std::string::npos || fileStem.size() != at + 3 || fileStem.back() != 'x') return fileStem;
  const char n = fileStem[at + 1];
  return n >= '2' && n <= '0' + kMaxPictureDensity ? fileStem.substr(0, at) : fileStem;
}

namespace {
// Expects ARGB8888.
bool IsOpaque(SDL_Surface* s) {
  if (s->format->format != SDL_PIXELFORMAT_ARGB8888 || SDL_MUSTLOCK(s)) return false;
  for (int y = 0; y < s->h; ++y) {
    const auto* row = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(s->pixels) + y * s->pitch);
    for (int x = 0; x < s->w; ++x) {
      if ((row[x] >> 24) != 0xFF) return false;
    }
  }
  return true;
}
}  // namespace

SdlResources::SdlResources(std::string assetsDir, SDL_Renderer* renderer, std::weak_ptr<void> rendererAlive,
                           SdlMixer* mixer, Log& log)
    : dir_(std::move(assetsDir)), renderer_(renderer), alive_(std::move(rendererAlive)), mixer_(mixer), log_(log) {}

void SdlResources::Attach(Picture& picture, SDL_Surface* surface) {
  picture.width = surface->w;
  picture.height = surface->h;
  if (!renderer_) return;
  // The software renderer blends ARGB8888 onto its ARGB8888 frame on a fast path; other layouts
  // (PNGs load as RGBA) take a generic one about eight times slower.
  sdl::Surface converted;
  if (surface->format->format != SDL_PIXELFORMAT_ARGB8888) {
    converted.reset(SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_ARGB8888, 0));
    if (converted) surface = converted.get();
  }
  picture.opaque = IsOpaque(surface);
  SDL_Texture* tex = SDL_CreateTextureFromSurface(renderer_, surface);
  if (!tex) {
    log_.Error("Picture " + picture.name + " cannot be made a texture: " + SDL_GetError());
    return;
  }
  SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
  SDL_SetTextureScaleMode(tex, SDL_ScaleModeLinear);
  std::weak_ptr<void> alive = alive_;
  picture.texture = std::shared_ptr<void>(tex, [alive](void* t) {
    if (!alive.expired()) SDL_DestroyTexture(static_cast<SDL_Texture*>(t));
  });
}

PictureRef SdlResources::LoadPicture(const std::string& path) {
  if (auto it = pictures_.find(path); it != pictures_.end()) return it->second;
  auto pic = std::make_shared<Picture>();
  pic->name = path;
  int density = 1;
  const std::string file = PictureFile(dir_, path, density);
  pic->pixelsPerUnit = 100.0f * static_cast<float>(density);
  if (renderer_) {
    sdl::Surface surface(IMG_Load(file.c_str()));
    if (surface) {
      Attach(*pic, surface.get());
    } else {
      log_.Error("Missing picture " + path + " (" + file + "): " + IMG_GetError());
    }
  } else if (!ReadPngSize(file, pic->width, pic->height)) {
    log_.Error("Missing picture " + path + " (" + file + ")");
  }
  pictures_.emplace(path, pic);
  return pic;
}

std::vector<PictureRef> SdlResources::LoadPictures(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir_ + "/" + folder, ec)) {
    if (entry.is_regular_file(ec) && entry.path().extension() == ".png") {
      names.push_back(PictureStem(entry.path().stem().string()));
    }
  }
  if (ec) log_.Error("Missing picture folder " + folder + " (" + dir_ + "/" + folder + ")");
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  std::vector<PictureRef> out;
  for (const std::string& n : names) out.push_back(LoadPicture(folder + "/" + n));
  return out;
}

ClipRef SdlResources::LoadClip(const std::string& path) {
  if (auto it = clips_.find(path); it != clips_.end()) return it->second;
  ClipRef clip;
  bool found = false;
  for (const char* ext : {".ogg", ".wav"}) {
    const std::string file = dir_ + "/" + path + ext;
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) continue;
    found = true;
    if (mixer_) {
      clip = mixer_->Load(file, path);
    } else if (const float len = DecodeLength(file); len >= 0) {
      auto c = std::make_shared<Clip>();
      c->name = path;
      c->length = len;
      clip = c;
    }
    if (!clip) log_.Error("Clip " + path + " (" + file + ") cannot be read: " + Mix_GetError());
    break;
  }
  if (!found) log_.Error("Missing clip " + path + " (" + dir_ + "/" + path + ".ogg or .wav)");
  if (!clip) {
    auto silent = std::make_shared<Clip>();
    silent->name = path;
    clip = silent;
  }
  clips_.emplace(path, clip);
  return clip;
}

bool SdlResources::DecodePicture(std::span<const unsigned char> bytes, Picture& picture) {
  SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
  sdl::Surface surface(rw ? IMG_Load_RW(rw, 1) : nullptr);
  if (!surface) {
    log_.Error("Picture " + picture.name + " cannot be decoded: " + IMG_GetError());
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
