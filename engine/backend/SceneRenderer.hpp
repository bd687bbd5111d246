#pragma once
#include <vector>

#include "engine/backend/SdlHandles.hpp"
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
  SceneRenderer(SDL_Renderer* renderer, TextEngine& text);
  void Draw(const Scene& scene);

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
  void DrawCanvas(const Canvas& canvas, const std::vector<UiElement>& elements);
  void DrawImage(const Canvas& canvas, const UiElement& e);
  void DrawText(const Canvas& canvas, const UiElement& e);
  // A textured or plain quad given by its canvas-space corners through the element's map.
  void DrawQuad(const Canvas& canvas, const UiElement& e, float left, float bottom, float width, float height,
                SDL_Texture* texture, Color color, bool opaque = false);

  SDL_Renderer* renderer_;
  TextEngine& text_;
  struct Item {
    const SpriteRenderer* r = nullptr;
    SDL_FRect dst{};
    float angle = 0;
    int flip = 0;
  };
  std::vector<const SpriteRenderer*> sprites_;
  std::vector<Item> items_;
  std::vector<std::vector<UiElement>> canvasElements_;
  std::vector<Drawn> drawn_;
};

}  // namespace eng
