#pragma once
// What every main of the game does alike: the options a run starts from, the modes the autoplay
// road is asked for, and the scene the run begins on. The desktop's main (main.cpp) and the
// browser's (web_main.cpp) differ only in where they read their choices from.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/app/App.hpp"

namespace launch {

// The options every run of the game starts from: the game's identity on the build's platform.
eng::AppOptions GameOptions();

// A mode's number (as given to --play, --autoplay or ?autoplay=), or -1.
int ModeOf(std::string_view text);
// The mode numbers as a range, for messages: "0..3".
std::string ModeRange();
// The modes the autoplay road plays for `text`: every one for "all", else the one it numbers;
// none for anything else.
std::optional<std::vector<int>> AutoplayModes(std::string_view text);

// Builds the scene the run begins on: the main scene as it is for the autoplay road, a game of
// `playMode` straight away where it is one (a developer's shortcut), else the main scene once a
// touch screen held landscape has been turned upright (the turn-the-phone screen until then).
void BuildStartScene(eng::App& app, bool autoplay, int playMode = -1);

}  // namespace launch
