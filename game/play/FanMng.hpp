#pragma once
#include "engine/core/Component.hpp"

namespace game {

// Placed by the screen design; it has no behaviour of its own.
class FanMng : public eng::Component {
  ENG_COMPONENT(FanMng)
};

}  // namespace game
