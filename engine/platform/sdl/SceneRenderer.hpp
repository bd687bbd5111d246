#pragma once
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/platform/sdl/detail/SdlHandles.hpp"
#include "engine/platform/sdl/pictures/PictureTexture.hpp"
#include "engine/core/Math.hpp"
#include "engine/ui/UiSystem.hpp"

namespace eng {

class Scene;
class Canvas;
class SpriteRenderer;
class TextEngine;
struct Context;

// Draws one frame of the scene with an SDL renderer: the world's pictures through the main camera,
// then the canvases.
class SceneRenderer {
 public:
  // `scaleCache`: on the software renderer, keep pictures stretched to the sizes they are drawn at
  // (SDL stretches them again on every draw otherwise, which is most of a frame's cost), those
  // whose size keeps changing at sizes on a grid near the one asked for, and rotate turned ones
  // without SDL's surface for each turn. Copies not drawn in a frame (but those of a picture whose
  // size is still changing) are kept while they fit in kKeptScreens screens' worth of pixels
  // (kKeptSmallScreens for copies under half a screen, of which kKeptLooseScreens for those of
  // pictures nobody holds); past that, those of pictures nobody holds go first, then those never
  // shown again, then the least recently drawn. A screen shown again, or made again over the same
  // files, draws at once without reading its pictures; one whose background copy went has it read
  // ahead again (see ReadsAhead).
  // `defer`: nobody looks at the surface until Flush (headless), so a frame is only put on it when
  // the next one would not paint over all of it.
  SceneRenderer(SDL_Renderer* renderer, TextEngine& text, bool scaleCache = true, bool defer = false);
  ~SceneRenderer();
  SceneRenderer(const SceneRenderer&) = delete;
  SceneRenderer& operator=(const SceneRenderer&) = delete;
  // Where the scene goes in the output: a rectangle in output pixels (the scene's screen is its
  // size); what lies around it is filled with the main camera's background colour. Applies to
  // frames drawn afterwards.
  void SetViewport(int x, int y, int w, int h, int outputW, int outputH);
  // Where the sizes screen-sized pictures are stretched to are told, for those read ahead.
  void SetStretchSizes(std::shared_ptr<StretchSizes> sizes) { stretchSizes_ = std::move(sizes); }
  void Draw(const Scene& scene);
  // Puts the last frame on the surface (before reading it back).
  void Flush();
  // The last Draw asked for exactly what the output already shows, so it drew nothing: the
  // output need not be shown again. Never on a deferred renderer.
  bool Unchanged() const { return unchanged_; }
  // The output lost what was drawn on it (a new size, the window exposed): the next
  // frame is drawn whatever it is.
  void Invalidate() { shown_.clear(); }
  // Draws the frame the output last showed once more (a window's buffer, read back before it is
  // shown again).
  void Redraw() { Execute(shown_); }
  std::size_t CachedScaledPictures() const { return scaled_.size(); }
  std::size_t CachedScaledPixels() const;
  static constexpr std::size_t kKeptScreens = 3, kKeptSmallScreens = 1, kKeptLooseScreens = 1;

  // Pictures drawn in the last frame, for tests: screen-space axis-aligned bounds in pixels.
  struct Drawn {
    const SpriteRenderer* renderer;
    float left, top, width, height;
  };
  const std::vector<Drawn>& LastWorldDraws() const { return drawn_; }

 private:
  // The world's pictures to draw, in order, placed on the screen.
  void PlaceWorld(const Scene& scene);
  bool BackIsCovered(const Context& ctx, const std::vector<Canvas*>& canvases) const;
  // Reads side by side the pictures this frame draws from files not read yet (world pictures from
  // `first` on, and the first `canvases` canvases' images).
  void ReadTogether(std::size_t first, std::size_t canvases);
  std::vector<PictureTexture*> reading_;
  std::vector<PictureTexture::Size> readingSizes_;  // the size each is drawn at, where known
  void DrawCanvas(const Canvas& canvas, const std::vector<UiElement>& elements);
  void DrawImage(const Canvas& canvas, const UiElement& e);
  void DrawText(const Canvas& canvas, const UiElement& e);
  // A textured or plain quad given by its canvas-space corners through the element's map.
  void DrawQuad(const Canvas& canvas, const UiElement& e, float left, float bottom, float width, float height,
                SDL_Texture* texture, Color color, bool opaque = false, const std::shared_ptr<void>* owner = nullptr);
  // The picture stretched to the size SDL will draw `dst` at; the picture itself when no stretch is
  // needed or none can be made. `dst` becomes where the copy is drawn (see CopyKey).
  // `world`: a world picture (not a canvas image); `turned`: rotated or mirrored.
  SDL_Texture* Scaled(const std::shared_ptr<void>& picture, SDL_FRect& dst, bool world, bool turned);
  sdl::Texture StretchedCopy(SDL_Texture* picture, int w, int h);
  void SweepScaled();
  void ReleaseCopiedOriginals();
  // Pictures drawn through copies this frame and the one before, and those drawn from their own
  // pixels this frame and the one before. The sets of the frame before only compare addresses:
  // the pictures they name may be gone.
  std::vector<std::shared_ptr<void>> drawnCopied_;
  std::unordered_set<const PictureTexture*> copiedBefore_, drawnOwn_, drawnOwnBefore_;
  void NoteWaitingScreens(const Scene& scene);
  bool OnScreen(const SDL_FRect& dst, float angle) const;

  // One drawing call of a frame, with everything it needs kept until it is made.
  struct Command {
    // Viewport: fill the whole output with `mod` and draw the rest into `area`.
    enum class Kind { Viewport, Clear, Copy, Quad } kind = Kind::Copy;
    SDL_Rect area{};
    std::shared_ptr<void> owner;  // the picture (null for text, which the text cache keeps)
    SDL_Texture* texture = nullptr;
    SDL_FRect dst{};
    double angle = 0;
    int flip = 0;
    bool turned = false;  // rotated or mirrored
    SDL_Color mod{255, 255, 255, 255};
    SDL_BlendMode blend = SDL_BLENDMODE_BLEND;
    SDL_Vertex quad[4]{};
  };
  void Copy(const std::shared_ptr<void>& owner, SDL_Texture* texture, const SDL_FRect& dst, float angle, int flip,
            Color color, bool opaque, bool turned);
  bool PaintsEveryPixel(const std::vector<Command>& frame) const;
  // A faded copy blended by this renderer on a read-back of the output, with SDL's own arithmetic
  // (SDL's software path for a picture with an opacity below one is a slow per-pixel loop). False
  // when it cannot, and SDL draws it as usual.
  bool BlendOnOutput(const Command& c);
  // A turned picture drawn at its own size, rotated here as SDL's software renderer rotates it and
  // blitted by SDL. False when it cannot, and SDL draws it as usual.
  bool TurnOnOutput(const Command& c);
  // An unstretched picture at full opacity put on a window's framebuffer directly, as SDL's
  // software renderer would put it there. False when it cannot, and SDL draws it as usual.
  bool CopyOnWindow(const Command& c);
  SDL_Surface* WindowFramebuffer() const;
  static bool Same(const Command& a, const Command& b);
  // `part` (may be null: all of it): only that part of the output is drawn.
  void Execute(const std::vector<Command>& frame, const SDL_Rect* part = nullptr);
  // The parts of the window's framebuffer the next frame changes, when only those need be drawn.
  bool Damage(std::vector<SDL_Rect>& parts);
  std::vector<SDL_Rect> damage_;
  static SDL_Rect Reach(const Command& c);
  const SDL_Rect* clip_ = nullptr;  // what Execute draws, while it runs
  SDL_Surface* drawnInto_ = nullptr;  // the framebuffer the shown frame is on, and its size
  int drawnW_ = 0, drawnH_ = 0;

  SDL_Renderer* renderer_;
  TextEngine& text_;
  bool defer_ = false;
  std::vector<Command> next_, pending_;
  // The commands of the frame on the output. A texture cannot change under the same address
  // meanwhile: textures go only when a frame stops using them, and that frame differs.
  std::vector<Command> shown_;
  bool unchanged_ = false;
  struct Item {
    const SpriteRenderer* r = nullptr;
    SDL_FRect dst{};
    float angle = 0;
    int flip = 0;
  };
  // An opaque, unturned picture over the whole screen.
  bool CoversScreen(const Item& it) const;
  std::vector<const SpriteRenderer*> sprites_;
  std::vector<Item> items_;
  std::vector<std::vector<UiElement>> canvasElements_;
  std::vector<Drawn> drawn_;

  // A picture from a file is known by its file (a screen made again reads the same one); any other
  // by its address.
  struct ScaledKey {
    bool file;
    std::uintptr_t id;
    int w, h;
    bool operator==(const ScaledKey&) const = default;
  };
  struct ScaledHash {
    std::size_t operator()(const ScaledKey& k) const {
      return std::hash<std::uintptr_t>()(k.id) ^ (static_cast<std::size_t>(k.w) * 73856093u) ^
             (static_cast<std::size_t>(k.h) * 19349663u) ^ (k.file ? 0x9E3779B9u : 0u);
    }
  };
  struct ScaledEntry {
    // The latest picture drawn through it, held so that an address is not reused by another
    // picture meanwhile.
    std::shared_ptr<void> source;
    sdl::Texture texture;
    std::uint64_t used = 0;
    std::uint32_t reuses = 0;  // times it was drawn again after frames without it
    // Only `part` of the copy is kept, for where it was drawn (`at`); `whole`: kept whole (it
    // moved once, or all of it is shown).
    bool cropped = false, whole = false;
    SDL_Point at{};
    std::uint64_t made = 0;  // the frame it was made on
    SDL_Rect part{};
  };
  // Where the software renderer puts a picture asked for at `dst`.
  static SDL_Rect Truncated(const SDL_FRect& dst);
  // The part of a picture put at `at` that lies on the screen, in its own pixels.
  SDL_Rect ShownPart(const SDL_Rect& at) const;
  void Crop(ScaledEntry& e, SDL_FRect& dst, bool turned);
  // The cache's key for a picture drawn at `dst`.
  static ScaledKey KeyOf(const PictureTexture& held, const SDL_FRect& dst);
  // The key of the copy a picture asked for at `dst` is drawn from, `dst` moved to where that copy
  // goes; `grid`: a copy at a size near the one asked for.
  struct CopyAt {
    ScaledKey key;
    bool grid;
  };
  CopyAt CopyKey(const PictureTexture& held, SDL_FRect& dst, bool note);
  // How a picture's size has been changing: the last frame it was asked for a size other than its
  // own and the one asked before, that size, and on how many such frames in a row.
  struct Growth {
    std::uint64_t lastNew = 0;
    int w = 0, h = 0;
    int streak = 0;
  };
  bool KeepsChanging(const Growth& g) const;
  // A picture from a file with at least half the screen's pixels (a background).
  bool ScreenSizedFile(const PictureTexture& held) const;
  bool scaleCache_ = false;
  Uint32 windowFormat_ = SDL_PIXELFORMAT_UNKNOWN;  // the framebuffer a software renderer draws a window into
  std::shared_ptr<StretchSizes> stretchSizes_;
  // What BlendOnOutput works in: the output's pixels under the picture, and the picture's when
  // they cannot be read in place. Let go a while after the last faded frame.
  sdl::Texture blendScratch_;
  int blendScratchW_ = 0, blendScratchH_ = 0;
  std::vector<Uint32> blendSource_;
  std::uint64_t blendUsed_ = 0;
  // What TurnOnOutput rotates into, let go like the blend's.
  sdl::Texture turnScratch_;
  int turnScratchW_ = 0, turnScratchH_ = 0;
  std::uint64_t turnUsed_ = 0;
  std::uint64_t frame_ = 0;
  int screenW_ = 0, screenH_ = 0;
  SDL_Rect viewport_{0, 0, 0, 0};
  bool viewportIsOutput_ = true;
  std::unordered_map<ScaledKey, ScaledEntry, ScaledHash> scaled_;
  std::unordered_map<ScaledKey, Growth, ScaledHash> growth_;  // by picture (no size)
};

}  // namespace eng
