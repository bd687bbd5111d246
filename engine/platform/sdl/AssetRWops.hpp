#pragma once
#include <string>

#include "engine/io/FileAccess.hpp"
#include "engine/platform/sdl/detail/SdlHandles.hpp"

namespace eng {

// A file of the platform's file access as SDL_RWops, for the SDL libraries that read through one
// (SDL_mixer, SDL_ttf): reads go to the file access, wherever it keeps the file. Null,
// with SDL's error set, when there is no such file. Release it to a loader that closes it.
sdl::RWops OpenAssetRW(const FileAccess& files, const std::string& path);

}  // namespace eng
