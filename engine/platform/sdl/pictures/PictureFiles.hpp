#pragma once
// Which file holds a picture, at which density, and its size from the PNG header alone.
#include <string>

#include "engine/io/FileAccess.hpp"

namespace eng {

inline constexpr int kMaxPictureDensity = 3;

// The file of the picture at `path` among `files` and how many pixels it has per design pixel.
std::string PictureFile(const FileAccess& files, const std::string& path, int& density);
// A file stem without its "@2x" / "@3x".
std::string PictureStem(const std::string& fileStem);

// Width and height from a PNG file's header; false when it is not a readable PNG.
bool ReadPngSize(const FileAccess& files, const std::string& file, int& width, int& height);

}  // namespace eng
