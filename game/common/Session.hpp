#pragma once
#include <array>
#include <memory>
#include <numeric>
#include <vector>

#include "engine/core/Context.hpp"
#include "engine/gfx/Picture.hpp"
#include "game/play/Modes.hpp"

namespace game {

// GmMng's state shared with the stage layouts and the result screen.
struct GmState {
  // The kana pool: a permutation of 0..45, made once per run and only ever permuted.
  std::array<int, 46> QueBox = [] {
    std::array<int, 46> pool{};
    std::iota(pool.begin(), pool.end(), 0);
    return pool;
  }();
  int StgNo = 0;  // the mode: its row in the mode table
  // Questions still to come after the current one; also the index of the current question's kana
  // in QueBox and of its layout in stgBox.
  int QueCnt = 0;
  float Score = 0;  // seconds
  bool startFlag = false;
};

// StageMng's state.
struct StageState {
  // Answer taps are accepted while set; one flag for all layouts.
  bool clickFlag = false;
};

class UiMng;

// UiMng's screen metrics and shared digit pictures.
struct UiState {
  UiMng* mng = nullptr;
  std::array<eng::PictureRef, 10> cmnNums{};
  float DispS = 0;
  float screenH = 0;
  float scrnHeight = 0;
  int addTop = 0;
  int addBot = 0;
  bool safeArea = false;
  // Set by the first UIControl: from then on every created screen gets its bars placed.
  bool barsPlaced = false;
  bool howtoContentLow = false;
};

// The game's state for one run: what the screens share and what outlives them, kept under the
// names of the managers that own it. One per app, in its context; a test's fresh app starts from
// a fresh one.
struct Session : eng::SessionBase {
  std::vector<Mode> modes{std::begin(kModes), std::end(kModes)};
  GmState gm;
  StageState stage;
  UiState ui;

  // The app's session, made on first use (only the game fills the slot).
  static Session& Of(eng::Context& ctx) {
    if (!ctx.session) ctx.session = std::make_unique<Session>();
    return static_cast<Session&>(*ctx.session);
  }
};

}  // namespace game
