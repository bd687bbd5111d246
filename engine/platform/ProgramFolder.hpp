#pragma once
#include <string>

namespace eng {

// The assets of a program run from a folder tree: "assets" beside the binary (the build tree),
// else the installed data folder (with the binary in PREFIX/games or PREFIX/bin, that is
// PREFIX/share/`installName`), so a moved or unpacked tree works.
std::string ProgramAssetsFolder(const std::string& installName);

}  // namespace eng
