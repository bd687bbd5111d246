#include "engine/ui/AlphaTween.hpp"

#include "engine/core/Object.hpp"
#include "engine/gfx/SpriteRenderer.hpp"
#include "engine/ui/Image.hpp"
#include "engine/ui/Text.hpp"

namespace eng::tween {

Tween& Alpha(Object& target, float to, float duration) {
  Object* o = &target;
  auto colorOf = [o]() -> Color* {
    if (auto* r = o->Find<SpriteRenderer>()) return &r->color;
    if (auto* i = o->Find<Image>()) return &i->color;
    if (auto* t = o->Find<Text>()) return &t->color;
    return nullptr;
  };
  return Custom(
      target, 1,
      [colorOf] {
        Color* c = colorOf();
        return std::array<float, 3>{c ? c->a : 0.0f, 0, 0};
      },
      [colorOf](const std::array<float, 3>& v) {
        if (Color* c = colorOf()) c->a = v[0];
      },
      {to, 0, 0}, duration);
}

}  // namespace eng::tween
