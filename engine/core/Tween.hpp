#pragma once
#include <array>
#include <functional>
#include <memory>

#include "engine/core/Math.hpp"

namespace eng {

class Object;

// One running value animation. Values move linearly from their value at the tween's start (after
// the delay) to the target. A tween advances only while its target is effectively active and dies
// with its target.
class Tween {
 public:
  using Getter = std::function<std::array<float, 3>()>;
  using Setter = std::function<void(const std::array<float, 3>&)>;

  Tween& Delay(float seconds) {
    delay_ = seconds;
    return *this;
  }
  // Duration was given as units per second: the duration becomes distance / speed at the start.
  Tween& SpeedBased() {
    speedBased_ = true;
    return *this;
  }
  // Loops without end between the start value and the target.
  Tween& PingPong() {
    pingPong_ = true;
    return *this;
  }
  Tween& OnStep(std::function<void(float)> f) {
    onStep_ = std::move(f);
    return *this;
  }
  Tween& OnComplete(std::function<void()> f) {
    onComplete_ = std::move(f);
    return *this;
  }
  Object& Target() const { return *target_; }
  void Setup(Object* target, int dims, Getter get, Setter set, std::array<float, 3> to, float duration) {
    target_ = target;
    dims_ = dims;
    get_ = std::move(get);
    set_ = std::move(set);
    to_ = to;
    duration_ = duration;
  }
  bool Finished() const { return finished_; }
  void Kill() { finished_ = true; }

  // One step of `dt` seconds of game time: the delay, then the value along its line (or ping-pong),
  // the step callback, and on the last step the completion callback. The first step of a new
  // tween adds no time. Does nothing once finished.
  void Advance(double dt);

 private:
  friend class Scene;
  Object* target_ = nullptr;
  int dims_ = 1;
  Getter get_;
  Setter set_;
  std::array<float, 3> from_{}, to_{};
  float duration_ = 0;
  float delay_ = 0;
  bool speedBased_ = false;
  bool pingPong_ = false;
  bool started_ = false;
  bool finished_ = false;
  bool fresh_ = true;  // its first step adds no time
  double elapsed_ = 0;  // since creation, delay included
  std::function<void(float)> onStep_;
  std::function<void()> onComplete_;
};

// Builders for the tweens the components use. The returned reference stays valid until the end of
// the frame; set its options at once.
namespace tween {
Tween& Custom(Object& target, int dims, Tween::Getter get, Tween::Setter set, std::array<float, 3> to,
              float duration);
Tween& Move(Object& target, Vec3 worldTo, float duration);
Tween& MoveX(Object& target, float worldX, float duration);
Tween& MoveY(Object& target, float worldY, float duration);
Tween& RotateZ(Object& target, float degrees, float duration);
Tween& Scale(Object& target, Vec2 to, float duration);  // z scale unchanged
// A plain number from `from` to `to`, reported through OnStep.
Tween& Value(Object& target, float from, float to, float duration);
bool IsTweening(const Object& target);
void KillAll(const Object& target);
}  // namespace tween

}  // namespace eng
