#pragma once
#include <vector>

#include "engine/backend/SdlHandles.hpp"
#include "engine/core/Math.hpp"

namespace eng {

class Scene;
class Canvas;
class SpriteRenderer;
class TextEngine;
struct UiElement;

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
  void DrawWorld(const Scene& scene);
  void DrawCanvas(Canvas& canvas);
  void DrawImage(const Canvas& canvas, const UiElement& e);
  void DrawText(const Canvas& canvas, const UiElement& e);
  // A textured or plain quad given by its canvas-space corners through the element's map.
  void DrawQuad(const Canvas& canvas, const UiElement& e, float left, float bottom, float width, float height,
                SDL_Texture* texture, Color color);

  SDL_Renderer* renderer_;
  TextEngine& text_;
  struct Item {
    const SpriteRenderer* r;
    float z;
  };
  std::vector<Item> items_;
  std::vector<Drawn> drawn_;
};

}  // namespace eng
