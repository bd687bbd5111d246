#pragma once
#include <string>
#include <vector>

#include "engine/core/Component.hpp"
#include "engine/core/Context.hpp"
#include "engine/core/Object.hpp"
#include "engine/io/Resources.hpp"

namespace eng {

// The pictures of a screen that is about to be made, read ahead: when its object is pressed (a
// button acts on its release, a few frames later) or when its owner says the screen is coming
// (Now). The frame that makes the screen then finds them read.
class ReadsAhead : public Component {
  ENG_COMPONENT(ReadsAhead)
 public:
  std::vector<std::string> pictures;

  void Now() {
    if (!Ctx().resources) return;
    for (const std::string& path : pictures) Ctx().resources->ReadAhead(path);
  }
  void OnPress() override { Now(); }
};

}  // namespace eng
