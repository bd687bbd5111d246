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

// Colour and opacity; an opaque picture drawn at full opacity is copied rather than blended.
void Tint(SDL_Texture* t, Color c, bool opaque) {
  SDL_SetTextureColorMod(t, Channel(c.r), Channel(c.g), Channel(c.b));
  const Uint8 a = Channel(c.a);
  SDL_SetTextureAlphaMod(t, a);
  SDL_SetTextureBlendMode(t, opaque && a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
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
  PlaceWorld(scene);
  const Context& ctx = scene.Ctx();
  const auto canvases = CanvasesInOrder(scene);
  canvasElements_.resize(canvases.size());
  for (std::size_t i = 0; i < canvases.size(); ++i) {
    canvasElements_[i].clear();
    VisitUi(*canvases[i], [&](const UiElement& e) { canvasElements_[i].push_back(e); });
  }
  if (!BackIsCovered(ctx, canvases)) {
    const Camera* cam = ctx.mainCamera;
    const Color bg = cam ? cam->background : Color{0, 0, 0, 1};
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(renderer_, Channel(bg.r), Channel(bg.g), Channel(bg.b), 255);
    SDL_RenderClear(renderer_);
  }
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
  for (const Item& it : items_) {
    auto* tex = static_cast<SDL_Texture*>(it.r->sprite->texture.get());
    Tint(tex, it.r->color, it.r->sprite->opaque);
    if (it.angle == 0 && it.flip == 0) {
      SDL_RenderCopyF(renderer_, tex, nullptr, &it.dst);
    } else {
      SDL_RenderCopyExF(renderer_, tex, nullptr, &it.dst, it.angle, nullptr, static_cast<SDL_RendererFlip>(it.flip));
    }
  }
  for (std::size_t i = 0; i < canvases.size(); ++i) DrawCanvas(*canvases[i], canvasElements_[i]);
}

// A full-screen opaque picture at the very back (the usual background) hides the clear colour, and
// clearing costs as much as drawing it when the renderer is the software one.
bool SceneRenderer::BackIsCovered(const Context& ctx, const std::vector<Canvas*>& canvases) const {
  auto covers = [&](const SDL_FRect& r) {
    return r.x <= 0.5f && r.y <= 0.5f && r.x + r.w >= ctx.screenWidth - 0.5f && r.y + r.h >= ctx.screenHeight - 0.5f;
  };
  if (!items_.empty()) {
    const Item& it = items_[0];
    return it.r->sprite->opaque && it.r->color.a >= 1 && it.angle == 0 && covers(it.dst);
  }
  if (canvases.empty()) return false;
  for (const UiElement& e : canvasElements_[0]) {
    const auto* img = e.object->Find<Image>();
    if (!img || !img->Enabled()) {
      if (const auto* t = e.object->Find<Text>(); t && t->Enabled()) return false;
      continue;
    }
    if (!img->sprite || !img->sprite->opaque || !img->sprite->texture || img->color.a < 1) return false;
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
    const Vec2 units = r.sprite->SizeUnits();
    const float w = units.x * std::fabs(s.x) * ppu, h = units.y * std::fabs(s.y) * ppu;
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
                             float height, SDL_Texture* texture, Color color, bool opaque) {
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
  Tint(texture, color, opaque);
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
  DrawQuad(canvas, e, e.left, e.bottom, e.width, e.height, tex, img.color, img.sprite && img.sprite->opaque);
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
