#include "engine/platform/sdl/SceneRenderer.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <unordered_set>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "engine/platform/sdl/SdlResources.hpp"
#include "engine/platform/sdl/pictures/ReadThreads.hpp"
#include "engine/platform/sdl/TextEngine.hpp"
#include "engine/core/Object.hpp"
#include "engine/core/Scene.hpp"
#include "engine/gfx/Camera.hpp"
#include "engine/gfx/SpriteRenderer.hpp"
#include "engine/ui/Ui.hpp"
#include "engine/ui/UiSystem.hpp"

namespace eng {

namespace {

constexpr std::uint64_t kBlendKeepFrames = 120;
constexpr std::uint64_t kScaledSweepEvery = 60;
// Below this many pixels SDL's own blending costs less than reading the output back.
constexpr long kBlendOnOutputPixels = 64 * 64;
constexpr int kBlendStripRows = 64;
constexpr std::size_t kMaxSizesPerPicture = 6;
constexpr std::uint64_t kCropAfterFrames = 4;
constexpr int kSizeStep = 2;
// A picture is taken to keep changing size once it was asked for a new one on kChangingFrames
// frames, each within kChangingGap frames of the one before.
constexpr int kChangingFrames = 4;
constexpr std::uint64_t kChangingGap = 4;
// A pixel loop over at least this many pixels is worth splitting by rows over the reading threads
// (handing a share over costs tens of microseconds).
constexpr long kBandPixels = 128 * 1024;
constexpr int kBandMinRows = 16;

// Rows [0, rows) of a pixel loop, `fn(first, end)` for bands of them: split over the reading
// threads that help, this one taking a band too, where the loop is big enough; every row once.
void InBands(int rows, int width, const std::function<void(int, int)>& fn) {
  const std::size_t helpers = ReadThreads().size() > 1 ? ReadThreads().size() - 1 : 0;
  const long pixels = static_cast<long>(rows) * width;
  std::size_t bands = 1;
  if (pixels >= kBandPixels) bands = std::min<std::size_t>(helpers + 1, static_cast<std::size_t>(rows / kBandMinRows));
  if (bands <= 1) {
    fn(0, rows);
    return;
  }
  const int step = (rows + static_cast<int>(bands) - 1) / static_cast<int>(bands);
  SideBySide(bands, [&](std::size_t i) {
    const int first = static_cast<int>(i) * step;
    fn(first, std::min(rows, first + step));
  });
}

// Known once its pixels are read (until then it is drawn as if it had transparent ones, which
// gives the same pixels).
bool Opaque(const Picture& p) {
  const auto* held = static_cast<const PictureTexture*>(p.texture.get());
  return held && held->Opaque();
}

Uint8 Channel(float v) { return static_cast<Uint8>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); }

void CollectSprites(const Object& o, std::vector<const SpriteRenderer*>& out, bool inactiveToo = false) {
  if (!inactiveToo && !o.ActiveSelf()) return;
  for (auto& c : o.Components()) {
    if (auto* r = dynamic_cast<const SpriteRenderer*>(c.get()); r && r->Enabled() && r->sprite && r->sprite->texture)
      out.push_back(r);
  }
  for (auto& ch : o.Children()) CollectSprites(*ch, out, inactiveToo);
}

// A world picture's size on the screen, in pixels.
Vec2 WorldSize(const SpriteRenderer& r, float ppu) {
  const Vec3 s = r.Owner().LossyScale();
  const Vec2 units = r.sprite->SizeUnits();
  return {units.x * std::fabs(s.x) * ppu, units.y * std::fabs(s.y) * ppu};
}

// Rotated rectangle (degrees clockwise on screen) to its screen-space axis-aligned bounds.
SceneRenderer::Drawn Aabb(const SpriteRenderer* r, float cx, float cy, float w, float h, float angleDeg) {
  const float rad = angleDeg * kDegToRad;
  const float ex = std::fabs(std::cos(rad)) * w / 2 + std::fabs(std::sin(rad)) * h / 2;
  const float ey = std::fabs(std::sin(rad)) * w / 2 + std::fabs(std::cos(rad)) * h / 2;
  return {r, cx - ex, cy - ey, 2 * ex, 2 * ey};
}

}  // namespace

SceneRenderer::SceneRenderer(SDL_Renderer* renderer, TextEngine& text, bool scaleCache, bool defer)
    : renderer_(renderer), text_(text), defer_(defer) {
  SDL_RendererInfo info{};
  // Graphics cards stretch for free; only the software renderer gains from the cache.
  scaleCache_ = scaleCache && SDL_GetRendererInfo(renderer, &info) == 0 && info.name &&
                std::strcmp(info.name, "software") == 0;
  // A software renderer on a window draws into the window's framebuffer, which it holds already.
  if (SDL_Window* window = SDL_RenderGetWindow(renderer); window && scaleCache_) {
    if (const SDL_Surface* surface = SDL_GetWindowSurface(window)) windowFormat_ = surface->format->format;
  }
}

SceneRenderer::~SceneRenderer() {
  if (!stretchSizes_) return;
  for (const auto& kv : scaled_) {
    if (kv.first.file && kv.second.texture) stretchSizes_->CopyGone(kv.first.id);
  }
}

// The result is what SDL itself makes on every stretched draw (a linear stretch of the whole
// picture, no colour, opacity or blending), so drawing it unstretched gives the same pixels.
SDL_Texture* SceneRenderer::Scaled(const std::shared_ptr<void>& picture, SDL_FRect& dst, bool world, bool turned) {
  auto* held = static_cast<PictureTexture*>(picture.get());
  if (!scaleCache_) return held->Get();
  // Drawn from its own pixels this frame: they stay.
  const auto own = [&] {
    drawnOwn_.insert(held);
    return held->Get();
  };
  const SDL_FRect asked = dst;
  const CopyAt at = CopyKey(*held, dst, true);
  const ScaledKey& key = at.key;
  const int w = key.w, h = key.h;
  if (held->Width() == w && held->Height() == h) return own();
  // Found without asking for the picture's own texture, which may then be let go: a picture
  // drawn at one size keeps one copy.
  auto found = scaled_.find(key);
  if (found == scaled_.end()) {
    // One whose size changes but not on a grid (a big one) is drawn stretched as SDL does it once
    // it has a few copies.
    if (!at.grid) {
      std::size_t sizes = 0;
      for (const auto& kv : scaled_) sizes += kv.first.file == key.file && kv.first.id == key.id ? 1 : 0;
      if (sizes >= kMaxSizesPerPicture) return own();
    }
    found = scaled_.emplace(key, ScaledEntry{}).first;
  }
  ScaledEntry& e = found->second;
  if (e.texture && e.used + 1 < frame_) ++e.reuses;  // shown again after a while
  e.used = frame_;
  // Its own pixels go once it is drawn through copies alone, unless its size keeps changing (each
  // new size is made from them).
  if (!at.grid) drawnCopied_.push_back(picture);
  if (e.texture) {
    if (e.source != picture) e.source = picture;  // the same file's pixels; the older picture may go
    // Cut down a while after it was made: the frame that makes it is a screen's first, slow already.
    if (!e.cropped) {
      if (!e.whole && e.made + kCropAfterFrames <= frame_ && ScreenSizedFile(*held)) Crop(e, dst, turned);
      return e.texture.get();
    }
    const SDL_Rect drawn = Truncated(dst), shown = ShownPart(drawn);
    if (!turned && viewportIsOutput_ && drawn.x == e.at.x && drawn.y == e.at.y && SDL_RectEquals(&shown, &e.part)) {
      dst = {static_cast<float>(drawn.x + e.part.x), static_cast<float>(drawn.y + e.part.y),
             static_cast<float>(e.part.w), static_cast<float>(e.part.h)};
      return e.texture.get();
    }
    // Moved or turned: the whole copy from now on, made again from the picture's own pixels.
    if (key.file && stretchSizes_) stretchSizes_->CopyGone(key.id);
    e.texture.reset();
    e.source.reset();
    e.cropped = false;
    e.whole = true;
  }
  if (e.source) {  // failed before: drawn stretched as usual
    dst = asked;
    return own();
  }
  // A screen-sized picture from a file is drawn through its copy from now on: its own pixels go at
  // once rather than a while later, when the next screen's are being read.
  const bool screenSized = ScreenSizedFile(*held);
  // Stretched already where it was read (ahead of this frame).
  if (SDL_Texture* ready = held->TakeStretched(w, h)) {
    e.source = picture;
    e.texture.reset(ready);
    if (key.file && stretchSizes_) stretchSizes_->CopyMade(key.id);
    e.made = frame_;
    if (screenSized) held->Release();
    return e.texture.get();
  }
  SDL_Texture* tex = held->Get();
  dst = asked;  // until there is a copy
  if (!tex) return tex;
  e.source = picture;
  sdl::Texture out = StretchedCopy(tex, w, h);
  if (!out) return own();
  if (at.grid) dst = {asked.x + (asked.w - static_cast<float>(w)) / 2, asked.y + (asked.h - static_cast<float>(h)) / 2,
                      static_cast<float>(w), static_cast<float>(h)};
  e.texture = std::move(out);
  if (key.file && stretchSizes_) stretchSizes_->CopyMade(key.id);
  if (screenSized) {
    held->Release();
    // The next picture of this size read ahead is stretched where it is read. Only the world's
    // screens tell: they all draw their backgrounds alike (the loading screen's, on a canvas, is
    // the only other one and comes first).
    if (stretchSizes_ && world) stretchSizes_->Note(held->Width(), held->Height(), w, h);
  }
  e.made = frame_;
  return e.texture.get();
}

std::size_t SceneRenderer::CachedScaledPixels() const {
  std::size_t pixels = 0;
  for (const auto& kv : scaled_) {
    int w = 0, h = 0;
    if (kv.second.texture && SDL_QueryTexture(kv.second.texture.get(), nullptr, nullptr, &w, &h) == 0)
      pixels += static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  }
  return pixels;
}

SDL_Rect SceneRenderer::Truncated(const SDL_FRect& dst) {
  return {static_cast<int>(dst.x), static_cast<int>(dst.y), static_cast<int>(dst.w), static_cast<int>(dst.h)};
}

SDL_Rect SceneRenderer::ShownPart(const SDL_Rect& at) const {
  const int left = std::max(0, at.x), top = std::max(0, at.y);
  const int right = std::min(screenW_, at.x + at.w), bottom = std::min(screenH_, at.y + at.h);
  return {left - at.x, top - at.y, std::max(0, right - left), std::max(0, bottom - top)};
}

// A copy drawn at its own size keeps only the part of it inside the screen: the software renderer
// truncates where it goes to whole pixels, so drawing that part where it lies gives the same
// pixels, and a background stretched to cover the screen is larger than it. Not under a viewport,
// whose offset is added before truncating.
void SceneRenderer::Crop(ScaledEntry& e, SDL_FRect& dst, bool turned) {
  Uint32 format = 0;
  int access = 0, w = 0, h = 0;
  e.whole = true;  // unless cut down below
  if (turned || !viewportIsOutput_ || SDL_QueryTexture(e.texture.get(), &format, &access, &w, &h) != 0 ||
      access != SDL_TEXTUREACCESS_STREAMING || SDL_BYTESPERPIXEL(format) != 4)
    return;
  float sx = 1, sy = 1;
  SDL_RenderGetScale(renderer_, &sx, &sy);
  const SDL_Rect drawn = Truncated(dst);
  if (sx != 1 || sy != 1 || drawn.w != w || drawn.h != h) return;
  const SDL_Rect part = ShownPart(drawn);
  if (part.w <= 0 || part.h <= 0 || (part.w == w && part.h == h)) return;
  sdl::Texture out(SDL_CreateTexture(renderer_, format, SDL_TEXTUREACCESS_STREAMING, part.w, part.h));
  void *from = nullptr, *to = nullptr;
  int fromPitch = 0, toPitch = 0;
  if (!out || SDL_LockTexture(e.texture.get(), nullptr, &from, &fromPitch) != 0) return;
  if (SDL_LockTexture(out.get(), nullptr, &to, &toPitch) != 0) {
    SDL_UnlockTexture(e.texture.get());
    return;
  }
  for (int y = 0; y < part.h; ++y) {
    std::memcpy(static_cast<Uint8*>(to) + static_cast<std::size_t>(y) * static_cast<std::size_t>(toPitch),
                static_cast<const Uint8*>(from) + static_cast<std::size_t>(part.y + y) * static_cast<std::size_t>(fromPitch) +
                    static_cast<std::size_t>(part.x) * 4,
                static_cast<std::size_t>(part.w) * 4);
  }
  SDL_UnlockTexture(out.get());
  SDL_UnlockTexture(e.texture.get());
  SDL_ScaleMode mode = SDL_ScaleModeLinear;
  SDL_BlendMode blend = SDL_BLENDMODE_NONE;
  SDL_GetTextureScaleMode(e.texture.get(), &mode);
  SDL_GetTextureBlendMode(e.texture.get(), &blend);
  SDL_SetTextureScaleMode(out.get(), mode);
  SDL_SetTextureBlendMode(out.get(), blend);
  e.texture = std::move(out);
  e.cropped = true;
  e.whole = false;
  e.at = {drawn.x, drawn.y};
  e.part = part;
  dst = {static_cast<float>(drawn.x + part.x), static_cast<float>(drawn.y + part.y), static_cast<float>(part.w),
         static_cast<float>(part.h)};
}

// A streamed picture is stretched surface to surface into a copy whose pixels can be read in
// place (SDL's linear stretch, as the software renderer does it onto a target); any other is
// drawn onto a target copy.
sdl::Texture SceneRenderer::StretchedCopy(SDL_Texture* tex, int w, int h) {
  Uint32 format = 0;
  int access = 0;
  if (SDL_QueryTexture(tex, &format, &access, nullptr, nullptr) != 0) return nullptr;
  SDL_ScaleMode mode = SDL_ScaleModeLinear;
  SDL_GetTextureScaleMode(tex, &mode);
  if (format == SDL_PIXELFORMAT_ARGB8888 && access == SDL_TEXTUREACCESS_STREAMING) {
    sdl::Texture out(SDL_CreateTexture(renderer_, format, SDL_TEXTUREACCESS_STREAMING, w, h));
    void *from = nullptr, *to = nullptr;
    int fromPitch = 0, toPitch = 0, tw = 0, th = 0;
    SDL_QueryTexture(tex, nullptr, nullptr, &tw, &th);
    if (!out || SDL_LockTexture(tex, nullptr, &from, &fromPitch) != 0) return nullptr;
    bool ok = false;
    if (SDL_LockTexture(out.get(), nullptr, &to, &toPitch) == 0) {
      sdl::Surface a(SDL_CreateRGBSurfaceWithFormatFrom(from, tw, th, 32, fromPitch, format));
      sdl::Surface b(SDL_CreateRGBSurfaceWithFormatFrom(to, w, h, 32, toPitch, format));
      ok = a && b && SDL_SoftStretchLinear(a.get(), nullptr, b.get(), nullptr) == 0;
      SDL_UnlockTexture(out.get());
    }
    SDL_UnlockTexture(tex);
    if (!ok) return nullptr;
    SDL_SetTextureScaleMode(out.get(), mode);  // rotation smooths edges only when the picture is linear
    return out;
  }
  sdl::Texture out(SDL_CreateTexture(renderer_, format, SDL_TEXTUREACCESS_TARGET, w, h));
  if (!out) return nullptr;
  SDL_SetTextureScaleMode(out.get(), mode);
  Uint8 r = 255, g = 255, b = 255, a = 255;
  SDL_BlendMode blend = SDL_BLENDMODE_BLEND;
  SDL_GetTextureColorMod(tex, &r, &g, &b);
  SDL_GetTextureAlphaMod(tex, &a);
  SDL_GetTextureBlendMode(tex, &blend);
  SDL_SetTextureColorMod(tex, 255, 255, 255);
  SDL_SetTextureAlphaMod(tex, 255);
  SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_NONE);
  SDL_Texture* previous = SDL_GetRenderTarget(renderer_);
  const SDL_Rect whole{0, 0, w, h};
  const bool ok = SDL_SetRenderTarget(renderer_, out.get()) == 0 && SDL_RenderCopy(renderer_, tex, nullptr, &whole) == 0;
  SDL_SetRenderTarget(renderer_, previous);
  SDL_SetTextureColorMod(tex, r, g, b);
  SDL_SetTextureAlphaMod(tex, a);
  SDL_SetTextureBlendMode(tex, blend);
  if (!ok) return nullptr;
  return out;
}

// A picture is drawn from its copy at the size asked for. One whose size keeps
// changing (a swell, a squash and stretch: a new size on each of a few frames close together) and
// that is small beside the screen is drawn from copies on a grid of kSizeStep pixels instead, at
// the nearest size and centred where it was asked for: stretching it from the original on every
// frame costs more than the rest of its drawing, and a copy for every size would crowd out the
// screens' pictures. `note`: this is the frame's draw, which tells whether the size changed.
SceneRenderer::CopyAt SceneRenderer::CopyKey(const PictureTexture& held, SDL_FRect& dst, bool note) {
  const ScaledKey exact = KeyOf(held, dst);
  // Decided by the sizes asked for alone, never by which copies happen to be kept: the same frame
  // draws the same pixels however warm the cache is.
  if (exact.w == held.Width() && exact.h == held.Height()) return {exact, false};
  const ScaledKey id{exact.file, exact.id, 0, 0};
  auto g = growth_.find(id);
  if (note) {
    if (g == growth_.end()) g = growth_.emplace(id, Growth{}).first;
    Growth& k = g->second;
    if (k.lastNew != frame_ && (exact.w != k.w || exact.h != k.h)) {
      k.streak = k.streak > 0 && frame_ - k.lastNew <= kChangingGap ? k.streak + 1 : 1;
      k.lastNew = frame_;
      k.w = exact.w;
      k.h = exact.h;
    }
  }
  const bool changing = g != growth_.end() && KeepsChanging(g->second);
  const std::size_t bytes = static_cast<std::size_t>(exact.w) * static_cast<std::size_t>(exact.h) * 4;
  const std::size_t screen = static_cast<std::size_t>(screenW_) * static_cast<std::size_t>(screenH_) * 4;
  if (!changing || bytes * 2 >= screen) return {exact, false};
  const auto onGrid = [](float v) {
    return std::max(kSizeStep, static_cast<int>(std::lround(v / static_cast<float>(kSizeStep))) * kSizeStep);
  };
  const int w = onGrid(dst.w), h = onGrid(dst.h);
  dst = {dst.x + (dst.w - static_cast<float>(w)) / 2, dst.y + (dst.h - static_cast<float>(h)) / 2,
         static_cast<float>(w), static_cast<float>(h)};
  return {{exact.file, exact.id, w, h}, true};
}

// The screens not shown yet (switched off, the title behind the loading screen) tell the sizes
// their screen-sized pictures will be drawn at, so that those read ahead are stretched where they
// are read (the first world screen has no drawn one before it to tell).
void SceneRenderer::NoteWaitingScreens(const Scene& scene) {
  const Camera* cam = scene.Ctx().mainCamera;
  if (!scaleCache_ || !stretchSizes_ || !cam) return;
  sprites_.clear();
  for (auto& r : scene.Roots()) CollectSprites(*r, sprites_, true);
  const float ppu = cam->PixelsPerUnit();
  for (const SpriteRenderer* r : sprites_) {
    const auto* held = static_cast<const PictureTexture*>(r->sprite->texture.get());
    if (held->Made() || r->Owner().ActiveInHierarchy() || !ScreenSizedFile(*held)) continue;
    const Vec2 size = WorldSize(*r, ppu);
    const int w = static_cast<int>(size.x), h = static_cast<int>(size.y);
    if (w > 0 && h > 0 && (w != held->Width() || h != held->Height())) stretchSizes_->Note(held->Width(), held->Height(), w, h);
  }
}

SceneRenderer::ScaledKey SceneRenderer::KeyOf(const PictureTexture& held, const SDL_FRect& dst) {
  const int w = std::max(1, static_cast<int>(dst.w)), h = std::max(1, static_cast<int>(dst.h));
  return held.FileId() != 0 ? ScaledKey{true, held.FileId(), w, h}
                            : ScaledKey{false, reinterpret_cast<std::uintptr_t>(&held), w, h};
}

bool SceneRenderer::KeepsChanging(const Growth& g) const {
  return g.streak >= kChangingFrames && frame_ - g.lastNew <= kChangingGap;
}

bool SceneRenderer::ScreenSizedFile(const PictureTexture& held) const {
  return held.FileId() != 0 && static_cast<std::size_t>(held.Width()) * static_cast<std::size_t>(held.Height()) * 2 >=
                                   static_cast<std::size_t>(screenW_) * static_cast<std::size_t>(screenH_);
}

// A picture from a file drawn only through copies in this frame and the one before lets its own
// pixels go (read again if it is drawn at another size). Not at once: the frame before may still
// be put on the output after this one's commands are made (a deferred renderer), and a picture
// shown for the first time is often drawn at its own size next (a screen's first frames).
void SceneRenderer::ReleaseCopiedOriginals() {
  std::unordered_set<const PictureTexture*> copied;
  for (const auto& picture : drawnCopied_) {
    auto* held = static_cast<PictureTexture*>(picture.get());
    copied.insert(held);
    if (copiedBefore_.count(held) && !drawnOwn_.count(held) && !drawnOwnBefore_.count(held) && held->Loaded() &&
        !held->Reading())
      held->Release();
  }
  drawnCopied_.clear();
  copiedBefore_.swap(copied);
  drawnOwnBefore_.swap(drawnOwn_);
  drawnOwn_.clear();
}

void SceneRenderer::SweepScaled() {
  ReleaseCopiedOriginals();
  // Copies not drawn this frame go once they pass their budget. Screen-sized copies (backgrounds)
  // and smaller ones have budgets of their own, so that the many small pictures a game goes through
  // do not push out the screens it comes back to.
  const std::size_t screen = static_cast<std::size_t>(screenW_) * static_cast<std::size_t>(screenH_) * 4;
  for (const bool big : {true, false}) {
    const std::size_t budget = (big ? kKeptScreens : kKeptSmallScreens) * screen;
    const auto bytes = [](const ScaledKey& k) { return static_cast<std::size_t>(k.w) * static_cast<std::size_t>(k.h) * 4; };
    // The copies of a picture whose size keeps changing are its working set while it does (a
    // swell goes back through them), not idle ones.
    const auto swelling = [&](const ScaledKey& k) {
      const auto g = growth_.find({k.file, k.id, 0, 0});
      return g != growth_.end() && KeepsChanging(g->second);
    };
    const auto idleOfClass = [&](const auto& kv) {
      return kv.second.used != frame_ && (bytes(kv.first) * 2 >= screen) == big && !swelling(kv.first);
    };
    std::size_t idle = 0, idleLoose = 0;
    for (const auto& kv : scaled_) {
      if (!idleOfClass(kv)) continue;
      idle += bytes(kv.first);
      if (kv.second.source.use_count() <= 1) idleLoose += bytes(kv.first);
    }
    // A copy whose picture nobody else holds goes before one of a picture still on a screen, and
    // one never shown again (a past question's card) before one that came back (a cover).
    const auto earlier = [](const ScaledEntry& a, const ScaledEntry& b) {
      const bool aHeld = a.source.use_count() > 1, bHeld = b.source.use_count() > 1;
      if (aHeld != bHeld) return bHeld;
      if ((a.reuses > 0) != (b.reuses > 0)) return b.reuses > 0;
      return a.used < b.used;
    };
    // Those of pictures nobody holds (a past question's cards) have a smaller budget of their own:
    // they come back only when their file is loaded again.
    const std::size_t looseBudget = (big ? kKeptScreens : kKeptLooseScreens) * screen;
    while (idle > budget || idleLoose > looseBudget) {
      auto oldest = scaled_.end();
      for (auto it = scaled_.begin(); it != scaled_.end(); ++it) {
        if (idleOfClass(*it) && (oldest == scaled_.end() || earlier(it->second, oldest->second))) oldest = it;
      }
      if (oldest == scaled_.end()) break;
      idle -= bytes(oldest->first);
      if (oldest->second.source.use_count() <= 1) idleLoose -= bytes(oldest->first);
      if (oldest->first.file && oldest->second.texture && stretchSizes_) stretchSizes_->CopyGone(oldest->first.id);
      scaled_.erase(oldest);
    }
  }
  ++frame_;
  if (frame_ % kScaledSweepEvery != 0) return;
  std::erase_if(growth_, [&](const auto& kv) { return kv.second.lastNew + kChangingGap < frame_; });
  if (blendScratch_ && blendUsed_ + kBlendKeepFrames < frame_) {
    blendScratch_.reset();
    blendScratchW_ = blendScratchH_ = 0;
    blendSource_ = {};
  }
  if (turnScratch_ && turnUsed_ + kBlendKeepFrames < frame_) {
    turnScratch_.reset();
    turnScratchW_ = turnScratchH_ = 0;
  }
}

namespace {
// One row of ARGB8888 pixels `s` over `d` at opacity m < 255, as SDL_blit_auto's "Modulate_Blend":
// the alpha becomes a*m/255; colours are premultiplied by it (it is below 255); then
// d = s + (255 - a)*d/255 for each channel, alpha included. Every division truncates.
void BlendRow(const Uint32* s, Uint32* d, int n, Uint32 m) {
  int x = 0;
#ifdef __SSE2__
  // x/255 for 0 <= x <= 255*255, exactly: (x + 1 + (x >> 8)) >> 8, in 16-bit lanes.
  const auto div255 = [](__m128i v) {
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(v, _mm_set1_epi16(1)), _mm_srli_epi16(v, 8)), 8);
  };
  const __m128i zero = _mm_setzero_si128(), mm = _mm_set1_epi16(static_cast<short>(m));
  const __m128i full = _mm_set1_epi16(255);
  const __m128i alphaLanes = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);  // channel 3 of each pixel
  const auto two = [&](__m128i sv, __m128i dv) {  // two pixels, a channel a lane
    const __m128i sa16 = _mm_shufflehi_epi16(_mm_shufflelo_epi16(sv, 0xFF), 0xFF);
    const __m128i sa = div255(_mm_mullo_epi16(sa16, mm));
    __m128i sc = div255(_mm_mullo_epi16(sv, sa));
    sc = _mm_or_si128(_mm_andnot_si128(alphaLanes, sc), _mm_and_si128(alphaLanes, sa));
    const __m128i dc = div255(_mm_mullo_epi16(dv, _mm_sub_epi16(full, sa)));
    return _mm_add_epi16(sc, dc);
  };
  for (; x + 4 <= n; x += 4) {
    const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + x));
    const __m128i lo = two(_mm_unpacklo_epi8(sv, zero), _mm_unpacklo_epi8(dv, zero));
    const __m128i hi = two(_mm_unpackhi_epi8(sv, zero), _mm_unpackhi_epi8(dv, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm_packus_epi16(lo, hi));
  }
#endif
  for (; x < n; ++x) {
    const Uint32 sp = s[x], dp = d[x];
    const Uint32 sa = (sp >> 24) * m / 255, k = 255 - sa;
    const Uint32 r = ((sp >> 16) & 0xFF) * sa / 255 + k * ((dp >> 16) & 0xFF) / 255;
    const Uint32 g = ((sp >> 8) & 0xFF) * sa / 255 + k * ((dp >> 8) & 0xFF) / 255;
    const Uint32 b = (sp & 0xFF) * sa / 255 + k * (dp & 0xFF) / 255;
    const Uint32 a = sa + k * (dp >> 24) / 255;
    d[x] = (a << 24) | (r << 16) | (g << 8) | b;
  }
}
}  // namespace

namespace {
// One row of ARGB8888 pixels `s` over `d` at full opacity, as SDL's own blit of a picture with
// its own alpha (SDL_blit_A.c's RGBtoRGBPixelAlpha, its MMX form): a transparent pixel leaves d,
// an opaque one replaces it; else each channel is s*a >> 8 plus d*(255 - a) >> 8, alpha's s*255 >> 8
// plus the same, saturated.
void OverRow(const Uint32* s, Uint32* d, int n) {
  int x = 0;
#ifdef __SSE2__
  const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(255);
  const __m128i alphaLanes = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
  const __m128i alphaBits = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  const auto two = [&](__m128i sv, __m128i dv) {  // two pixels, a channel a lane
    const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(sv, 0xFF), 0xFF);
    // Colours by a, alpha by 255.
    const __m128i m = _mm_or_si128(_mm_andnot_si128(alphaLanes, a), _mm_and_si128(alphaLanes, full));
    const __m128i sc = _mm_srli_epi16(_mm_mullo_epi16(sv, m), 8);
    const __m128i dc = _mm_srli_epi16(_mm_mullo_epi16(dv, _mm_sub_epi16(full, a)), 8);
    return _mm_add_epi16(sc, dc);
  };
  for (; x + 4 <= n; x += 4) {
    const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + x));
    const __m128i alpha = _mm_and_si128(sv, alphaBits);
    const __m128i none = _mm_cmpeq_epi32(alpha, zero), opaque = _mm_cmpeq_epi32(alpha, alphaBits);
    if (_mm_movemask_epi8(none) == 0xFFFF) continue;
    __m128i out = sv;
    if (_mm_movemask_epi8(opaque) != 0xFFFF) {
      const __m128i lo = two(_mm_unpacklo_epi8(sv, zero), _mm_unpacklo_epi8(dv, zero));
      const __m128i hi = two(_mm_unpackhi_epi8(sv, zero), _mm_unpackhi_epi8(dv, zero));
      const __m128i mixed = _mm_packus_epi16(lo, hi);
      out = _mm_or_si128(_mm_and_si128(opaque, sv), _mm_andnot_si128(opaque, mixed));
      out = _mm_or_si128(_mm_and_si128(none, dv), _mm_andnot_si128(none, out));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), out);
  }
#endif
  for (; x < n; ++x) {
    const Uint32 sp = s[x], dp = d[x], a = sp >> 24;
    if (a == 0) continue;
    if (a == 255) {
      d[x] = sp;
      continue;
    }
    Uint32 px = 0;
    for (int k = 0; k < 32; k += 8) {
      const Uint32 m = k == 24 ? 255 : a;
      px |= std::min<Uint32>(255, (((sp >> k) & 0xFF) * m >> 8) + (((dp >> k) & 0xFF) * (255 - a) >> 8)) << k;
    }
    d[x] = px;
  }
}
}  // namespace

namespace {
// Where SDL's software renderer puts a picture of w x h turned by `angle` degrees (clockwise)
// about `centre`, relative to the picture's own corner, and the 16.16 sine and cosine it samples
// with (SDLgfx_rotozoomSurfaceSizeTrig): the bounds of the turned centres of its corner pixels.
struct Turn {
  SDL_Rect bounds;
  int isin, icos;
};
Turn TurnOf(int w, int h, double angle, SDL_FPoint centre) {
  constexpr double kPi = 3.141592653589793238462643383279502884;
  const double rad = angle * (kPi / 180.0);
  const double s = std::sin(rad), c = std::cos(rad);
  double xs[4], ys[4];
  const double corners[4][2] = {{0.5, 0.5}, {w - 0.5, 0.5}, {0.5, h - 0.5}, {w - 0.5, h - 0.5}};
  for (int i = 0; i < 4; ++i) {
    const double x = corners[i][0] - centre.x, y = corners[i][1] - centre.y;
    xs[i] = c * x - s * y;
    xs[i] += centre.x;
    ys[i] = s * x + c * y;
    ys[i] += centre.y;
  }
  const int minX = static_cast<int>(std::floor(std::min(std::min(xs[0], xs[1]), std::min(xs[2], xs[3]))));
  const int maxX = static_cast<int>(std::ceil(std::max(std::max(xs[0], xs[1]), std::max(xs[2], xs[3]))));
  const int minY = static_cast<int>(std::floor(std::min(std::min(ys[0], ys[1]), std::min(ys[2], ys[3]))));
  const int maxY = static_cast<int>(std::ceil(std::max(std::max(ys[0], ys[1]), std::max(ys[2], ys[3]))));
  // Sampling goes from the output back into the picture: the angle reversed.
  return {{minX, minY, maxX - minX, maxY - minY}, static_cast<int>(-s * 65536.0), static_cast<int>(c * 65536.0)};
}

// One row of SDL's smooth rotation (SDL_rotate.c's transformSurfaceRGBA): output pixel x samples
// the picture at 16.16 (sdx + x*icos, sdy + x*isin); where the 2x2 pixels there all lie inside it,
// each channel is mixed across, (c01 - c00) * ex >> 16 in whole numbers, then down; elsewhere the
// pixel is transparent. Mirroring reflects the sample and its four pixels.
void TurnRow(const Uint8* src, int pitch, int w, int h, Uint32* out, int n, int sdx, int sdy, int icos, int isin,
             bool flipX, bool flipY) {
#ifdef __SSE2__
  const __m128i zero = _mm_setzero_si128();
  // (d * e) >> 16 for signed 16-bit d and unsigned 16-bit e, in each lane: the unsigned high half,
  // less e where d is negative.
  const auto mulShift = [](__m128i d, __m128i e) {
    return _mm_sub_epi16(_mm_mulhi_epu16(d, e), _mm_and_si128(_mm_srai_epi16(d, 15), e));
  };
#endif
  for (int x = 0; x < n; ++x, sdx += icos, sdy += isin) {
    int dx = sdx >> 16, dy = sdy >> 16;
    if (flipX) dx = w - 1 - dx;
    if (flipY) dy = h - 1 - dy;
    if (dx <= -1 || dy <= -1 || dx >= w - 1 || dy >= h - 1) {
      out[x] = 0;
      continue;
    }
    const Uint8* p = src + static_cast<std::ptrdiff_t>(dy) * pitch + static_cast<std::ptrdiff_t>(dx) * 4;
    Uint32 c00, c01, c10, c11;
    std::memcpy(&c00, p, 4);
    std::memcpy(&c01, p + 4, 4);
    std::memcpy(&c10, p + pitch, 4);
    std::memcpy(&c11, p + pitch + 4, 4);
    if (flipX) {
      std::swap(c00, c01);
      std::swap(c10, c11);
    }
    if (flipY) {
      std::swap(c00, c10);
      std::swap(c01, c11);
    }
    const int ex = sdx & 0xFFFF, ey = sdy & 0xFFFF;
#ifdef __SSE2__
    // Lanes 0-3: the top row's channels, 4-7: the bottom row's.
    const __m128i left = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(c00)) , zero);
    const __m128i v0 = _mm_unpacklo_epi64(left, _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(c10)), zero));
    const __m128i v1 = _mm_unpacklo_epi64(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(c01)), zero),
                                          _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(c11)), zero));
    const __m128i t = _mm_add_epi16(mulShift(_mm_sub_epi16(v1, v0), _mm_set1_epi16(static_cast<short>(ex))), v0);
    const __m128i bottom = _mm_srli_si128(t, 8);
    __m128i m = _mm_add_epi16(mulShift(_mm_sub_epi16(bottom, t), _mm_set1_epi16(static_cast<short>(ey))), t);
    m = _mm_and_si128(m, _mm_set1_epi16(0xFF));
    out[x] = static_cast<Uint32>(_mm_cvtsi128_si32(_mm_packus_epi16(m, zero)));
#else
    Uint32 px = 0;
    for (int k = 0; k < 32; k += 8) {
      const int a00 = (c00 >> k) & 0xFF, a01 = (c01 >> k) & 0xFF, a10 = (c10 >> k) & 0xFF, a11 = (c11 >> k) & 0xFF;
      const int t1 = ((((a01 - a00) * ex) >> 16) + a00) & 0xFF;
      const int t2 = ((((a11 - a10) * ex) >> 16) + a10) & 0xFF;
      px |= static_cast<Uint32>(((((t2 - t1) * ey) >> 16) + t1) & 0xFF) << k;
    }
    out[x] = px;
#endif
  }
}
}  // namespace

// SDL's software rotation of a blended picture drawn at its own size (SDL_RenderCopyEx turns it
// into a new surface each time and blits that), made here into a scratch texture that SDL then
// blits in the same place with the same blending: the same pixels at a fraction of the cost.
bool SceneRenderer::TurnOnOutput(const Command& c) {
  if (!scaleCache_ || c.blend != SDL_BLENDMODE_BLEND) return false;
  // Quarter turns and plain mirroring take SDL's own quick paths.
  if (static_cast<int>(c.angle / 90) == c.angle / 90) return false;
  Uint32 format = 0;
  int access = 0, tw = 0, th = 0;
  SDL_ScaleMode mode = SDL_ScaleModeNearest;
  if (SDL_QueryTexture(c.texture, &format, &access, &tw, &th) != 0 || format != SDL_PIXELFORMAT_ARGB8888 ||
      access != SDL_TEXTUREACCESS_STREAMING || SDL_GetTextureScaleMode(c.texture, &mode) != 0 ||
      mode == SDL_ScaleModeNearest)
    return false;
  // As the software renderer takes the rectangle: truncated to whole pixels, turned about the
  // centre of the rectangle as given.
  const SDL_Rect at{static_cast<int>(c.dst.x), static_cast<int>(c.dst.y), static_cast<int>(c.dst.w),
                    static_cast<int>(c.dst.h)};
  if (at.w != tw || at.h != th) return false;
  const SDL_FPoint centre{c.dst.w / 2.0f, c.dst.h / 2.0f};
  const Turn turn = TurnOf(tw, th, c.angle, centre);
  const SDL_Rect& b = turn.bounds;
  if (b.w <= 0 || b.h <= 0) return true;
  if (!turnScratch_ || turnScratchW_ < b.w || turnScratchH_ < b.h) {
    const int w = std::max(b.w, turnScratchW_), h = std::max(b.h, turnScratchH_);
    turnScratch_.reset(SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h));
    if (!turnScratch_) {
      turnScratchW_ = turnScratchH_ = 0;
      return false;
    }
    turnScratchW_ = w;
    turnScratchH_ = h;
  }
  turnUsed_ = frame_;
  void *from = nullptr, *to = nullptr;
  int fromPitch = 0, toPitch = 0;
  const SDL_Rect part{0, 0, b.w, b.h};
  // Locking the scratch first puts the turn drawn before this one on the output.
  if (SDL_LockTexture(turnScratch_.get(), &part, &to, &toPitch) != 0) return false;
  if (SDL_LockTexture(c.texture, nullptr, &from, &fromPitch) != 0) {
    SDL_UnlockTexture(turnScratch_.get());
    return false;
  }
  const int cx = static_cast<int>(centre.x * 65536.0), cy = static_cast<int>(centre.y * 65536.0);
  constexpr int kHalf = 1 << 15;
  for (int y = 0; y < b.h; ++y) {
    const double sx = static_cast<double>(b.x) + 0 + 0.5 - centre.x;
    const double sy = static_cast<double>(b.y) + y + 0.5 - centre.y;
    const int sdx = static_cast<int>((turn.icos * sx - turn.isin * sy) + cx - kHalf);
    const int sdy = static_cast<int>((turn.isin * sx + turn.icos * sy) + cy - kHalf);
    TurnRow(static_cast<const Uint8*>(from), fromPitch, tw, th,
            reinterpret_cast<Uint32*>(static_cast<Uint8*>(to) + static_cast<std::ptrdiff_t>(y) * toPitch), b.w, sdx, sdy,
            turn.icos, turn.isin, (c.flip & SDL_FLIP_HORIZONTAL) != 0, (c.flip & SDL_FLIP_VERTICAL) != 0);
  }
  SDL_UnlockTexture(c.texture);
  const SDL_Rect out{at.x + b.x, at.y + b.y, b.w, b.h};
  // On a window's framebuffer at full colour and opacity, the turn is put there as SDL would blit
  // it (CopyOnWindow's blend), with nothing queued for SDL.
  float scaleX = 1, scaleY = 1;
  SDL_RenderGetScale(renderer_, &scaleX, &scaleY);
  SDL_Surface* fb = c.mod.r == 255 && c.mod.g == 255 && c.mod.b == 255 && c.mod.a == 255 && viewportIsOutput_ &&
                            scaleX == 1 && scaleY == 1 && !SDL_GetRenderTarget(renderer_)
                        ? WindowFramebuffer()
                        : nullptr;
  if (fb && SDL_RenderFlush(renderer_) == 0) {
    SDL_Rect whole{0, 0, fb->w, fb->h}, vis{};
    if ((!clip_ || SDL_IntersectRect(clip_, &whole, &whole)) && SDL_IntersectRect(&out, &whole, &vis)) {
      for (int y = 0; y < vis.h; ++y) {
        const auto* s = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(to) +
                                                        static_cast<std::ptrdiff_t>(vis.y - out.y + y) * toPitch) +
                        (vis.x - out.x);
        auto* d = reinterpret_cast<Uint32*>(static_cast<Uint8*>(fb->pixels) +
                                            static_cast<std::ptrdiff_t>(vis.y + y) * fb->pitch) + vis.x;
        OverRow(s, d, vis.w);
      }
    }
    SDL_UnlockTexture(turnScratch_.get());
    return true;
  }
  SDL_UnlockTexture(turnScratch_.get());
  SDL_SetTextureColorMod(turnScratch_.get(), c.mod.r, c.mod.g, c.mod.b);
  SDL_SetTextureAlphaMod(turnScratch_.get(), c.mod.a);
  SDL_SetTextureBlendMode(turnScratch_.get(), SDL_BLENDMODE_BLEND);
  return SDL_RenderCopy(renderer_, turnScratch_.get(), &part, &out) == 0;
}

// SDL's software blend of a picture with an opacity below one (SDL_blit_auto's "Modulate_Blend"),
// pixel for pixel: the picture's alpha scaled by the opacity, its colours premultiplied by that,
// then over the output; every division truncates.
bool SceneRenderer::BlendOnOutput(const Command& c) {
  if (!scaleCache_ || c.mod.r != 255 || c.mod.g != 255 || c.mod.b != 255 || c.mod.a == 255) return false;
  Uint32 format = 0;
  int access = 0, tw = 0, th = 0;
  if (SDL_QueryTexture(c.texture, &format, &access, &tw, &th) != 0 || format != SDL_PIXELFORMAT_ARGB8888 ||
      access == SDL_TEXTUREACCESS_STATIC)
    return false;
  // Unstretched, as the software renderer copies it: the rectangle truncated to whole pixels.
  const SDL_Rect dst{static_cast<int>(c.dst.x), static_cast<int>(c.dst.y), static_cast<int>(c.dst.w),
                     static_cast<int>(c.dst.h)};
  if (dst.w != tw || dst.h != th) return false;
  // The output is read and written as ARGB8888: the app's frame texture, its off-screen surface
  // (a renderer without a window), or a window's framebuffer with or without alpha (the colours
  // blend alike; a framebuffer without alpha drops what is written of it).
  SDL_Texture* target = SDL_GetRenderTarget(renderer_);
  if (target) {
    Uint32 targetFormat = 0;
    if (SDL_QueryTexture(target, &targetFormat, nullptr, nullptr, nullptr) != 0 ||
        targetFormat != SDL_PIXELFORMAT_ARGB8888)
      return false;
  } else if (SDL_RenderGetWindow(renderer_) && windowFormat_ != SDL_PIXELFORMAT_ARGB8888 &&
             windowFormat_ != SDL_PIXELFORMAT_RGB888) {
    return false;
  }
  int ow = 0, oh = 0;
  if (SDL_GetRendererOutputSize(renderer_, &ow, &oh) != 0) return false;
  const SDL_Rect output{0, 0, ow, oh};
  SDL_Rect vis{};
  if (!SDL_IntersectRect(&dst, &output, &vis)) return true;  // nothing of it shows
  if (clip_ && !SDL_IntersectRect(&vis, clip_, &vis)) return true;
  if (static_cast<long>(vis.w) * vis.h < kBlendOnOutputPixels) return false;
  // A window's framebuffer is blended in place, with nothing read back or copied.
  if (SDL_Surface* fb = !target && access == SDL_TEXTUREACCESS_STREAMING ? WindowFramebuffer() : nullptr) {
    if (SDL_RenderFlush(renderer_) != 0) return false;
    const SDL_Rect from{vis.x - dst.x, vis.y - dst.y, vis.w, vis.h};
    void* p = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(c.texture, &from, &p, &pitch) != 0) return false;
    InBands(vis.h, vis.w, [&](int first, int end) {
      for (int y = first; y < end; ++y) {
        BlendRow(reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(p) + static_cast<std::ptrdiff_t>(y) * pitch),
                 reinterpret_cast<Uint32*>(static_cast<Uint8*>(fb->pixels) + static_cast<std::ptrdiff_t>(vis.y + y) * fb->pitch) +
                     vis.x,
                 vis.w, c.mod.a);
      }
    });
    SDL_UnlockTexture(c.texture);
    return true;
  }
  // A strip of rows at a time, so that what this needs stays small beside the output.
  const int strip = std::min(vis.h, kBlendStripRows);
  if (!blendScratch_ || blendScratchW_ < vis.w || blendScratchH_ < strip) {
    blendScratch_.reset(
        SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, ow, kBlendStripRows));
    if (!blendScratch_) return false;
    blendScratchW_ = ow;
    blendScratchH_ = kBlendStripRows;
    SDL_SetTextureBlendMode(blendScratch_.get(), SDL_BLENDMODE_NONE);
  }
  blendUsed_ = frame_;
  // Each strip: the picture's rows (in place when it can be locked, else read back from it as a
  // target), the output's rows under them into the scratch, blended there and copied back. The
  // copy is made before the next strip is read, since reading runs what is queued.
  for (int y0 = 0; y0 < vis.h; y0 += strip) {
    const int rows = std::min(strip, vis.h - y0);
    const SDL_Rect out{vis.x, vis.y + y0, vis.w, rows};
    const SDL_Rect from{vis.x - dst.x, vis.y - dst.y + y0, vis.w, rows};
    const SDL_Rect part{0, 0, vis.w, rows};
    const Uint8* src = nullptr;
    int srcPitch = 0;
    bool srcLocked = false;
    if (access == SDL_TEXTUREACCESS_STREAMING) {
      void* p = nullptr;
      if (SDL_LockTexture(c.texture, &from, &p, &srcPitch) != 0) return y0 > 0;
      src = static_cast<const Uint8*>(p);
      srcLocked = true;
    } else {
      blendSource_.resize(static_cast<std::size_t>(vis.w) * rows);
      srcPitch = vis.w * 4;
      const bool read = SDL_SetRenderTarget(renderer_, c.texture) == 0 &&
                        SDL_RenderReadPixels(renderer_, &from, SDL_PIXELFORMAT_ARGB8888, blendSource_.data(),
                                             srcPitch) == 0;
      // Back on the output or nothing more of this frame can be drawn; the next frame is whole.
      if (SDL_SetRenderTarget(renderer_, target) != 0) return true;
      if (!read) return y0 > 0;
      src = reinterpret_cast<const Uint8*>(blendSource_.data());
    }
    void* px = nullptr;
    int pitch = 0;
    bool ok = SDL_LockTexture(blendScratch_.get(), &part, &px, &pitch) == 0;
    ok = ok && SDL_RenderReadPixels(renderer_, &out, SDL_PIXELFORMAT_ARGB8888, px, pitch) == 0;
    if (ok) {
      for (int y = 0; y < rows; ++y) {
        BlendRow(reinterpret_cast<const Uint32*>(src + static_cast<std::ptrdiff_t>(y) * srcPitch),
                 reinterpret_cast<Uint32*>(static_cast<Uint8*>(px) + static_cast<std::ptrdiff_t>(y) * pitch), vis.w,
                 c.mod.a);
      }
    }
    if (srcLocked) SDL_UnlockTexture(c.texture);
    if (px) SDL_UnlockTexture(blendScratch_.get());
    ok = ok && SDL_RenderCopy(renderer_, blendScratch_.get(), &part, &out) == 0;
    // A strip not blended leaves SDL nothing it could redo for the rest alone; the frames after
    // this one are drawn whole again.
    if (!ok) return y0 > 0;
  }
  return true;
}

// The framebuffer a software renderer draws its window into, where its pixels can be written in
// place (ARGB8888, or the same without alpha); null elsewhere.
SDL_Surface* SceneRenderer::WindowFramebuffer() const {
  SDL_Window* window = scaleCache_ && windowFormat_ != SDL_PIXELFORMAT_UNKNOWN ? SDL_RenderGetWindow(renderer_) : nullptr;
  SDL_Surface* out = window ? SDL_GetWindowSurface(window) : nullptr;
  if (!out || SDL_MUSTLOCK(out) ||
      (out->format->format != SDL_PIXELFORMAT_ARGB8888 && out->format->format != SDL_PIXELFORMAT_RGB888))
    return nullptr;
  return out;
}

// A picture at its own size and full opacity put on a window's framebuffer here rather than by
// SDL, whose software blits convert each pixel to the framebuffer's format one at a time: an opaque
// one copied row by row, a soft one blended four pixels at once as SDL blends it.
bool SceneRenderer::CopyOnWindow(const Command& c) {
  if (!scaleCache_ || c.mod.r != 255 || c.mod.g != 255 || c.mod.b != 255 || c.mod.a != 255 ||
      (c.blend != SDL_BLENDMODE_NONE && c.blend != SDL_BLENDMODE_BLEND))
    return false;
  if (SDL_GetRenderTarget(renderer_)) return false;
  float sx = 1, sy = 1;
  SDL_RenderGetScale(renderer_, &sx, &sy);
  if (sx != 1 || sy != 1) return false;
  Uint32 format = 0;
  int access = 0, tw = 0, th = 0;
  if (SDL_QueryTexture(c.texture, &format, &access, &tw, &th) != 0 || format != SDL_PIXELFORMAT_ARGB8888 ||
      access != SDL_TEXTUREACCESS_STREAMING)
    return false;
  const SDL_Rect dst{static_cast<int>(c.dst.x), static_cast<int>(c.dst.y), static_cast<int>(c.dst.w),
                     static_cast<int>(c.dst.h)};
  if (dst.w != tw || dst.h != th) return false;
  SDL_Surface* out = WindowFramebuffer();
  if (!out) return false;
  SDL_Rect whole{0, 0, out->w, out->h};
  if (clip_ && !SDL_IntersectRect(clip_, &whole, &whole)) return true;
  SDL_Rect vis{};
  if (!SDL_IntersectRect(&dst, &whole, &vis)) return true;
  // What SDL has queued goes on the framebuffer first.
  if (SDL_RenderFlush(renderer_) != 0) return false;
  const SDL_Rect from{vis.x - dst.x, vis.y - dst.y, vis.w, vis.h};
  void* p = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(c.texture, &from, &p, &pitch) != 0) return false;
  const bool copy = c.blend == SDL_BLENDMODE_NONE;
  InBands(vis.h, vis.w, [&](int first, int end) {
    for (int y = first; y < end; ++y) {
      const auto* s = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(p) + static_cast<std::ptrdiff_t>(y) * pitch);
      auto* d = reinterpret_cast<Uint32*>(static_cast<Uint8*>(out->pixels) +
                                          static_cast<std::ptrdiff_t>(vis.y + y) * out->pitch) + vis.x;
      if (copy) {
        std::memcpy(d, s, static_cast<std::size_t>(vis.w) * 4);
      } else {
        OverRow(s, d, vis.w);
      }
    }
  });
  SDL_UnlockTexture(c.texture);
  return true;
}

// SDL clips what lies off the screen, but in software only after stretching and rotating it.
bool SceneRenderer::OnScreen(const SDL_FRect& dst, float angle) const {
  float ex = dst.w / 2, ey = dst.h / 2;
  if (angle != 0) ex = ey = std::hypot(ex, ey);
  const float cx = dst.x + dst.w / 2, cy = dst.y + dst.h / 2;
  constexpr float kMargin = 2;
  return cx + ex > -kMargin && cx - ex < screenW_ + kMargin && cy + ey > -kMargin && cy - ey < screenH_ + kMargin;
}

void SceneRenderer::Draw(const Scene& scene) {
  const Context& ctx = scene.Ctx();
  screenW_ = ctx.screenWidth;
  screenH_ = ctx.screenHeight;
  if (frame_ % kScaledSweepEvery == 0) NoteWaitingScreens(scene);
  PlaceWorld(scene);
  const auto canvases = CanvasesInOrder(scene);
  canvasElements_.resize(canvases.size());
  for (std::size_t i = 0; i < canvases.size(); ++i) {
    canvasElements_[i].clear();
    VisitUi(*canvases[i], [&](const UiElement& e) { canvasElements_[i].push_back(e); });
  }
  next_.clear();
  const Camera* cam = ctx.mainCamera;
  const Color bg = cam ? cam->background : Color{0, 0, 0, 1};
  if (!viewportIsOutput_) {
    Command& c = next_.emplace_back();
    c.kind = Command::Kind::Viewport;
    c.area = {viewport_.x, viewport_.y, screenW_, screenH_};
    c.mod = {Channel(bg.r), Channel(bg.g), Channel(bg.b), 255};
  }
  // Nothing behind a full-screen opaque picture shows (a screen over the one it was opened from):
  // the world is drawn from the last such picture on.
  const auto firstShown = [&] {
    for (std::size_t i = items_.size(); i-- > 0;) {
      if (CoversScreen(items_[i])) return i;
    }
    return std::size_t{0};
  };
  std::size_t first = firstShown();
  ReadTogether(first, canvases.size());
  first = firstShown();  // what was read may be opaque
  if (first == 0 && !BackIsCovered(ctx, canvases)) {
    Command& c = next_.emplace_back();
    c.kind = Command::Kind::Clear;
    c.area = {0, 0, screenW_, screenH_};
    c.mod = {Channel(bg.r), Channel(bg.g), Channel(bg.b), 255};
  }
  for (std::size_t i = first; i < items_.size(); ++i) {
    const Item& it = items_[i];
    if (!OnScreen(it.dst, it.angle)) continue;
    SDL_FRect dst = it.dst;
    SDL_Texture* tex = Scaled(it.r->sprite->texture, dst, true, it.angle != 0 || it.flip != 0);
    if (!tex) continue;
    Copy(it.r->sprite->texture, tex, dst, it.angle, it.flip, it.r->color, Opaque(*it.r->sprite),
         it.angle != 0 || it.flip != 0);
  }
  for (std::size_t i = 0; i < canvases.size(); ++i) DrawCanvas(*canvases[i], canvasElements_[i]);
  SweepScaled();
  if (!defer_) {
    unchanged_ = !shown_.empty() && std::equal(next_.begin(), next_.end(), shown_.begin(), shown_.end(), Same);
    if (!unchanged_) {
      if (Damage(damage_)) {
        for (const SDL_Rect& part : damage_) Execute(next_, &part);
      } else {
        Execute(next_);
      }
      shown_.swap(next_);
    }
    next_.clear();
    return;
  }
  // A frame that paints every pixel makes the earlier one irrelevant; one that does not is drawn
  // over it, so that one has to be on the surface first.
  if (!PaintsEveryPixel(next_)) Execute(pending_);
  pending_.swap(next_);
  next_.clear();
}

void SceneRenderer::ReadTogether(std::size_t first, std::size_t canvases) {
  reading_.clear();
  readingSizes_.clear();
  for (std::size_t i = first; i < items_.size(); ++i) {
    const Item& it = items_[i];
    auto* held = static_cast<PictureTexture*>(it.r->sprite->texture.get());
    if (!held->NeedsReading() || !OnScreen(it.dst, it.angle)) continue;
    PictureTexture::Size size;
    if (scaleCache_) {
      SDL_FRect dst = it.dst;
      const CopyAt at = CopyKey(*held, dst, false);
      if (auto found = scaled_.find(at.key); found != scaled_.end() && found->second.texture) continue;
      // Stretched where it is read, as Scaled would stretch it here.
      if (!at.grid && !scaled_.count(at.key)) size = {at.key.w, at.key.h};
    }
    reading_.push_back(held);
    readingSizes_.push_back(size);
  }
  // A user-interface image is read before it is drawn, so that how it blends is known.
  for (std::size_t c = 0; c < canvases; ++c) {
    for (const UiElement& e : canvasElements_[c]) {
      const auto* img = e.object->Find<Image>();
      if (!img || !img->Enabled() || !img->sprite || !img->sprite->texture || img->color.a <= 0) continue;
      auto* held = static_cast<PictureTexture*>(img->sprite->texture.get());
      if (!held->Made() && held->NeedsReading()) reading_.push_back(held);
    }
  }
  PictureTexture::MakeTogether(reading_, readingSizes_);
}

void SceneRenderer::SetViewport(int x, int y, int w, int h, int outputW, int outputH) {
  viewport_ = {x, y, w, h};
  viewportIsOutput_ = x == 0 && y == 0 && w == outputW && h == outputH;
}

void SceneRenderer::Flush() {
  Execute(pending_);
  pending_.clear();
}

void SceneRenderer::Copy(const std::shared_ptr<void>& owner, SDL_Texture* texture, const SDL_FRect& dst, float angle,
                         int flip, Color color, bool opaque, bool turned) {
  Command& c = next_.emplace_back();
  c.kind = Command::Kind::Copy;
  c.owner = owner;
  c.texture = texture;
  c.dst = dst;
  c.angle = angle;
  c.flip = flip;
  c.turned = turned;
  // An opaque picture drawn at full opacity is copied rather than blended.
  c.mod = {Channel(color.r), Channel(color.g), Channel(color.b), Channel(color.a)};
  c.blend = opaque && c.mod.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND;
}

bool SceneRenderer::Same(const Command& a, const Command& b) {
  auto rect = [](const SDL_Rect& p, const SDL_Rect& q) { return p.x == q.x && p.y == q.y && p.w == q.w && p.h == q.h; };
  auto frect = [](const SDL_FRect& p, const SDL_FRect& q) { return p.x == q.x && p.y == q.y && p.w == q.w && p.h == q.h; };
  auto colour = [](const SDL_Color& p, const SDL_Color& q) { return p.r == q.r && p.g == q.g && p.b == q.b && p.a == q.a; };
  if (a.kind != b.kind || !rect(a.area, b.area) || a.owner != b.owner || a.texture != b.texture ||
      !frect(a.dst, b.dst) || a.angle != b.angle || a.flip != b.flip || a.turned != b.turned || !colour(a.mod, b.mod) ||
      a.blend != b.blend)
    return false;
  if (a.kind != Command::Kind::Quad) return true;
  for (int i = 0; i < 4; ++i) {
    const SDL_Vertex &p = a.quad[i], &q = b.quad[i];
    if (p.position.x != q.position.x || p.position.y != q.position.y || !colour(p.color, q.color) ||
        p.tex_coord.x != q.tex_coord.x || p.tex_coord.y != q.tex_coord.y)
      return false;
  }
  return true;
}

// What a command may touch, as whole pixels, with a margin for SDL's rounding.
SDL_Rect SceneRenderer::Reach(const Command& c) {
  constexpr float kMargin = 2;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  if (c.kind == Command::Kind::Quad) {
    x0 = x1 = c.quad[0].position.x;
    y0 = y1 = c.quad[0].position.y;
    for (const SDL_Vertex& v : c.quad) {
      x0 = std::min(x0, v.position.x);
      x1 = std::max(x1, v.position.x);
      y0 = std::min(y0, v.position.y);
      y1 = std::max(y1, v.position.y);
    }
  } else if (c.turned) {  // any turn stays within the circle through its corners
    const float r = std::hypot(c.dst.w, c.dst.h) / 2, cx = c.dst.x + c.dst.w / 2, cy = c.dst.y + c.dst.h / 2;
    x0 = cx - r, x1 = cx + r, y0 = cy - r, y1 = cy + r;
  } else {
    x0 = c.dst.x, y0 = c.dst.y, x1 = c.dst.x + c.dst.w, y1 = c.dst.y + c.dst.h;
  }
  const int l = static_cast<int>(std::floor(x0 - kMargin)), t = static_cast<int>(std::floor(y0 - kMargin));
  return {l, t, static_cast<int>(std::ceil(x1 + kMargin)) - l, static_cast<int>(std::ceil(y1 + kMargin)) - t};
}

namespace {

bool Meets(const SDL_Rect& a, const SDL_Rect& b) {
  SDL_Rect both{};
  return SDL_IntersectRect(&a, &b, &both) == SDL_TRUE;
}

bool Contains(const SDL_Rect& outer, const SDL_Rect& r) {
  return r.x >= outer.x && r.y >= outer.y && r.x + r.w <= outer.x + outer.w && r.y + r.h <= outer.y + outer.h;
}
}  // namespace

// A software renderer on a window draws into a framebuffer that keeps the frame it shows. Where
// the next frame is the same commands with a few of them changed (a card turning over, a flower
// swaying), only the parts those cover before and after are drawn again: every pixel outside them
// comes out as it is already. Pictures drawn at their own size come out the same cut to any
// part; stretched and turned ones and quads do not, so a part grows to hold each of them whole
// that it reaches, and parts that meet become one. False (the whole frame is drawn) where that
// cannot be told or most of the screen changes.
bool SceneRenderer::Damage(std::vector<SDL_Rect>& parts) {
  SDL_Window* window = windowFormat_ != SDL_PIXELFORMAT_UNKNOWN ? SDL_RenderGetWindow(renderer_) : nullptr;
  SDL_Surface* out = window ? SDL_GetWindowSurface(window) : nullptr;
  const bool same = out && out == drawnInto_ && out->w == drawnW_ && out->h == drawnH_;
  drawnInto_ = out;
  drawnW_ = out ? out->w : 0;
  drawnH_ = out ? out->h : 0;
  if (!same || !viewportIsOutput_ || shown_.size() != next_.size() || !PaintsEveryPixel(next_) ||
      SDL_GetRenderTarget(renderer_))
    return false;
  parts.clear();
  for (std::size_t i = 0; i < next_.size(); ++i) {
    if (Same(next_[i], shown_[i])) continue;
    for (const Command* c : {&next_[i], &shown_[i]}) {
      if (c->kind != Command::Kind::Copy && c->kind != Command::Kind::Quad) return false;
      parts.push_back(Reach(*c));
    }
  }
  const auto wholeAtOwnSize = [](const Command& c) {
    if (c.kind != Command::Kind::Copy || c.turned) return c.kind == Command::Kind::Clear;
    int tw = 0, th = 0;
    return SDL_QueryTexture(c.texture, nullptr, nullptr, &tw, &th) == 0 && static_cast<int>(c.dst.w) == tw &&
           static_cast<int>(c.dst.h) == th;
  };
  for (bool grew = true; grew;) {
    grew = false;
    for (const Command& c : next_) {
      if (wholeAtOwnSize(c)) continue;
      const SDL_Rect r = Reach(c);
      for (SDL_Rect& part : parts) {
        if (Meets(r, part) && !Contains(part, r)) {
          SDL_UnionRect(&part, &r, &part);
          grew = true;
        }
      }
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
      for (std::size_t j = i + 1; j < parts.size();) {
        if (Meets(parts[i], parts[j])) {
          SDL_UnionRect(&parts[i], &parts[j], &parts[i]);
          parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(j));
          grew = true;
          j = i + 1;
        } else {
          ++j;
        }
      }
    }
  }
  const SDL_Rect whole{0, 0, out->w, out->h};
  long area = 0;
  std::erase_if(parts, [&](SDL_Rect& part) { return !SDL_IntersectRect(&part, &whole, &part); });
  for (const SDL_Rect& part : parts) area += static_cast<long>(part.w) * part.h;
  // Most of the screen: drawn whole, which costs no more.
  return area * 2 < static_cast<long>(whole.w) * whole.h;
}

bool SceneRenderer::PaintsEveryPixel(const std::vector<Command>& frame) const {
  if (frame.empty()) return false;
  const Command& c = frame.front();
  if (c.kind == Command::Kind::Clear || c.kind == Command::Kind::Viewport) return true;
  if (c.kind != Command::Kind::Copy || c.blend != SDL_BLENDMODE_NONE || c.turned) return false;
  // The software renderer truncates the rectangle to whole pixels.
  const int x = static_cast<int>(c.dst.x), y = static_cast<int>(c.dst.y);
  const int w = static_cast<int>(c.dst.w), h = static_cast<int>(c.dst.h);
  return x <= 0 && y <= 0 && x + w >= screenW_ && y + h >= screenH_;
}

void SceneRenderer::Execute(const std::vector<Command>& frame, const SDL_Rect* part) {
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
  bool inViewport = false;
  if (part && (part->w <= 0 || part->h <= 0)) return;
  if (part) SDL_RenderSetClipRect(renderer_, part);
  clip_ = part;
  for (const Command& c : frame) {
    switch (c.kind) {
      case Command::Kind::Viewport:
        SDL_RenderSetViewport(renderer_, nullptr);
        SDL_SetRenderDrawColor(renderer_, c.mod.r, c.mod.g, c.mod.b, 255);
        SDL_RenderClear(renderer_);
        SDL_RenderSetViewport(renderer_, &c.area);
        inViewport = true;
        break;
      case Command::Kind::Clear: {
        // Clearing ignores the viewport, so inside one the area is filled instead.
        SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(renderer_, c.mod.r, c.mod.g, c.mod.b, 255);
        if (part) {
          SDL_RenderFillRect(renderer_, part);  // clearing ignores the clip too
        } else if (inViewport) {
          SDL_RenderFillRect(renderer_, &c.area);
        } else {
          SDL_RenderClear(renderer_);
        }
        SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
        break;
      }
      case Command::Kind::Copy:
        if (part && !Meets(Reach(c), *part)) break;
        if (c.blend == SDL_BLENDMODE_BLEND && !c.turned && !inViewport && BlendOnOutput(c)) break;
        if (c.turned && TurnOnOutput(c)) break;
        if (!c.turned && !inViewport && CopyOnWindow(c)) break;
        SDL_SetTextureColorMod(c.texture, c.mod.r, c.mod.g, c.mod.b);
        SDL_SetTextureAlphaMod(c.texture, c.mod.a);
        SDL_SetTextureBlendMode(c.texture, c.blend);
        if (c.turned) {
          SDL_RenderCopyExF(renderer_, c.texture, nullptr, &c.dst, c.angle, nullptr, static_cast<SDL_RendererFlip>(c.flip));
        } else {
          SDL_RenderCopyF(renderer_, c.texture, nullptr, &c.dst);
        }
        break;
      case Command::Kind::Quad: {
        if (part && !Meets(Reach(c), *part)) break;
        static const int kIndices[6] = {0, 1, 2, 0, 2, 3};
        SDL_RenderGeometry(renderer_, nullptr, c.quad, 4, kIndices, 6);
        break;
      }
    }
  }
  // Reading the frame back takes the whole output.
  if (inViewport) SDL_RenderSetViewport(renderer_, nullptr);
  if (part) SDL_RenderSetClipRect(renderer_, nullptr);
  clip_ = nullptr;
}

bool SceneRenderer::CoversScreen(const Item& it) const {
  if (!Opaque(*it.r->sprite) || it.r->color.a < 1 || it.angle != 0 || it.flip != 0) return false;
  // Every pixel, as the software renderer paints it: it truncates the rectangle to whole pixels.
  const int x = static_cast<int>(it.dst.x), y = static_cast<int>(it.dst.y);
  const int w = static_cast<int>(it.dst.w), h = static_cast<int>(it.dst.h);
  return x <= 0 && y <= 0 && x + w >= screenW_ && y + h >= screenH_;
}

// A full-screen opaque picture (the usual background) hides the clear colour, and clearing costs
// as much as drawing it when the renderer is the software one.
bool SceneRenderer::BackIsCovered(const Context& ctx, const std::vector<Canvas*>& canvases) const {
  auto covers = [&](const SDL_FRect& r) {
    return r.x <= 0.5f && r.y <= 0.5f && r.x + r.w >= ctx.screenWidth - 0.5f && r.y + r.h >= ctx.screenHeight - 0.5f;
  };
  if (!items_.empty()) {
    const Item& it = items_[0];
    return Opaque(*it.r->sprite) && it.r->color.a >= 1 && it.angle == 0 && covers(it.dst);
  }
  if (canvases.empty()) return false;
  for (const UiElement& e : canvasElements_[0]) {
    const auto* img = e.object->Find<Image>();
    if (!img || !img->Enabled()) {
      if (const auto* t = e.object->Find<Text>(); t && t->Enabled()) return false;
      continue;
    }
    if (!img->sprite || !Opaque(*img->sprite) || img->color.a < 1) return false;
    if (e.toCanvas.b != 0 || e.toCanvas.c != 0 || e.toCanvas.a < 0 || e.toCanvas.d < 0) return false;
    const Canvas& c = *canvases[0];
    const Vec2 bl = CanvasToScreen(c, e.toCanvas.Apply({e.left, e.bottom}));
    const Vec2 tr = CanvasToScreen(c, e.toCanvas.Apply({e.left + e.width, e.bottom + e.height}));
    return covers({bl.x, tr.y, tr.x - bl.x, bl.y - tr.y});
  }
  return false;
}

void SceneRenderer::PlaceWorld(const Scene& scene) {
  drawn_.clear();
  items_.clear();
  const Camera* cam = scene.Ctx().mainCamera;
  if (!cam || !cam->Owner().ActiveInHierarchy()) return;
  sprites_.clear();
  for (auto& r : scene.Roots()) CollectSprites(*r, sprites_);
  std::vector<std::pair<const SpriteRenderer*, float>> order;
  order.reserve(sprites_.size());
  for (const SpriteRenderer* r : sprites_) order.emplace_back(r, r->Owner().Position().z);
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
    if (a.first->sortingOrder != b.first->sortingOrder) return a.first->sortingOrder < b.first->sortingOrder;
    return a.second > b.second;  // farther first
  });
  const float ppu = cam->PixelsPerUnit();
  for (const auto& [rp, z] : order) {
    const SpriteRenderer& r = *rp;
    if (r.color.a <= 0) continue;
    const Object& o = r.Owner();
    const Vec3 p = o.Position();
    const Vec3 s = o.LossyScale();
    const Vec2 size = WorldSize(r, ppu);
    const float w = size.x, h = size.y;
    if (w <= 0 || h <= 0) continue;
    const Vec2 c = cam->WorldToScreen({p.x, p.y});
    Item it;
    it.r = &r;
    it.dst = {c.x - w / 2, c.y - h / 2, w, h};
    it.angle = -o.Rotation();  // counter-clockwise in the world is clockwise on screen
    it.flip = (s.x < 0 ? SDL_FLIP_HORIZONTAL : 0) | (s.y < 0 ? SDL_FLIP_VERTICAL : 0);
    items_.push_back(it);
    drawn_.push_back(Aabb(&r, c.x, c.y, w, h, it.angle));
  }
}

void SceneRenderer::DrawCanvas(const Canvas& canvas, const std::vector<UiElement>& elements) {
  for (const UiElement& e : elements) {
    if (auto* img = e.object->Find<Image>(); img && img->Enabled()) DrawImage(canvas, e);
    if (auto* txt = e.object->Find<Text>(); txt && txt->Enabled()) DrawText(canvas, e);
  }
}

void SceneRenderer::DrawQuad(const Canvas& canvas, const UiElement& e, float left, float bottom, float width,
                             float height, SDL_Texture* texture, Color color, bool opaque,
                             const std::shared_ptr<void>* owner) {
  if (color.a <= 0 || width == 0 || height == 0) return;
  const float k = canvas.ScaleFactor();
  if (!texture && !owner) {
    const Vec2 corners[4] = {{left, bottom}, {left + width, bottom}, {left + width, bottom + height}, {left, bottom + height}};
    Command& cmd = next_.emplace_back();
    cmd.kind = Command::Kind::Quad;
    const SDL_Color col{Channel(color.r), Channel(color.g), Channel(color.b), Channel(color.a)};
    for (int i = 0; i < 4; ++i) {
      const Vec2 sp = CanvasToScreen(canvas, e.toCanvas.Apply(corners[i]));
      cmd.quad[i] = SDL_Vertex{{sp.x, sp.y}, col, {0, 0}};
    }
    return;
  }
  const Vec2 scale = e.toCanvas.Scale();
  const float w = width * std::fabs(scale.x) * k, h = height * std::fabs(scale.y) * k;
  if (w <= 0 || h <= 0) return;
  const Vec2 c = CanvasToScreen(canvas, e.toCanvas.Apply({left + width / 2, bottom + height / 2}));
  SDL_FRect dst{c.x - w / 2, c.y - h / 2, w, h};
  const float angle = -e.toCanvas.RotationDegrees();
  const int flip = (scale.x < 0 ? SDL_FLIP_HORIZONTAL : 0) | (scale.y < 0 ? SDL_FLIP_VERTICAL : 0);
  const bool turned = std::fabs(angle) >= 1e-4f || flip != 0;
  if (!OnScreen(dst, turned ? angle : 0)) return;
  static const std::shared_ptr<void> kNone;
  if (owner) texture = Scaled(*owner, dst, false, turned);
  if (!texture) return;
  Copy(owner ? *owner : kNone, texture, dst, angle, flip, color, opaque, turned);
}

void SceneRenderer::DrawImage(const Canvas& canvas, const UiElement& e) {
  const Image& img = *e.object->Find<Image>();
  // A picture that failed to load draws nothing; no picture at all is a plain quad.
  if (img.sprite && !img.sprite->texture) return;
  // Its pixels read first, so that how it is blended is known.
  if (img.sprite) static_cast<PictureTexture*>(img.sprite->texture.get())->Prepare(0);
  DrawQuad(canvas, e, e.left, e.bottom, e.width, e.height, nullptr, img.color, img.sprite && Opaque(*img.sprite),
           img.sprite ? &img.sprite->texture : nullptr);
}

void SceneRenderer::DrawText(const Canvas& canvas, const UiElement& e) {
  const Text& t = *e.object->Find<Text>();
  if (t.text.empty() || t.color.a <= 0) return;
  const float k = canvas.ScaleFactor();
  const int sizePx = std::max(1, static_cast<int>(std::lround(t.fontSize * k)));
  const int wrapPx = static_cast<int>(std::floor(e.width * k));
  const TextEngine::Rendered& r = text_.Render(renderer_, t, sizePx, wrapPx);
  if (!r.texture) return;
  const float w = r.width / k, h = r.height / k;
  float left = e.left, bottom = e.bottom;
  if (t.align == Text::Align::Center) left += (e.width - w) / 2;
  if (t.align == Text::Align::Right) left += e.width - w;
  if (t.valign == Text::VAlign::Top) bottom += e.height - h;
  if (t.valign == Text::VAlign::Middle) bottom += (e.height - h) / 2;
  DrawQuad(canvas, e, left, bottom, w, h, r.texture, {1, 1, 1, t.color.a});
}

}  // namespace eng
