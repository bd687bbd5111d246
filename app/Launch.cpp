#include "app/Launch.hpp"

#include <charconv>
#include <iterator>

#include "app/Identity.hpp"
#include "design/MainScene.hpp"
#include "design/PlayScene.hpp"
#include "engine/core/Scene.hpp"
#include "game/play/Modes.hpp"

namespace launch {

eng::AppOptions GameOptions() {
  eng::AppOptions o;
  o.identity = moji::GameIdentity();
  return o;
}

int ModeOf(std::string_view text) {
  int n = -1;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || text[0] == '-') return -1;
  return game::FindMode(game::kModes, n) ? n : -1;
}

std::string ModeRange() { return "0.." + std::to_string(std::size(game::kModes) - 1); }

std::optional<std::vector<int>> AutoplayModes(std::string_view text) {
  if (text == "all") {
    std::vector<int> all;
    for (int m = 0; m < static_cast<int>(std::size(game::kModes)); ++m) all.push_back(m);
    return all;
  }
  if (const int m = ModeOf(text); m >= 0) return std::vector<int>{m};
  return std::nullopt;
}

void BuildStartScene(eng::App& app, bool autoplay, int playMode) {
  if (autoplay) {
    app.BuildScene(design::BuildMainScene);
  } else if (playMode >= 0) {
    app.BuildScene([playMode](eng::Scene& scene) { design::BuildPlayScene(scene, playMode); });
  } else {
    // A touch screen held landscape shows how to turn it first (screen.touch_first: the desktop's
    // mouse-and-window setting is off, even on a laptop with a touch screen).
    app.BuildScene(design::BuildMainScene, design::BuildTurnScreen);
  }
}

}  // namespace launch
