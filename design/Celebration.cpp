#include "design/Celebration.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/core/Context.hpp"
#include "engine/core/Object.hpp"
#include "engine/gfx/SpriteRenderer.hpp"

namespace design {

namespace {
constexpr float kStarLift = 0.22f;   // units a star jumps
constexpr float kStarRate = 5.5f;    // radians a second: about one jump a second
constexpr float kSwayRate = 2.6f;
}  // namespace

float Celebration::Uniform(float a, float b) {
  // xorshift32: a decoration needs no better, and keeps off the game's generator.
  state_ ^= state_ << 13;
  state_ ^= state_ >> 17;
  state_ ^= state_ << 5;
  return a + (b - a) * static_cast<float>(state_ & 0xFFFFFF) / static_cast<float>(0x1000000);
}

void Celebration::Start() {
  record_ = NewRec && NewRec->Enabled();
  const int count = Confetti.empty() ? 0 : pieces * (record_ ? 2 : 1);
  for (int i = 0; i < count; ++i) {
    eng::Object& o = Owner().AddChild("Confetti");
    auto& r = o.Add<eng::SpriteRenderer>();
    r.sprite = Confetti[static_cast<std::size_t>(i) % Confetti.size()];
    r.sortingOrder = sortingOrder;
    Piece p;
    p.object = &o;
    p.x0 = Uniform(-3.1f, 3.1f);
    p.fall = Uniform(2.4f, 3.4f);
    p.sway = Uniform(0.08f, 0.3f);
    p.phase = Uniform(0, 6.283f);
    p.spin = Uniform(-240, 240);
    // Some already in the air, the rest coming in from above.
    o.localPosition = {p.x0, Uniform(-0.3f * top, top + 3.0f), localZ};
    const float s = Uniform(0.8f, 1.2f);
    o.localScale = {s, s, 1};
    o.localRotation = Uniform(0, 360);
    pieces_.push_back(p);
  }
  if (Star) {
    const std::size_t stars = record_ ? StarPlaces.size() : std::min<std::size_t>(2, StarPlaces.size());
    for (std::size_t i = 0; i < stars; ++i) {
      eng::Object& o = Owner().AddChild("Star");
      auto& r = o.Add<eng::SpriteRenderer>();
      r.sprite = Star;
      r.sortingOrder = sortingOrder + 1;
      o.localPosition = {StarPlaces[i].x, StarPlaces[i].y, localZ};
      stars_.push_back({&o, 1.1f * static_cast<float>(i), StarPlaces[i].y});
    }
  }
}

void Celebration::Update() {
  const float dt = Ctx().time.deltaTime;
  elapsed_ += dt;
  for (Piece& p : pieces_) {
    eng::Object& o = *p.object;
    if (!o.ActiveSelf()) continue;
    eng::Vec3 at = o.localPosition;
    at.y -= p.fall * dt;
    at.x = p.x0 + p.sway * std::sin(p.phase + elapsed_ * kSwayRate);
    o.localPosition = at;
    o.localRotation += p.spin * dt;
    if (at.y < -top - 0.5f) o.SetActive(false);  // fallen past the bottom edge
  }
  const bool bouncing = elapsed_ < seconds + 1;
  for (Bounce& b : stars_) {
    eng::Object& o = *b.object;
    const float jump = bouncing ? std::fabs(std::sin(b.phase + elapsed_ * kStarRate)) : 0;
    o.localPosition.y = b.base + kStarLift * jump;
    const float squash = bouncing ? 1 + 0.12f * (1 - jump) : 1;  // wider as it lands
    o.localScale = {squash, 2 - squash, 1};
  }
}

int Celebration::Moving() const {
  int n = 0;
  for (const Piece& p : pieces_) n += p.object->ActiveSelf() ? 1 : 0;
  if (elapsed_ < seconds + 1) n += static_cast<int>(stars_.size());
  return n;
}

}  // namespace design
