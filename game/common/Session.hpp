#pragma once
#include <vector>

#include "engine/core/Context.hpp"
#include "game/play/Modes.hpp"

namespace game {

// The game's state for one run: what the screens share and what outlives them. One per app,
// kept in its context; a test's fresh app starts from a fresh one.
struct Session : eng::SessionBase {
  std::vector<Mode> modes{std::begin(kModes), std::end(kModes)};

  // The app's session, made on first use.
  static Session& Of(eng::Context& ctx) {
    if (!ctx.session) ctx.session = std::make_unique<Session>();
    return static_cast<Session&>(*ctx.session);
  }
};

}  // namespace game
