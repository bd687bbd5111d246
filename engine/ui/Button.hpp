#pragma once
#include <functional>

#include "engine/core/Component.hpp"

namespace eng {

// Runs its action when a press that began on it is released over it.
class Button : public Component {
  ENG_COMPONENT(Button)
 public:
  std::function<void()> onClick;
  bool interactable = true;
};

}  // namespace eng
