#pragma once
#include <string>
#include <string_view>

namespace eng {

// The file of the installed font whose family is `family` (as fontconfig names it, e.g.
// "MotoyaLMaru"), or "" when no installed font has that family. Fontconfig always offers its
// nearest match; a font of another family is no answer here, since the game's look depends on it.
std::string FindFontFile(std::string_view family);

}  // namespace eng
