#include "engine/ui/UiSystem.hpp"

#include <algorithm>
#include <cmath>

#include "engine/core/Object.hpp"
#include "engine/core/Scene.hpp"
#include "engine/ui/Ui.hpp"

namespace eng {

// Affine ------------------------------------------------------------------------------------------

UiAffine UiAffine::Then(const UiAffine& o) const {
  return {o.a * a + o.c * b,          o.b * a + o.d * b,          o.a * c + o.c * d,
          o.b * c + o.d * d,          o.a * tx + o.c * ty + o.tx, o.b * tx + o.d * ty + o.ty};
}

UiAffine UiAffine::Inverse() const {
  const float det = a * d - b * c;
  if (std::fabs(det) < 1e-12f) return {0, 0, 0, 0, 0, 0};  // collapsed: nothing maps back
  UiAffine r{d / det, -b / det, -c / det, a / det, 0, 0};
  r.tx = -(r.a * tx + r.c * ty);
  r.ty = -(r.b * tx + r.d * ty);
  return r;
}

float UiAffine::RotationDegrees() const { return std::atan2(b, a) / kDegToRad; }

Vec2 UiAffine::Scale() const {
  const float sx = std::sqrt(a * a + b * b);
  return {sx, sx > 0 ? (a * d - b * c) / sx : 0.0f};
}

bool UiElement::Contains(Vec2 canvasPoint) const {
  const Vec2 p = toCanvas.IsIdentity() ? canvasPoint : toCanvas.Inverse().Apply(canvasPoint);
  return p.x >= left && p.x <= left + width && p.y >= bottom && p.y <= bottom + height;
}

// Canvases ----------------------------------------------------------------------------------------

namespace {

void CollectCanvases(const Object& o, std::vector<Canvas*>& out) {
  if (!o.ActiveSelf()) return;
  if (auto* c = o.Find<Canvas>()) {
    if (c->Enabled()) out.push_back(c);
    return;  // a canvas below a canvas is part of it
  }
  for (auto& ch : o.Children()) CollectCanvases(*ch, out);
}

struct Rect {
  float left = 0, bottom = 0, width = 0, height = 0;
};

Rect Place(const RectTransform& r, const Rect& p) {
  Rect out;
  out.width = (r.anchorMax.x - r.anchorMin.x) * p.width + r.sizeDelta.x;
  out.height = (r.anchorMax.y - r.anchorMin.y) * p.height + r.sizeDelta.y;
  // The anchor reference point: the point of the anchor span that the pivot picks.
  const float refX = p.left + p.width * (r.anchorMin.x + (r.anchorMax.x - r.anchorMin.x) * r.pivot.x);
  const float refY = p.bottom + p.height * (r.anchorMin.y + (r.anchorMax.y - r.anchorMin.y) * r.pivot.y);
  out.left = refX + r.anchoredPosition.x - r.pivot.x * out.width;
  out.bottom = refY + r.anchoredPosition.y - r.pivot.y * out.height;
  return out;
}

void Store(RectTransform& r, const Rect& rc) {
  r.left = rc.left;
  r.bottom = rc.bottom;
  r.width = rc.width;
  r.height = rc.height;
}

float FallbackTextHeight(const Text& t) {
  const int lines = 1 + static_cast<int>(std::count(t.text.begin(), t.text.end(), '\n'));
  return t.text.empty() ? 0.0f : lines * t.fontSize * t.lineSpacing;
}

// Inactive objects are laid out too, so a rectangle read right after activation is current.
void LayoutBelow(Object& o, const Rect& parent, TextMeasure* measure, float scale) {
  for (auto& chPtr : o.Children()) {
    Object& ch = *chPtr;
    Rect rc = parent;
    if (auto* r = ch.Find<RectTransform>()) {
      rc = Place(*r, parent);
      if (auto* t = ch.Find<Text>(); t && t->fitHeight) {
        const float h = measure ? measure->TextHeight(*t, rc.width, scale) : FallbackTextHeight(*t);
        r->sizeDelta.y = h - (r->anchorMax.y - r->anchorMin.y) * parent.height;
        rc = Place(*r, parent);
      }
      Store(*r, rc);
    }
    LayoutBelow(ch, rc, measure, scale);
  }
}

Rect CanvasRect(const Canvas& c) {
  const Vec2 s = c.Size();
  return {0, 0, s.x, s.y};
}

// The map an object's own scale and rotation make, about its pivot.
UiAffine OwnMap(const Object& o, const UiElement& e) {
  if (o.localRotation == 0 && o.localScale.x == 1 && o.localScale.y == 1) return {};
  Vec2 pivot{0.5f, 0.5f};
  if (auto* r = o.Find<RectTransform>()) pivot = r->pivot;
  const float px = e.left + pivot.x * e.width, py = e.bottom + pivot.y * e.height;
  const float rad = o.localRotation * kDegToRad;
  const float cs = std::cos(rad), sn = std::sin(rad);
  const float sx = o.localScale.x, sy = o.localScale.y;
  UiAffine m{cs * sx, sn * sx, -sn * sy, cs * sy, 0, 0};
  m.tx = px - (m.a * px + m.c * py);
  m.ty = py - (m.b * px + m.d * py);
  return m;
}

void VisitBelow(const UiElement& parent, const std::function<void(const UiElement&)>& visit) {
  for (auto& chPtr : parent.object->Children()) {
    Object& ch = *chPtr;
    if (!ch.ActiveSelf()) continue;
    UiElement e;
    e.object = &ch;
    e.depth = parent.depth + 1;
    if (auto* r = ch.Find<RectTransform>()) {
      e.left = r->left;
      e.bottom = r->bottom;
      e.width = r->width;
      e.height = r->height;
    } else {
      e.left = parent.left;
      e.bottom = parent.bottom;
      e.width = parent.width;
      e.height = parent.height;
    }
    e.toCanvas = OwnMap(ch, e).Then(parent.toCanvas);
    visit(e);
    VisitBelow(e, visit);
  }
}

bool IsRaycastTarget(const Object& o) {
  if (auto* i = o.Find<Image>(); i && i->Enabled() && i->raycastTarget) return true;
  if (auto* t = o.Find<Text>(); t && t->Enabled() && t->raycastTarget) return true;
  return false;
}

Canvas* CanvasOf(const Object& o) {
  const Object* top = nullptr;
  for (const Object* p = &o; p; p = p->Parent()) {
    if (p->Find<Canvas>()) top = p;
  }
  return top ? top->Find<Canvas>() : nullptr;
}

}  // namespace

std::vector<Canvas*> CanvasesInOrder(const Scene& scene) {
  std::vector<Canvas*> out;
  for (auto& r : scene.Roots()) CollectCanvases(*r, out);
  std::stable_sort(out.begin(), out.end(), [](const Canvas* a, const Canvas* b) { return a->sortOrder < b->sortOrder; });
  return out;
}

void LayoutCanvas(Canvas& canvas, TextMeasure* measure) {
  const Rect rc = CanvasRect(canvas);
  if (auto* r = canvas.Owner().Find<RectTransform>()) Store(*r, rc);
  LayoutBelow(canvas.Owner(), rc, measure, canvas.ScaleFactor());
}

void LayoutUi(const Scene& scene, TextMeasure* measure) {
  for (Canvas* c : CanvasesInOrder(scene)) LayoutCanvas(*c, measure);
}

void VisitUi(Canvas& canvas, const std::function<void(const UiElement&)>& visit) {
  const Rect rc = CanvasRect(canvas);
  UiElement root;
  root.object = &canvas.Owner();
  root.width = rc.width;
  root.height = rc.height;
  visit(root);
  VisitBelow(root, visit);
}

std::vector<UiElement> UiElements(Canvas& canvas) {
  std::vector<UiElement> out;
  VisitUi(canvas, [&](const UiElement& e) { out.push_back(e); });
  return out;
}

Vec2 ScreenToCanvas(const Canvas& canvas, Vec2 screen) {
  const float s = canvas.ScaleFactor();
  return {screen.x / s, (canvas.Ctx().screenHeight - screen.y) / s};
}

Vec2 CanvasToScreen(const Canvas& canvas, Vec2 point) {
  const float s = canvas.ScaleFactor();
  return {point.x * s, canvas.Ctx().screenHeight - point.y * s};
}

Vec2 UiScreenCenter(const Scene& scene, const Object& element) {
  Canvas* canvas = CanvasOf(element);
  if (!canvas) return {-1, -1};
  const auto canvases = CanvasesInOrder(scene);
  if (std::find(canvases.begin(), canvases.end(), canvas) == canvases.end()) return {-1, -1};
  Vec2 out{-1, -1};
  VisitUi(*canvas, [&](const UiElement& e) {
    if (e.object == &element) out = CanvasToScreen(*canvas, e.Center());
  });
  return out;
}

// Press dispatch ----------------------------------------------------------------------------------

UiDispatch::UiDispatch(Scene& scene) : scene_(scene) {
  watch_ = scene_.WatchDestructions([this](Object& o) {
    std::erase_if(pressed_, [&o](const Held& h) { return h.object == &o; });
  });
}

UiDispatch::~UiDispatch() { scene_.StopWatchingDestructions(watch_); }

Object* UiDispatch::HitTest(Vec2 screen) const {
  const auto canvases = CanvasesInOrder(scene_);
  for (auto it = canvases.rbegin(); it != canvases.rend(); ++it) {
    Canvas& canvas = **it;
    const Vec2 p = ScreenToCanvas(canvas, screen);
    const auto elements = UiElements(canvas);
    for (auto e = elements.rbegin(); e != elements.rend(); ++e) {
      if (IsRaycastTarget(*e->object) && e->Contains(p)) return e->object;
    }
  }
  return nullptr;
}

Button* UiDispatch::ButtonFor(Object* target) {
  for (Object* o = target; o; o = o->Parent()) {
    if (auto* b = o->Find<Button>(); b && b->Enabled()) return b->interactable ? b : nullptr;
    if (o->Find<Canvas>()) break;
  }
  return nullptr;
}

Button* UiDispatch::Pressed(int pointer) const {
  for (const Held& h : pressed_) {
    if (h.pointer == pointer) return h.button;
  }
  return nullptr;
}

void UiDispatch::Dispatch() {
  for (const PointerEvent& e : scene_.Ctx().input.events) {
    if (e.kind == PointerEvent::Kind::Move) continue;
    auto it = std::find_if(pressed_.begin(), pressed_.end(), [&](const Held& h) { return h.pointer == e.pointer; });
    Button* held = it == pressed_.end() ? nullptr : it->button;
    if (it != pressed_.end()) pressed_.erase(it);
    if (e.kind == PointerEvent::Kind::Press) {
      if (Button* b = ButtonFor(HitTest(e.screen))) pressed_.push_back({e.pointer, b, &b->Owner()});
    } else if (held && !e.cancelled) {
      if (ButtonFor(HitTest(e.screen)) != held || !held->IsActiveAndEnabled()) continue;
      if (auto click = held->onClick) click();  // a copy: the action may replace the button's own
    }
  }
}

}  // namespace eng
