#include "engine/core/Tween.hpp"

#include "engine/core/Object.hpp"
#include "engine/core/Scene.hpp"

namespace eng::tween {

Tween& Custom(Object& target, int dims, Tween::Getter get, Tween::Setter set, std::array<float, 3> to,
              float duration) {
  auto t = std::make_unique<Tween>();
  t->Setup(&target, dims, std::move(get), std::move(set), to, duration);
  return target.GetScene().AddTween(std::move(t));
}

Tween& Move(Object& target, Vec3 worldTo, float duration) {
  Object* o = &target;
  return Custom(
      target, 3,
      [o] {
        const Vec3 p = o->Position();
        return std::array<float, 3>{p.x, p.y, p.z};
      },
      [o](const std::array<float, 3>& v) { o->SetPosition({v[0], v[1], v[2]}); }, {worldTo.x, worldTo.y, worldTo.z},
      duration);
}

Tween& MoveX(Object& target, float worldX, float duration) {
  Object* o = &target;
  return Custom(
      target, 1, [o] { return std::array<float, 3>{o->Position().x, 0, 0}; },
      [o](const std::array<float, 3>& v) {
        Vec3 p = o->Position();
        p.x = v[0];
        o->SetPosition(p);
      },
      {worldX, 0, 0}, duration);
}

Tween& MoveY(Object& target, float worldY, float duration) {
  Object* o = &target;
  return Custom(
      target, 1, [o] { return std::array<float, 3>{o->Position().y, 0, 0}; },
      [o](const std::array<float, 3>& v) {
        Vec3 p = o->Position();
        p.y = v[0];
        o->SetPosition(p);
      },
      {worldY, 0, 0}, duration);
}

Tween& RotateZ(Object& target, float degrees, float duration) {
  Object* o = &target;
  return Custom(
      target, 1, [o] { return std::array<float, 3>{o->localRotation, 0, 0}; },
      [o](const std::array<float, 3>& v) { o->localRotation = v[0]; }, {degrees, 0, 0}, duration);
}

Tween& Scale(Object& target, Vec2 to, float duration) {
  Object* o = &target;
  return Custom(
      target, 2, [o] { return std::array<float, 3>{o->localScale.x, o->localScale.y, 0}; },
      [o](const std::array<float, 3>& v) {
        o->localScale.x = v[0];
        o->localScale.y = v[1];
      },
      {to.x, to.y, 0}, duration);
}

Tween& Value(Object& target, float from, float to, float duration) {
  return Custom(
      target, 1, [from] { return std::array<float, 3>{from, 0, 0}; }, [](const std::array<float, 3>&) {},
      {to, 0, 0}, duration);
}

bool IsTweening(const Object& target) { return target.GetScene().IsTweening(target); }
void KillAll(const Object& target) { target.GetScene().KillTweens(target); }

}  // namespace eng::tween
