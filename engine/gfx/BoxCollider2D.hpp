#pragma once
#include "engine/core/Component.hpp"
#include "engine/core/Math.hpp"

namespace eng {

// A rectangular tap area in the object's local units (scaled and rotated with the object). Added
// to an object that has a picture, it takes the picture's size.
class BoxCollider2D : public Component {
  ENG_COMPONENT(BoxCollider2D)
 public:
  Vec2 size{1, 1};
  Vec2 offset;

  void OnAdded() override;
  bool Contains(Vec2 world) const;
};

}  // namespace eng
