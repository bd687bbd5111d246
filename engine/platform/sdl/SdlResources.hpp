#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "engine/platform/sdl/SdlHandles.hpp"
#include "engine/core/Log.hpp"
#include "engine/io/Resources.hpp"

namespace eng {

class SdlMixer;

// Pictures (PNG) and clips (OGG, else WAV) from the assets folder, cached by path. A picture may be
// stored rasterised at 2 or 3 times its size as "path@2x.png" / "path@3x.png", so that big screens
// do not enlarge it; the densest one is loaded and keeps the world size of its 1x form. Without a
// renderer only the pictures' sizes are read, which is all the scene needs when nothing is drawn.
class SdlResources : public Resources {
 public:
  // `rendererAlive` expires when the renderer goes: textures still held elsewhere then died with it.
  SdlResources(std::string assetsDir, SDL_Renderer* renderer, std::weak_ptr<void> rendererAlive, SdlMixer* mixer,
               Log& log);

  PictureRef LoadPicture(const std::string& path) override;
  std::vector<PictureRef> LoadPictures(const std::string& folder) override;
  ClipRef LoadClip(const std::string& path) override;
  bool DecodePicture(std::span<const unsigned char> bytes, Picture& picture) override;

  // A picture from RGBA pixels (row by row, 0xRRGGBBAA), not cached.
  PictureRef CreatePicture(const std::string& name, int width, int height, const std::uint32_t* rgba);
  // Gives a texture to a picture made from a surface (not owned).
  void Attach(Picture& picture, SDL_Surface* surface);

  const std::string& AssetsDir() const { return dir_; }

 private:
  std::string dir_;
  SDL_Renderer* renderer_;
  std::weak_ptr<void> alive_;
  SdlMixer* mixer_;
  Log& log_;
  std::map<std::string, PictureRef, std::less<>> pictures_;
  std::map<std::string, ClipRef, std::less<>> clips_;
};

inline constexpr int kMaxPictureDensity = 3;

// The file of the picture at `path` and how many pixels it has per design pixel.
std::string PictureFile(const std::string& dir, const std::string& path, int& density);
// A file stem without its "@2x" / "@3x".
std::string PictureStem(const std::string& fileStem);

// Width and height from a PNG file's header; false when it is not a readable PNG.
bool ReadPngSize(const std::string& file, int& width, int& height);

}  // namespace eng
