/*
 * Moves up to three floats along a straight line from their value at the start to a target. The
 * builders in eng::tween wrap a property of an object in a getter and a setter and hand the tween
 * to that object's scene. Advance then adds time, waits out the delay, reads the start value once
 * through the getter and writes the blended value through the setter on each step.
 */
#include "engine/core/Tween.hpp"

#include <algorithm>
#include <cmath>

#include "engine/core/Object.hpp"
#include "engine/core/Scene.hpp"

namespace eng {

namespace {
constexpr double kTimeEpsilon = 1e-6;  // frame times are sums of floats
}

void Tween::Advance(double dt) {
  if (finished_) return;
  if (fresh_) dt = 0.0;
  fresh_ = false;
  elapsed_ += dt;
  if (elapsed_ + kTimeEpsilon < delay_) return;
  if (!started_) {
    started_ = true;
    from_ = get_();
    // Until here duration_ holds a speed. From (0, 0) to (3, 4) at speed 2 the distance is 5, so
    // the duration becomes 2.5; a speed of zero or less gives 0 and the value jumps to the target.
    if (speedBased_) {
      const float speed = duration_;
      float d2 = 0;
      for (int k = 0; k < dims_; ++k) d2 += (to_[k] - from_[k]) * (to_[k] - from_[k]);
      duration_ = speed > 0 ? std::sqrt(d2) / speed : 0.0f;
    }
  }
  // The epsilon can let a step through just before the delay is over, so the run time is held at
  // zero.
  const double run = std::max(0.0, elapsed_ - delay_);
  double p = 1.0;
  bool done = true;
  if (duration_ > 0) {
    const double phase = run / duration_;
    // Odd cycles run backwards: phase 1.25 is cycle 1 with 0.25 left over, so p is 0.75. This
    // branch is not reached with a zero duration, which completes at once.
    if (pingPong_) {
      const double cycle = std::floor(phase);
      const double frac = phase - cycle;
      p = (static_cast<long long>(cycle) % 2 == 0) ? frac : 1.0 - frac;
      done = false;
    } else {
      p = std::min(phase + kTimeEpsilon, 1.0);
      if (p > 1.0 - 2 * kTimeEpsilon) p = 1.0;
      done = p >= 1.0;
    }
  }
  std::array<float, 3> v{};
  for (int k = 0; k < 3; ++k) v[k] = from_[k] + static_cast<float>((to_[k] - from_[k]) * p);
  // Ends on the exact target, free of the rounding in the blend.
  if (done) v = to_;
  set_(v);
  if (onStep_) onStep_(v[0]);
  if (done) {
    finished_ = true;
    if (onComplete_) {
      auto cb = std::move(onComplete_);  // the callback may add tweens and move the scene's list
      cb();
    }
  }
}

}  // namespace eng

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

// The setter reads the position afresh and replaces x alone, so a MoveY on the same object can run
// alongside.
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

// Blends the plain numbers and does not look for the shorter turn: from 350 to 10 it passes 180
// halfway.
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

// The setter does nothing, so without OnStep this is just a timer for OnComplete.
Tween& Value(Object& target, float from, float to, float duration) {
  return Custom(
      target, 1, [from] { return std::array<float, 3>{from, 0, 0}; }, [](const std::array<float, 3>&) {},
      {to, 0, 0}, duration);
}

bool IsTweening(const Object& target) { return target.GetScene().IsTweening(target); }
void KillAll(const Object& target) { target.GetScene().KillTweens(target); }

}  // namespace eng::tween
