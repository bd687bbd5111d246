#pragma once
#include <cstdint>
#include <vector>

#include "engine/core/Component.hpp"
#include "engine/core/Math.hpp"
#include "engine/gfx/Picture.hpp"

namespace eng {
class Object;
class SpriteRenderer;
}  // namespace eng

namespace design {

// Decoration of the result screen: confetti falls and stars bounce for a few seconds after every
// finished game, twice as much when the new-record mark shows. It only moves its own pictures:
// the result's steps, sounds and timing are not touched, and it draws from a generator of its
// own so that the game's shared random sequence stays as it was.
class Celebration : public eng::Component {
  ENG_COMPONENT(Celebration)
 public:
  const eng::SpriteRenderer* NewRec = nullptr;  // the result's new-record mark, read at the start
  std::vector<eng::PictureRef> Confetti;
  eng::PictureRef Star;
  std::vector<eng::Vec2> StarPlaces;  // where the stars bounce, local to the screen
  int pieces = 22;                    // confetti of an ordinary game; a new record doubles it
  float seconds = 4;                  // how long new confetti keeps coming
  float top = 6;                      // confetti starts above this local y and falls past -top
  int sortingOrder = 0;
  float localZ = 0;

  void Start() override;
  void Update() override;

  bool Record() const { return record_; }
  int Moving() const;  // pieces and stars still moving

 private:
  struct Piece {
    eng::Object* object = nullptr;
    float x0 = 0, fall = 0, sway = 0, phase = 0, spin = 0, delay = 0;
  };
  struct Bounce {
    eng::Object* object = nullptr;
    float phase = 0, base = 0;
  };
  float Uniform(float a, float b);

  std::vector<Piece> pieces_;
  std::vector<Bounce> stars_;
  bool record_ = false;
  float elapsed_ = 0;
  std::uint32_t state_ = 0x9E3779B9u;
};

}  // namespace design
