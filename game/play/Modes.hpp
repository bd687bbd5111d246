#pragma once
#include <span>
#include <string>
#include <string_view>

#include "game/common/PrefKeys.hpp"

namespace game {

enum class Script { Hiragana, Katakana };

// One mode of play. Its number (`StgNo`) is its row in the mode table.
struct Mode {
  Script script;
  int questions;
  std::string_view label;   // the share text's name of the mode
  std::string_view art;     // the title screen's button picture
  std::string_view colour;  // the outline of the button's white texts (its picture's recipe)
};

// The modes the game offers. assets/Recipes.cmake reads these rows to make each button's picture,
// whose base layer is assets/art/mode-button-N.svg: keep one row to a line, in this form.
inline constexpr Mode kModes[] = {
    {Script::Hiragana, 5, "ひらがな 5もん", "Ui/ModeBtn0", "#DE558A"},
    {Script::Hiragana, 10, "ひらがな 10もん", "Ui/ModeBtn1", "#E07A16"},
    {Script::Katakana, 5, "カタカナ 5もん", "Ui/ModeBtn2", "#2990CF"},
    {Script::Katakana, 10, "カタカナ 10もん", "Ui/ModeBtn3", "#3DA34E"},
};

using ModeTable = std::span<const Mode>;

inline const Mode* FindMode(ModeTable modes, int n) {
  return n >= 0 && static_cast<std::size_t>(n) < modes.size() ? &modes[static_cast<std::size_t>(n)] : nullptr;
}

// The preference that holds the best time of mode n.
using pref::BestKey;

// The letter of the script in picture paths ("TextH/3", "BtnK/3").
inline const char* ScriptLetter(Script s) { return s == Script::Hiragana ? "H" : "K"; }

}  // namespace game
