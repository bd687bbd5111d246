#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace eng {

// The file of the installed font whose family is `family` (as fontconfig names it, e.g.
// "MotoyaLMaru"), or "" when no installed font has that family. Fontconfig always offers its
// nearest match; a font of another family is no answer here, since the game's look depends on it.
std::string FindFontFile(std::string_view family);
// The files of several families in the order asked, from one reading of fontconfig's
// configuration (that reading is most of a lookup's time).
std::vector<std::string> FindFontFiles(const std::vector<std::string>& families);

}  // namespace eng
