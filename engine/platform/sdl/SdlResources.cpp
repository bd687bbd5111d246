#include "engine/platform/sdl/SdlResources.hpp"

#include <SDL_image.h>

#include <algorithm>
#include <array>
#include <cmath>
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
// Which source pixels (index, overlap) each of `outCount` new pixels covers, for a shrink of
// num/den: source pixel j spans [j*num, (j+1)*num) and new pixel i spans [i*den, (i+1)*den).
std::vector<std::vector<std::pair<int, int>>> Spans(int outCount, int num, int den) {
  std::vector<std::vector<std::pair<int, int>>> out(static_cast<std::size_t>(outCount));
  for (int i = 0; i < outCount; ++i) {
    for (int j = i * den / num; j * num < (i + 1) * den; ++j) {
      const int w = std::min((j + 1) * num, (i + 1) * den) - std::max(j * num, i * den);
      if (w > 0) out[static_cast<std::size_t>(i)].emplace_back(j, w);
    }
  }
  return out;
}

// One source row as bytes r g b a.
void RowRgba(SDL_Surface* s, int y, bool keyed, Uint32 key, std::vector<Uint8>& out) {
  const SDL_PixelFormat* f = s->format;
  const Uint8* row = static_cast<const Uint8*>(s->pixels) + static_cast<std::ptrdiff_t>(y) * s->pitch;
  out.resize(static_cast<std::size_t>(s->w) * 4);
  for (int x = 0; x < s->w; ++x) {
    Uint8* o = &out[static_cast<std::size_t>(x) * 4];
    if (f->BytesPerPixel == 1) {
      const SDL_Color c = f->palette->colors[row[x] < f->palette->ncolors ? row[x] : 0];
      o[0] = c.r, o[1] = c.g, o[2] = c.b, o[3] = keyed && row[x] == key ? 0 : c.a;
    } else {
      Uint32 p = 0;
      std::memcpy(&p, row + x * 4, 4);
      o[0] = static_cast<Uint8>((p & f->Rmask) >> f->Rshift);
      o[1] = static_cast<Uint8>((p & f->Gmask) >> f->Gshift);
      o[2] = static_cast<Uint8>((p & f->Bmask) >> f->Bshift);
      o[3] = f->Amask ? static_cast<Uint8>((p & f->Amask) >> f->Ashift) : 255;
    }
  }
}
}  // namespace

SDL_Surface* ShrinkSurface(SDL_Surface* source, int num, int den) {
  if (!source || num <= 0 || den < num || source->w % den != 0 || source->h % den != 0) return nullptr;
  sdl::Surface converted;
  const SDL_PixelFormat* f = source->format;
  const bool readable = (f->BytesPerPixel == 1 && f->palette) ||
                        (f->BytesPerPixel == 4 && !SDL_ISPIXELFORMAT_INDEXED(f->format));
  if (!readable) {
    converted.reset(SDL_ConvertSurfaceFormat(source, SDL_PIXELFORMAT_ARGB8888, 0));
    if (!converted) return nullptr;
    source = converted.get();
  }
  const int outW = source->w / den * num, outH = source->h / den * num;
  sdl::Surface out(SDL_CreateRGBSurfaceWithFormat(0, outW, outH, 32, SDL_PIXELFORMAT_ARGB8888));
  if (!out || SDL_LockSurface(source) != 0) return nullptr;
  Uint32 key = 0;
  const bool keyed = SDL_GetColorKey(source, &key) == 0;
  const auto xs = Spans(outW, num, den), ys = Spans(outH, num, den);
  const Uint32 total = static_cast<Uint32>(den * den);
  std::vector<Uint8> row;
  std::vector<Uint32> acc(static_cast<std::size_t>(outW) * 4);
  for (int oy = 0; oy < outH; ++oy) {
    std::fill(acc.begin(), acc.end(), 0u);
    for (const auto& [sy, wy] : ys[static_cast<std::size_t>(oy)]) {
      RowRgba(source, sy, keyed, key, row);
      for (int ox = 0; ox < outW; ++ox) {
        Uint32* a = &acc[static_cast<std::size_t>(ox) * 4];
        for (const auto& [sx, wx] : xs[static_cast<std::size_t>(ox)]) {
          const Uint8* p = &row[static_cast<std::size_t>(sx) * 4];
          const Uint32 wa = static_cast<Uint32>(wx * wy) * p[3];
          a[0] += wa * p[0];
          a[1] += wa * p[1];
          a[2] += wa * p[2];
          a[3] += wa;
        }
      }
    }
    auto* dst = reinterpret_cast<Uint32*>(static_cast<Uint8*>(out->pixels) + static_cast<std::ptrdiff_t>(oy) * out->pitch);
    for (int ox = 0; ox < outW; ++ox) {
      const Uint32* a = &acc[static_cast<std::size_t>(ox) * 4];
      const Uint32 alpha = (a[3] + total / 2) / total;
      Uint32 r = 0, g = 0, b = 0;
      if (a[3] > 0) {
        r = (a[0] + a[3] / 2) / a[3];
        g = (a[1] + a[3] / 2) / a[3];
        b = (a[2] + a[3] / 2) / a[3];
      }
      dst[ox] = (alpha << 24) | (r << 16) | (g << 8) | b;
    }
  }
  SDL_UnlockSurface(source);
  return out.release();
}

int SdlResources::KeptDensity(int stored) const {
  if (screenWidth_ <= 0) return stored;
  const float needed = static_cast<float>(screenWidth_) / kDesignWidth * kLargestDrawScale;
  return std::clamp(static_cast<int>(std::ceil(needed - 1e-3f)), 1, stored);
}

SdlResources::SdlResources(std::string assetsDir, SDL_Renderer* renderer, std::weak_ptr<void> rendererAlive,
                           SdlMixer* mixer, Log& log)
    : dir_(std::move(assetsDir)), renderer_(renderer), alive_(std::move(rendererAlive)), mixer_(mixer), log_(log) {}

SDL_Texture* MakePictureTexture(SDL_Renderer* renderer, SDL_Surface* surface, bool* opaque) {
  // The software renderer blends ARGB8888 onto its ARGB8888 frame on a fast path; other layouts
  // (PNGs load as RGBA) take a generic one about eight times slower.
  sdl::Surface converted;
  if (surface->format->format != SDL_PIXELFORMAT_ARGB8888) {
    converted.reset(SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_ARGB8888, 0));
    if (converted) surface = converted.get();
  }
  if (opaque) *opaque = IsOpaque(surface);
  SDL_Texture* tex = SDL_CreateTextureFromSurface(renderer, surface);
  if (!tex) return nullptr;
  SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
  SDL_SetTextureScaleMode(tex, SDL_ScaleModeLinear);
  return tex;
}

PictureTexture::PictureTexture(SDL_Texture* texture, int width, int height, std::weak_ptr<void> rendererAlive,
                               SDL_Renderer* renderer, Remake remake)
    : texture_(texture), width_(width), height_(height), alive_(std::move(rendererAlive)), renderer_(renderer),
      remake_(std::move(remake)) {}

PictureTexture::~PictureTexture() { Free(); }

void PictureTexture::Free() {
  // Textures still held when the renderer went died with it.
  if (texture_ && !alive_.expired()) SDL_DestroyTexture(texture_);
  texture_ = nullptr;
}

SDL_Texture* PictureTexture::Get() {
  if (clock) used_ = *clock;
  if (texture_ || !remake_ || alive_.expired()) return texture_;
  sdl::Surface surface = remake_();
  if (surface) texture_ = MakePictureTexture(renderer_, surface.get(), nullptr);
  return texture_;
}

void PictureTexture::ReleaseIfUnusedSince(std::uint64_t frame) {
  if (remake_ && used_ < frame) Free();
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
  picture.texture = std::make_shared<PictureTexture>(tex, surface->w, surface->h, alive_, renderer_, nullptr);
}

namespace {
// A picture file's pixels at `kept` of its `density` pixels per design pixel (as stored when the
// shrink cannot be made).
sdl::Surface ReadPicture(const std::string& file, int density, int kept) {
  sdl::Surface surface(IMG_Load(file.c_str()));
  if (surface && kept < density) {
    if (sdl::Surface shrunk(ShrinkSurface(surface.get(), kept, density)); shrunk) return shrunk;
  }
  return surface;
}
}  // namespace

PictureRef SdlResources::LoadPicture(const std::string& path) {
  auto it = pictures_.find(path);
  if (it != pictures_.end()) {
    if (PictureRef held = it->second.lock()) return held;
  }
  auto pic = std::make_shared<Picture>();
  pic->name = path;
  int density = 1;
  const std::string file = PictureFile(dir_, path, density);
  // A shrink needs sizes its density divides; the built pictures all have them.
  int kept = KeptDensity(density);
  int width = 0, height = 0;
  if (ReadPngSize(file, width, height) && (width % density != 0 || height % density != 0)) kept = density;
  pic->pixelsPerUnit = 100.0f * static_cast<float>(kept);
  if (renderer_) {
    sdl::Surface surface = ReadPicture(file, density, kept);
    if (surface) {
      if (kept < density && surface->w * density != width * kept) {  // kept as stored
        kept = density;
        pic->pixelsPerUnit = 100.0f * static_cast<float>(density);
      }
      pic->width = surface->w;
      pic->height = surface->h;
      if (SDL_Texture* tex = MakePictureTexture(renderer_, surface.get(), &pic->opaque)) {
        // Made again from the file when it was let go: the same pixels as now.
        auto held = std::make_shared<PictureTexture>(tex, surface->w, surface->h, alive_, renderer_,
                                                     [file, density, kept] { return ReadPicture(file, density, kept); });
        held->clock = frame_;
        held->Get();
        fromFiles_.push_back(held);
        pic->texture = std::move(held);
      } else {
        log_.Error("Picture " + path + " cannot be made a texture: " + SDL_GetError());
      }
    } else {
      log_.Error("Missing picture " + path + " (" + file + "): " + IMG_GetError());
    }
  } else if (width > 0 && height > 0) {
    pic->width = kept < density ? width / density * kept : width;
    pic->height = kept < density ? height / density * kept : height;
  } else {
    log_.Error("Missing picture " + path + " (" + file + ")");
  }
  if (it != pictures_.end()) {
    it->second = pic;
  } else {
    pictures_.emplace(path, pic);
  }
  return pic;
}

void SdlResources::EndFrame() {
  ++*frame_;
  if (*frame_ % kKeepFrames != 0) return;
  std::erase_if(fromFiles_, [](const auto& w) { return w.expired(); });
  for (const auto& w : fromFiles_) {
    if (auto t = w.lock(); t && *frame_ > kKeepFrames) t->ReleaseIfUnusedSince(*frame_ - kKeepFrames);
  }
}

std::size_t SdlResources::LoadedFilePictures() const {
  std::size_t n = 0;
  for (const auto& w : fromFiles_) {
    if (auto t = w.lock(); t && t->Loaded()) ++n;
  }
  return n;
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
