#include "engine/platform/sdl/pictures/PictureTexture.hpp"

#include <SDL_image.h>

#include <algorithm>
#include <new>

#include "engine/platform/sdl/AssetRWops.hpp"
#include "engine/platform/sdl/pictures/PngStream.hpp"
#include "engine/platform/sdl/pictures/ReadThreads.hpp"
#include "engine/platform/sdl/pictures/Shrink.hpp"

namespace eng {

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

// A picture file's pixels at `kept` of its `density` pixels per design pixel (as stored when the
// shrink cannot be made).
sdl::Surface ReadPicture(const FileAccess& files, const std::string& file, int density, int kept, Log& log) {
  sdl::RWops rw = OpenAssetRW(files, file);
  sdl::Surface surface(rw ? IMG_Load_RW(rw.release(), 1) : nullptr);
  if (!surface) {
    log.Error("Picture " + files.Where(file) + " cannot be read: " + IMG_GetError());
    return surface;
  }
  if (kept < density) {
    if (sdl::Surface shrunk(ShrinkSurface(surface.get(), kept, density)); shrunk) return shrunk;
  }
  return surface;
}

// A streaming ARGB8888 texture, locked for its pixels to be written; null when it cannot be made.
SDL_Texture* LockedTexture(SDL_Renderer* renderer, int w, int h, void** pixels, int* pitch) {
  SDL_Texture* t = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
  if (t && SDL_LockTexture(t, nullptr, pixels, pitch) != 0) {
    SDL_DestroyTexture(t);
    t = nullptr;
  }
  return t;
}

// A picture file's rows into `into`, away from the main thread; `into.ok` tells whether it could.
void ReadInto(const FileAccess& files, const std::string& file, int density, int kept, DecodedPicture& into) {
  bool opaque = false;
  try {
    StreamPicture(nullptr, files, file, density, kept, opaque, &into);
  } catch (const std::exception&) {
    into.ok = false;  // read again the usual way, which logs why it cannot
  }
}

}  // namespace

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

// The picture's texture: streamed from the file, or read whole when it cannot be.
SDL_Texture* ReadPictureTexture(SDL_Renderer* renderer, const FileAccess& files, const std::string& file, int density,
                                int kept, Log& log, bool& opaque) {
  if (SDL_Texture* t = StreamPicture(renderer, files, file, density, kept, opaque)) return t;
  sdl::Surface surface = ReadPicture(files, file, density, kept, log);
  return surface ? MakePictureTexture(renderer, surface.get(), &opaque) : nullptr;
}

PictureTexture::PictureTexture(SDL_Texture* texture, bool opaque, int width, int height,
                               std::weak_ptr<void> rendererAlive, SDL_Renderer* renderer, Remake remake)
    : texture_(texture), opaque_(opaque), made_(texture != nullptr), width_(width), height_(height),
      alive_(std::move(rendererAlive)), renderer_(renderer), remake_(std::move(remake)) {}

PictureTexture::~PictureTexture() { Free(); }

void PictureTexture::Free() {
  FinishReading();
  // Textures still held when the renderer went died with it.
  if (!alive_.expired()) {
    if (texture_) SDL_DestroyTexture(texture_);
    if (stretched_) SDL_DestroyTexture(stretched_);
  }
  texture_ = stretched_ = nullptr;
}

SDL_Texture* PictureTexture::TakeStretched(int w, int h) {
  FinishReading();
  if (!stretched_) return nullptr;
  SDL_Texture* copy = stretched_;
  stretched_ = nullptr;
  if (stretchedW_ == w && stretchedH_ == h) return copy;
  if (!alive_.expired()) SDL_DestroyTexture(copy);
  return nullptr;
}

void StretchSizes::Note(int w, int h, int toW, int toH) {
  std::erase_if(entries_, [&](const Entry& e) { return e.w == w && e.h == h; });
  entries_.insert(entries_.begin(), Entry{w, h, toW, toH});
}

bool StretchSizes::Find(int w, int h, int& toW, int& toH) const {
  for (const Entry& e : entries_) {
    if (e.w != w || e.h != h) continue;
    toW = e.toW;
    toH = e.toH;
    return true;
  }
  return false;
}

void PictureTexture::Make() {
  if (pending_) FinishReading();
  if (texture_ || !remake_ || alive_.expired()) return;
  made_ = true;
  texture_ = remake_(opaque_);
}

SDL_Texture* PictureTexture::Get() {
  if (clock) used_ = std::max(used_, *clock);
  Make();
  return texture_;
}

bool PictureTexture::Prepare(std::uint64_t keepUntil) {
  if (made_ || !remake_) return false;
  Make();
  used_ = keepUntil;
  return true;
}

void PictureTexture::ReleaseIfUnusedSince(std::uint64_t frame) {
  if (remake_ && !pending_ && used_ < frame) Free();
}

struct PictureTexture::PendingRead {
  SDL_Texture* texture = nullptr;  // locked until the read is taken in
  DecodedPicture decoded;
  // The stretched copy made beside it (locked too), when the size it is drawn at is known.
  SDL_Texture* stretched = nullptr;
  void* stretchedPixels = nullptr;
  int stretchedPitch = 0, stretchedW = 0, stretchedH = 0;
  bool stretchedOk = false;
  // Then the picture's own pixels are only read into this, on the reading thread, and go once
  // stretched: the copy is what is drawn.
  std::unique_ptr<Uint32[]> own;
  std::shared_ptr<ReadJob> job;
  std::uint64_t keepUntil = 0;
};

bool PictureTexture::StartReading(std::uint64_t keepUntil) {
  if (!kStreamsPictures || made_ || pending_ || !remake_ || file_.empty() || alive_.expired() || ReadThreads().empty()) return false;
  auto read = std::make_unique<PendingRead>();
  int toW = 0, toH = 0;
  if (stretches && stretches->Find(width_, height_, toW, toH)) {
    read->stretched = LockedTexture(renderer_, toW, toH, &read->stretchedPixels, &read->stretchedPitch);
    read->stretchedW = toW;
    read->stretchedH = toH;
  }
  if (read->stretched) {
    read->own.reset(new (std::nothrow) Uint32[static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_)]);
    read->decoded.pixels = read->own.get();
    read->decoded.pitch = width_ * 4;
  }
  if (!read->own) {
    read->texture = LockedTexture(renderer_, width_, height_, &read->decoded.pixels, &read->decoded.pitch);
    if (!read->texture) {
      if (read->stretched) SDL_DestroyTexture(read->stretched);
      return false;
    }
  }
  read->decoded.w = width_;
  read->decoded.h = height_;
  read->keepUntil = keepUntil;
  PendingRead* r = read.get();
  r->job = ReadThreads().front()->Post([r, files = files_, file = file_, density = density_, kept = kept_] {
    ReadInto(*files, file, density, kept, r->decoded);
    if (!r->decoded.ok || !r->stretched) return;
    // What the software renderer does when it stretches the picture onto a copy with nothing
    // blended or tinted: SDL's linear stretch, surface to surface.
    sdl::Surface from(SDL_CreateRGBSurfaceWithFormatFrom(r->decoded.pixels, r->decoded.w, r->decoded.h, 32,
                                                         r->decoded.pitch, SDL_PIXELFORMAT_ARGB8888));
    sdl::Surface to(SDL_CreateRGBSurfaceWithFormatFrom(r->stretchedPixels, r->stretchedW, r->stretchedH, 32,
                                                       r->stretchedPitch, SDL_PIXELFORMAT_ARGB8888));
    r->stretchedOk = from && to && SDL_SoftStretchLinear(from.get(), nullptr, to.get(), nullptr) == 0;
    from.reset();
    r->own.reset();
  });
  pending_ = std::move(read);
  return true;
}

bool PictureTexture::ReadingDone() const { return pending_ && pending_->job->Done(); }

void PictureTexture::FinishReading() {
  if (!pending_) return;
  std::unique_ptr<PendingRead> read = std::move(pending_);
  read->job->Wait();
  if (alive_.expired()) return;  // the texture died with the renderer
  if (read->texture) SDL_UnlockTexture(read->texture);
  if (read->stretched) {
    SDL_UnlockTexture(read->stretched);
    if (read->stretchedOk && read->decoded.ok && !texture_ && !stretched_) {
      SDL_SetTextureScaleMode(read->stretched, SDL_ScaleModeLinear);
      stretched_ = read->stretched;
      stretchedW_ = read->stretchedW;
      stretchedH_ = read->stretchedH;
    } else {
      SDL_DestroyTexture(read->stretched);
    }
  }
  if (!read->texture) {  // only the copy was made
    if (stretched_) TakeIn(nullptr, read->decoded.opaque, read->keepUntil);
    return;  // else read again the usual way when asked for
  }
  if (!read->decoded.ok || texture_) {
    SDL_DestroyTexture(read->texture);
    return;
  }
  TakeIn(read->texture, read->decoded.opaque, read->keepUntil);
}

void PictureTexture::TakeIn(SDL_Texture* texture, bool opaque, std::uint64_t keepUntil) {
  if (texture) {
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(texture, SDL_ScaleModeLinear);
    texture_ = texture;
  }
  opaque_ = opaque;
  made_ = true;
  used_ = std::max(used_, keepUntil);
  if (learned_) learned_(opaque_);
}

void PictureTexture::MakeTogether(std::vector<PictureTexture*> pictures) {
  if (!kStreamsPictures) return;
  std::sort(pictures.begin(), pictures.end());
  pictures.erase(std::unique(pictures.begin(), pictures.end()), pictures.end());
  for (PictureTexture* p : pictures) {
    if (p) p->FinishReading();
  }
  std::erase_if(pictures, [](const PictureTexture* p) {
    return !p || p->texture_ || p->stretched_ || !p->remake_ || p->file_.empty() || p->alive_.expired();
  });
  if (pictures.size() < 2) return;
  // The biggest first, read by this thread itself: the frame waits at least that long anyway.
  std::stable_sort(pictures.begin(), pictures.end(), [](const PictureTexture* a, const PictureTexture* b) {
    return static_cast<long>(a->width_) * a->height_ > static_cast<long>(b->width_) * b->height_;
  });
  // The textures are made and locked here; the threads only write their rows.
  std::vector<DecodedPicture> decoded(pictures.size());
  std::vector<SDL_Texture*> made(pictures.size(), nullptr);
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    PictureTexture& p = *pictures[i];
    made[i] = LockedTexture(p.renderer_, p.width_, p.height_, &decoded[i].pixels, &decoded[i].pitch);
    decoded[i].w = p.width_;
    decoded[i].h = p.height_;
    if (!made[i]) decoded[i].pixels = nullptr;
  }
  SideBySide(pictures.size(), [&](std::size_t i) {
    if (decoded[i].pixels) {
      const PictureTexture& p = *pictures[i];
      ReadInto(*p.files_, p.file_, p.density_, p.kept_, decoded[i]);
    }
  });
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    if (!made[i]) continue;
    SDL_UnlockTexture(made[i]);
    if (!decoded[i].ok) {
      SDL_DestroyTexture(made[i]);
      continue;
    }
    PictureTexture& p = *pictures[i];
    p.TakeIn(made[i], decoded[i].opaque, p.clock ? *p.clock : 0);
  }
}
}  // namespace eng
