#include "engine/platform/sdl/pictures/PictureTexture.hpp"

#include <algorithm>
#include <cstring>
#include <deque>
#include <iterator>
#include <new>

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
  std::unique_ptr<AssetFile> in = files.Open(file);
  sdl::Surface surface(in ? ReadPng(*in) : nullptr);
  if (!surface) {
    log.Error("Picture " + files.Where(file) + " cannot be read: " + (in ? SDL_GetError() : "no such file"));
    return surface;
  }
  if (kept < density) {
    if (sdl::Surface shrunk(ShrinkSurface(surface.get(), kept, density)); shrunk) return shrunk;
  }
  return surface;
}

// Textures of plain memory (the software renderer's) that pictures let go, kept a while by size
// for the next picture of that size (a new question's cards have the last one's sizes):
// making one costs about as much as decoding into it, its memory cleared and mapped page by page
// on the main thread. The longest kept go first past one screen's worth of pixels. Main thread only.
struct Spare {
  SDL_Renderer* renderer;
  std::weak_ptr<void> alive;
  SDL_Texture* texture;
  int w, h;
  std::uint64_t since;  // the frame it was let go in
};
constexpr std::uint64_t kSpareFrames = 900;
std::deque<Spare> spares;
std::size_t spareBytes = 0, spareBudget = 0;

std::size_t BytesOf(const Spare& s) { return static_cast<std::size_t>(s.w) * static_cast<std::size_t>(s.h) * 4; }

// Lets the oldest spares go while `keep` is passed or they are too old.
void DropSpares(std::size_t keep, std::uint64_t now) {
  while (!spares.empty() && (spareBytes > keep || spares.front().since + kSpareFrames < now)) {
    const Spare& s = spares.front();
    if (!s.alive.expired()) SDL_DestroyTexture(s.texture);  // else it died with its renderer
    spareBytes -= BytesOf(s);
    spares.pop_front();
  }
}

SDL_Texture* TakeSpare(SDL_Renderer* renderer, int w, int h, std::uint64_t now) {
  DropSpares(spareBudget, now);
  for (auto it = spares.rbegin(); it != spares.rend(); ++it) {
    if (it->renderer != renderer || it->w != w || it->h != h || it->alive.expired()) continue;
    SDL_Texture* t = it->texture;
    spareBytes -= BytesOf(*it);
    spares.erase(std::next(it).base());
    return t;
  }
  return nullptr;
}

// `texture` (owned) is let go: kept as a spare where it is plain memory a picture can be read into.
void LetGo(SDL_Renderer* renderer, const std::weak_ptr<void>& alive, SDL_Texture* texture, std::uint64_t now) {
  if (!texture || alive.expired()) return;
  Uint32 format = 0;
  int access = 0, w = 0, h = 0;
  SDL_RendererInfo info{};
  const bool plain = SDL_QueryTexture(texture, &format, &access, &w, &h) == 0 && format == SDL_PIXELFORMAT_ARGB8888 &&
                     access == SDL_TEXTUREACCESS_STREAMING && SDL_GetRendererInfo(renderer, &info) == 0 && info.name &&
                     std::strcmp(info.name, "software") == 0;
  int ow = 0, oh = 0;
  if (plain) SDL_GetRendererOutputSize(renderer, &ow, &oh);
  spareBudget = static_cast<std::size_t>(std::max(ow, 0)) * static_cast<std::size_t>(std::max(oh, 0)) * 4;
  if (!plain || static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4 > spareBudget / 2) {
    SDL_DestroyTexture(texture);
    return;
  }
  // As a texture is made: none of the tint or opacity of the picture it held.
  SDL_SetTextureColorMod(texture, 255, 255, 255);
  SDL_SetTextureAlphaMod(texture, 255);
  SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
  SDL_SetTextureScaleMode(texture, SDL_ScaleModeLinear);
  spares.push_back(Spare{renderer, alive, texture, w, h, now});
  spareBytes += BytesOf(spares.back());
  DropSpares(spareBudget, now);
}

// A streaming ARGB8888 texture (a spare of that size, or made), locked for its pixels to be
// written (every one of them: a spare holds another picture's); null when it cannot be made.
SDL_Texture* LockedTexture(SDL_Renderer* renderer, int w, int h, void** pixels, int* pitch, std::uint64_t now) {
  SDL_Texture* t = TakeSpare(renderer, w, h, now);
  if (!t) t = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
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

// A read picture stretched onto a w x h copy as the software renderer stretches one with nothing
// blended or tinted: SDL's linear stretch, surface to surface. False when it could not be.
bool StretchInto(const DecodedPicture& from, void* pixels, int pitch, int w, int h) {
  sdl::Surface source(
      SDL_CreateRGBSurfaceWithFormatFrom(from.pixels, from.w, from.h, 32, from.pitch, SDL_PIXELFORMAT_ARGB8888));
  sdl::Surface copy(SDL_CreateRGBSurfaceWithFormatFrom(pixels, w, h, 32, pitch, SDL_PIXELFORMAT_ARGB8888));
  return source && copy && SDL_SoftStretchLinear(source.get(), nullptr, copy.get(), nullptr) == 0;
}

}  // namespace

KeptTextures::~KeptTextures() {
  if (alive_.expired()) return;  // they died with the renderer
  for (const Entry& e : entries_) SDL_DestroyTexture(e.texture);
}

void KeptTextures::Put(std::uintptr_t file, SDL_Texture* texture, bool opaque) {
  int w = 0, h = 0;
  SDL_QueryTexture(texture, nullptr, nullptr, &w, &h);
  const std::size_t bytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
  const bool known = std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.file == file; });
  if (known || alive_.expired()) {  // the same pixels are kept already
    if (!alive_.expired()) SDL_DestroyTexture(texture);
    return;
  }
  entries_.push_back({file, texture, opaque, bytes});
  bytes_ += bytes;
  largest_ = std::max(largest_, bytes);
  while (bytes_ > kLargest * largest_ && !entries_.empty()) {
    SDL_DestroyTexture(entries_.front().texture);
    bytes_ -= entries_.front().bytes;
    entries_.pop_front();
  }
}

SDL_Texture* KeptTextures::TakeOfSize(int w, int h) {
  if (alive_.expired()) return nullptr;
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    int tw = 0, th = 0;
    if (SDL_QueryTexture(it->texture, nullptr, nullptr, &tw, &th) != 0 || tw != w || th != h) continue;
    SDL_Texture* t = it->texture;
    bytes_ -= it->bytes;
    entries_.erase(it);
    return t;
  }
  return nullptr;
}

SDL_Texture* KeptTextures::Take(std::uintptr_t file, bool& opaque) {
  const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.file == file; });
  if (it == entries_.end() || alive_.expired()) return nullptr;
  SDL_Texture* t = it->texture;
  opaque = it->opaque;
  bytes_ -= it->bytes;
  entries_.erase(it);
  return t;
}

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
    if (texture_ && kept && fileId_ != 0) {
      kept->Put(fileId_, texture_, opaque_);
    } else if (texture_) {
      LetGo(renderer_, alive_, texture_, Now());
    }
    LetGo(renderer_, alive_, stretched_, Now());
  }
  texture_ = stretched_ = nullptr;
}

SDL_Texture* PictureTexture::TakeStretched(int w, int h) {
  FinishReading();
  if (!stretched_) return nullptr;
  SDL_Texture* copy = stretched_;
  stretched_ = nullptr;
  if (stretchedW_ == w && stretchedH_ == h) return copy;
  LetGo(renderer_, alive_, copy, Now());
  return nullptr;
}

void StretchSizes::Note(int w, int h, int toW, int toH) {
  std::erase_if(entries_, [&](const Entry& e) { return e.w == w && e.h == h; });
  entries_.insert(entries_.begin(), Entry{w, h, toW, toH});
}

void StretchSizes::CopyGone(std::uintptr_t file) {
  const auto it = copies_.find(file);
  if (it != copies_.end() && --it->second <= 0) copies_.erase(it);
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
  if (TakeKept(0)) return;
  // Read on a reading thread where there is one; here what cannot be read so.
  if (!file_.empty()) MakeTogether({this});
  if (texture_) return;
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
  // Where the texture is plain memory (the software renderer): locked until the read is taken in.
  // Where it is uploaded: made once the read is done and filled from `own` a slice at a time.
  SDL_Texture* texture = nullptr;
  DecodedPicture decoded;
  // The stretched copy made beside it (locked too), when the size it is drawn at is known.
  SDL_Texture* stretched = nullptr;
  void* stretchedPixels = nullptr;
  int stretchedPitch = 0, stretchedW = 0, stretchedH = 0;
  bool stretchedOk = false;
  // The picture's own pixels as read, where they are not read into the texture itself: uploaded
  // from here, or stretched from here and let go on the reading thread (the copy is what is drawn).
  std::unique_ptr<Uint32[]> own;
  int uploaded = 0;  // rows of `own` in `texture` so far
  std::shared_ptr<ReadJob> job;
  // Where there is no reading thread: read here instead, a few rows a frame (`job` stays empty),
  // each few uploaded through `chunk` as they are read.
  std::unique_ptr<PngRowReader> rows;
  bool rowsDone = false;
  std::vector<Uint32> chunk;
  bool Decoded() const { return job ? job->Done() : rowsDone; }
  // Up to `n` more rows read here and put in the texture.
  void ReadHere(int n) {
    if (rowsDone || !rows) return;
    const int w = decoded.w;
    n = std::clamp(n, 1, decoded.h);
    chunk.resize(static_cast<std::size_t>(n) * static_cast<std::size_t>(w));
    const int first = uploaded;
    const int got = rows->Read(n, chunk.data(), w * 4, rowsDone);
    const SDL_Rect slice{0, first, w, got};
    if (got > 0 && (!texture || SDL_UpdateTexture(texture, &slice, chunk.data(), w * 4) != 0)) {
      decoded.ok = false;
      rowsDone = true;
    }
    uploaded = first + got;
    if (rowsDone) {
      rows.reset();
      chunk = {};
    }
  }
  void Decode() {
    if (job) job->Wait();
    while (!rowsDone && rows) ReadHere(64);
  }
  std::uint64_t keepUntil = 0;
};

bool PictureTexture::TakeKept(std::uint64_t keepUntil) {
  if (texture_ || !kept || fileId_ == 0) return false;
  bool opaque = false;
  SDL_Texture* t = kept->Take(fileId_, opaque);
  if (!t) return false;
  TakeIn(t, opaque, keepUntil);
  return true;
}

bool PictureTexture::StartReading(std::uint64_t keepUntil) {
  // A picture made before is read again ahead where its texture is uploaded, and on the software
  // renderer once the renderer keeps no copy of its file (else it is drawn through that copy).
  // Where there is no reading thread, only uploaded textures are read ahead, here, a slice a frame.
  const bool copied = !stretches || stretches->HasCopy(fileId_);
  const bool here = ReadThreads().empty();
  if (texture_ || stretched_ || (made_ && !uploads_ && copied) || pending_ || !remake_ || file_.empty() ||
      alive_.expired() || (here && !uploads_))
    return false;
  if (TakeKept(keepUntil)) return true;
  auto read = std::make_unique<PendingRead>();
  const auto ownPixels = [&] {
    read->own.reset(new (std::nothrow) Uint32[static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_)]);
    read->decoded.pixels = read->own.get();
    read->decoded.pitch = width_ * 4;
    return read->own != nullptr;
  };
  if (uploads_) {
    // The texture is made now, so that the frame the read is done in only fills it. Read here,
    // each few rows go into it as they are read: the picture is never whole in memory.
    if ((!here && !ownPixels()) || !Upload(*read, 0)) return false;
  } else {
    int toW = 0, toH = 0;
    if (stretches && stretches->Find(width_, height_, toW, toH)) {
      read->stretched = LockedTexture(renderer_, toW, toH, &read->stretchedPixels, &read->stretchedPitch, Now());
      read->stretchedW = toW;
      read->stretchedH = toH;
    }
    // With a copy to stretch to, the picture's own pixels are needed only while its reading
    // thread reads and stretches it: that thread takes them when it starts, not while the read
    // waits its turn behind others.
    if (!read->stretched) {
      read->texture = LockedTexture(renderer_, width_, height_, &read->decoded.pixels, &read->decoded.pitch, Now());
      if (!read->texture) {
        if (read->stretched) SDL_DestroyTexture(read->stretched);
        return false;
      }
    }
  }
  read->decoded.w = width_;
  read->decoded.h = height_;
  read->keepUntil = keepUntil;
  if (here) {
    read->rows = std::make_unique<PngRowReader>(*files_, file_, density_, kept_, read->decoded);
    pending_ = std::move(read);
    return true;
  }
  PendingRead* r = read.get();
  r->job = ReadThreads().front()->Post([r, files = files_, file = file_, density = density_, kept = kept_] {
    if (r->stretched && !r->own) {
      r->own.reset(new (std::nothrow)
                       Uint32[static_cast<std::size_t>(r->decoded.w) * static_cast<std::size_t>(r->decoded.h)]);
      r->decoded.pixels = r->own.get();
      r->decoded.pitch = r->decoded.w * 4;
      if (!r->own) {
        r->decoded.ok = false;
        return;
      }
    }
    ReadInto(*files, file, density, kept, r->decoded);
    if (!r->decoded.ok || !r->stretched) return;
    r->stretchedOk = StretchInto(r->decoded, r->stretchedPixels, r->stretchedPitch, r->stretchedW, r->stretchedH);
    r->own.reset();
  });
  pending_ = std::move(read);
  return true;
}

bool PictureTexture::Upload(PendingRead& read, int rows) const {
  if (!read.texture) {
    // Making a big texture costs about as much as filling it: one of its size kept the longest
    // is filled again instead, where there is one.
    if (kept) read.texture = kept->TakeOfSize(width_, height_);
    if (!read.texture)
      read.texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, width_, height_);
    if (!read.texture) return false;
  }
  rows = std::min(rows, height_ - read.uploaded);
  if (rows <= 0) return true;
  const SDL_Rect slice{0, read.uploaded, width_, rows};
  const Uint32* from = read.own.get() + static_cast<std::size_t>(read.uploaded) * static_cast<std::size_t>(width_);
  if (SDL_UpdateTexture(read.texture, &slice, from, width_ * 4) != 0) return false;
  read.uploaded += rows;
  return true;
}

bool PictureTexture::Advance(std::size_t& pixels, std::size_t& readPixels) {
  if (!pending_) return true;
  PendingRead& r = *pending_;
  if (r.rows && !r.rowsDone) {
    // Rows read here, within what the frame has left for reading.
    const std::size_t rows = readPixels / static_cast<std::size_t>(width_);
    if (rows == 0) return false;
    readPixels -= rows * static_cast<std::size_t>(width_);
    r.ReadHere(static_cast<int>(std::min<std::size_t>(rows, static_cast<std::size_t>(height_))));
    if (!r.rowsDone) return false;
  }
  if (!r.Decoded()) return false;
  if (!uploads_ || !r.decoded.ok || alive_.expired()) {
    FinishReading();
    return true;
  }
  // A slice of rows a frame, within what the frame has left.
  const int rows = static_cast<int>(std::min<std::size_t>(pixels / static_cast<std::size_t>(width_),
                                                          static_cast<std::size_t>(height_)));
  if (rows == 0) return false;
  pixels -= static_cast<std::size_t>(rows) * static_cast<std::size_t>(width_);
  if (!Upload(r, rows) || r.uploaded == height_) {
    FinishReading();
    return true;
  }
  return false;
}

bool PictureTexture::ReadingDone() const { return pending_ && pending_->Decoded(); }

void PictureTexture::FinishReading() {
  if (!pending_) return;
  std::unique_ptr<PendingRead> read = std::move(pending_);
  read->Decode();
  if (alive_.expired()) return;  // the texture died with the renderer
  if (uploads_) {
    // The rest uploaded at once: the picture is needed now. A read that failed is read again the
    // usual way when asked for.
    const bool ok = read->decoded.ok && !texture_ && Upload(*read, height_) && read->uploaded == height_;
    if (!ok) {
      if (read->texture) SDL_DestroyTexture(read->texture);
      return;
    }
    TakeIn(read->texture, read->decoded.opaque, read->keepUntil);
    return;
  }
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

void PictureTexture::MakeTogether(std::vector<PictureTexture*> pictures, const std::vector<Size>& sizes) {
  // Each picture's size to draw at goes along with it through the sorting below.
  std::vector<std::pair<PictureTexture*, Size>> sized;
  for (std::size_t i = 0; i < pictures.size(); ++i) sized.emplace_back(pictures[i], i < sizes.size() ? sizes[i] : Size{});
  std::sort(sized.begin(), sized.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  sized.erase(std::unique(sized.begin(), sized.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
              sized.end());
  for (const auto& [p, size] : sized) {
    if (!p) continue;
    p->FinishReading();
    p->TakeKept(p->clock ? *p->clock : 0);
  }
  std::erase_if(sized, [](const auto& s) {
    const PictureTexture* p = s.first;
    return !p || p->texture_ || p->stretched_ || !p->remake_ || p->file_.empty() || p->alive_.expired();
  });
  if (sized.empty()) return;
  // The biggest first: the frame waits at least that long anyway.
  std::stable_sort(sized.begin(), sized.end(), [](const auto& a, const auto& b) {
    return static_cast<long>(a.first->width_) * a.first->height_ > static_cast<long>(b.first->width_) * b.first->height_;
  });
  pictures.clear();
  for (const auto& [p, size] : sized) pictures.push_back(p);
  // Where textures are plain memory they are made and locked here and the threads write their
  // rows; where they are uploaded, the threads read into memory and the textures are made and
  // filled here after.
  std::vector<DecodedPicture> decoded(pictures.size());
  std::vector<SDL_Texture*> made(pictures.size(), nullptr);
  std::vector<std::unique_ptr<Uint32[]>> own(pictures.size());
  // The copies stretched beside them: texture, pixels, pitch, whether made.
  struct Stretched {
    SDL_Texture* texture = nullptr;
    void* pixels = nullptr;
    int pitch = 0;
    bool ok = false;
  };
  std::vector<Stretched> stretched(pictures.size());
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    PictureTexture& p = *pictures[i];
    decoded[i].w = p.width_;
    decoded[i].h = p.height_;
    const Size to = sized[i].second;
    if (!p.uploads_ && to.w > 0 && to.h > 0 && (to.w != p.width_ || to.h != p.height_))
      stretched[i].texture = LockedTexture(p.renderer_, to.w, to.h, &stretched[i].pixels, &stretched[i].pitch, p.Now());
    if (p.uploads_) {
      own[i].reset(new (std::nothrow) Uint32[static_cast<std::size_t>(p.width_) * static_cast<std::size_t>(p.height_)]);
      decoded[i].pixels = own[i].get();
      decoded[i].pitch = p.width_ * 4;
    } else {
      made[i] = LockedTexture(p.renderer_, p.width_, p.height_, &decoded[i].pixels, &decoded[i].pitch, p.Now());
      if (!made[i]) decoded[i].pixels = nullptr;
    }
  }
  // On the reading threads that help, this one only waiting, where there are any.
  SideBySide(
      pictures.size(),
      [&](std::size_t i) {
        if (decoded[i].pixels) {
          const PictureTexture& p = *pictures[i];
          ReadInto(*p.files_, p.file_, p.density_, p.kept_, decoded[i]);
          Stretched& s = stretched[i];
          if (!decoded[i].ok || !s.texture) return;
          s.ok = StretchInto(decoded[i], s.pixels, s.pitch, sized[i].second.w, sized[i].second.h);
        }
      },
      false);
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    PictureTexture& p = *pictures[i];
    if (p.uploads_) {
      if (!decoded[i].ok) continue;
      PendingRead read;
      read.own = std::move(own[i]);
      if (!p.Upload(read, p.height_) || read.uploaded != p.height_) {
        if (read.texture) SDL_DestroyTexture(read.texture);
        continue;
      }
      made[i] = read.texture;
    } else {
      if (Stretched& s = stretched[i]; s.texture) {
        SDL_UnlockTexture(s.texture);
        if (s.ok && made[i] && decoded[i].ok) {
          SDL_SetTextureScaleMode(s.texture, SDL_ScaleModeLinear);
          p.stretched_ = s.texture;
          p.stretchedW_ = sized[i].second.w;
          p.stretchedH_ = sized[i].second.h;
        } else {
          SDL_DestroyTexture(s.texture);
        }
      }
      if (!made[i]) continue;
      SDL_UnlockTexture(made[i]);
      if (!decoded[i].ok) {
        SDL_DestroyTexture(made[i]);
        continue;
      }
    }
    p.TakeIn(made[i], decoded[i].opaque, p.clock ? *p.clock : 0);
  }
}

}  // namespace eng
