#include "engine/backend/SceneRenderer.hpp"

#include <algorithm>
#include <cmath>

#include "engine/backend/TextEngine.hpp"
#include "engine/core/Object.hpp"
#include "engine/core/Scene.hpp"
#include "engine/gfx/Camera.hpp"
#include "engine/gfx/SpriteRenderer.hpp"
#include "engine/ui/Ui.hpp"
#include "engine/ui/UiSystem.hpp"

namespace eng {

namespace {

Uint8 Channel(float v) { return static_cast<Uint8>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); }

void Tint(SDL_Texture* t, Color c) {
  SDL_SetTextureColorMod(t, Channel(c.r), Channel(c.g), Channel(c.b));
  SDL_SetTextureAlphaMod(t, Channel(c.a));
}

void CollectSprites(const Object& o, std::vector<const SpriteRenderer*>& out) {
  if (!o.ActiveSelf()) return;
  for (auto& c : o.Components()) {
    if (auto* r = dynamic_cast<const SpriteRenderer*>(c.get()); r && r->Enabled() && r->sprite && r->sprite->texture)
      out.push_back(r);
  }
  for (auto& ch : o.Children()) CollectSprites(*ch, out);
}

// Rotated rectangle (degrees clockwise on screen) to its screen-space axis-aligned bounds.
SceneRenderer::Drawn Aabb(const SpriteRenderer* r, float cx, float cy, float w, float h, float angleDeg) {
  const float rad = angleDeg * kDegToRad;
  const float ex = std::fabs(std::cos(rad)) * w / 2 + std::fabs(std::sin(rad)) * h / 2;
  const float ey = std::fabs(std::sin(rad)) * w / 2 + std::fabs(std::cos(rad)) * h / 2;
  return {r, cx - ex, cy - ey, 2 * ex, 2 * ey};
}

}  // namespace

SceneRenderer::SceneRenderer(SDL_Renderer* renderer, TextEngine& text) : renderer_(renderer), text_(text) {}

void SceneRenderer::Draw(const Scene& scene) {
  const Camera* cam = scene.Ctx().mainCamera;
  const Color bg = cam ? cam->background : Color{0, 0, 0, 1};
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
  SDL_SetRenderDrawColor(renderer_, Channel(bg.r), Channel(bg.g), Channel(bg.b), 255);
  SDL_RenderClear(renderer_);
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
  DrawWorld(scene);
  for (Canvas* c : CanvasesInOrder(scene)) DrawCanvas(*c);
}

void SceneRenderer::DrawWorld(const Scene& scene) {
  drawn_.clear();
  const Camera* cam = scene.Ctx().mainCamera;
  if (!cam || !cam->Owner().ActiveInHierarchy()) return;
  std::vector<const SpriteRenderer*> sprites;
  for (auto& r : scene.Roots()) CollectSprites(*r, sprites);
  items_.clear();
  for (const SpriteRenderer* r : sprites) items_.push_back({r, r->Owner().Position().z});
  std::stable_sort(items_.begin(), items_.end(), [](const Item& a, const Item& b) {
    if (a.r->sortingOrder != b.r->sortingOrder) return a.r->sortingOrder < b.r->sortingOrder;
    return a.z > b.z;  // farther first
  });
  const float ppu = cam->PixelsPerUnit();
  for (const Item& it : items_) {
    const SpriteRenderer& r = *it.r;
    if (r.color.a <= 0) continue;
    const Object& o = r.Owner();
    const Vec3 p = o.Position();
    const Vec3 s = o.LossyScale();
    const Vec2 units = r.sprite->SizeUnits();
    const float w = units.x * std::fabs(s.x) * ppu, h = units.y * std::fabs(s.y) * ppu;
    if (w <= 0 || h <= 0) continue;
    const Vec2 c = cam->WorldToScreen({p.x, p.y});
    const float angle = -o.Rotation();  // counter-clockwise in the world is clockwise on screen
    const SDL_FRect dst{c.x - w / 2, c.y - h / 2, w, h};
    auto* tex = static_cast<SDL_Texture*>(r.sprite->texture.get());
    Tint(tex, r.color);
    const int flip = (s.x < 0 ? SDL_FLIP_HORIZONTAL : 0) | (s.y < 0 ? SDL_FLIP_VERTICAL : 0);
    if (angle == 0 && flip == 0) {
      SDL_RenderCopyF(renderer_, tex, nullptr, &dst);
    } else {
      SDL_RenderCopyExF(renderer_, tex, nullptr, &dst, angle, nullptr, static_cast<SDL_RendererFlip>(flip));
    }
    drawn_.push_back(Aabb(&r, c.x, c.y, w, h, angle));
  }
}

void SceneRenderer::DrawCanvas(Canvas& canvas) {
  VisitUi(canvas, [&](const UiElement& e) {
    if (auto* img = e.object->Find<Image>(); img && img->Enabled()) DrawImage(canvas, e);
    if (auto* txt = e.object->Find<Text>(); txt && txt->Enabled()) DrawText(canvas, e);
  });
}

void SceneRenderer::DrawQuad(const Canvas& canvas, const UiElement& e, float left, float bottom, float width,
                             float height, SDL_Texture* texture, Color color) {
  if (color.a <= 0 || width == 0 || height == 0) return;
  const float k = canvas.ScaleFactor();
  if (!texture) {
    const Vec2 corners[4] = {{left, bottom}, {left + width, bottom}, {left + width, bottom + height}, {left, bottom + height}};
    SDL_Vertex v[4];
    const SDL_Color col{Channel(color.r), Channel(color.g), Channel(color.b), Channel(color.a)};
    for (int i = 0; i < 4; ++i) {
      const Vec2 sp = CanvasToScreen(canvas, e.toCanvas.Apply(corners[i]));
      v[i] = SDL_Vertex{{sp.x, sp.y}, col, {0, 0}};
    }
    static const int kIndices[6] = {0, 1, 2, 0, 2, 3};
    SDL_RenderGeometry(renderer_, nullptr, v, 4, kIndices, 6);
    return;
  }
  const Vec2 scale = e.toCanvas.Scale();
  const float w = width * std::fabs(scale.x) * k, h = height * std::fabs(scale.y) * k;
  if (w <= 0 || h <= 0) return;
  const Vec2 c = CanvasToScreen(canvas, e.toCanvas.Apply({left + width / 2, bottom + height / 2}));
  const SDL_FRect dst{c.x - w / 2, c.y - h / 2, w, h};
  const float angle = -e.toCanvas.RotationDegrees();
  const int flip = (scale.x < 0 ? SDL_FLIP_HORIZONTAL : 0) | (scale.y < 0 ? SDL_FLIP_VERTICAL : 0);
  Tint(texture, color);
  if (std::fabs(angle) < 1e-4f && flip == 0) {
    SDL_RenderCopyF(renderer_, texture, nullptr, &dst);
  } else {
    SDL_RenderCopyExF(renderer_, texture, nullptr, &dst, angle, nullptr, static_cast<SDL_RendererFlip>(flip));
  }
}

void SceneRenderer::DrawImage(const Canvas& canvas, const UiElement& e) {
  const Image& img = *e.object->Find<Image>();
  SDL_Texture* tex = nullptr;
  if (img.sprite) {
    if (!img.sprite->texture) return;  // a picture that failed to load draws nothing
    tex = static_cast<SDL_Texture*>(img.sprite->texture.get());
  }
  DrawQuad(canvas, e, e.left, e.bottom, e.width, e.height, tex, img.color);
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
