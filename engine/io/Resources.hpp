#pragma once
#include <span>
#include <string>
#include <vector>

#include "engine/audio/Clip.hpp"
#include "engine/gfx/Picture.hpp"

namespace eng {

// Pictures and clips by path ("TextH/12", "Voice/5"), from the assets folder beside the binary.
// A missing path logs an error line naming it and gives an empty picture or a silent clip.
class Resources {
 public:
  virtual ~Resources() = default;
  virtual PictureRef LoadPicture(const std::string& path) = 0;
  // Every picture directly under a folder, in name order ("Stage3").
  virtual std::vector<PictureRef> LoadPictures(const std::string& folder) = 0;
  virtual ClipRef LoadClip(const std::string& path) = 0;
  // Decodes an encoded image file's bytes (PNG and the platform's other formats) into `picture`,
  // which takes the image's size and bilinear filtering. False, with an error line, when the
  // bytes are no image this platform reads.
  virtual bool DecodePicture(std::span<const unsigned char> bytes, Picture& picture) = 0;
};

}  // namespace eng
