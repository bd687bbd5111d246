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

// Pictures (PNG) and clips (OGG, else WAV) from the assets folder, cached by path while someone
// holds them. A picture may be stored rasterised at 2 or 3 times its size as "path@2x.png" /
// "path@3x.png", so that big screens do not enlarge it; the densest one is read, made no denser
// than the screen needs (see SetScreenWidth) and keeps the world size of its 1x form. Without a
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

  // Pictures loaded afterwards are kept at the least whole density that a screen this many pixels
  // wide draws without enlarging them (0: as stored).
  void SetScreenWidth(int pixels) { screenWidth_ = pixels; }
  // The density a picture stored at `stored` is kept at.
  int KeptDensity(int stored) const;

 private:
  std::string dir_;
  SDL_Renderer* renderer_;
  std::weak_ptr<void> alive_;
  SdlMixer* mixer_;
  Log& log_;
  int screenWidth_ = 0;
  // Weak: a picture goes with the last screen that uses it.
  std::map<std::string, std::weak_ptr<const Picture>, std::less<>> pictures_;
  std::map<std::string, ClipRef, std::less<>> clips_;
};

inline constexpr int kMaxPictureDensity = 3;

// The file of the picture at `path` and how many pixels it has per design pixel.
std::string PictureFile(const std::string& dir, const std::string& path, int& density);
// A file stem without its "@2x" / "@3x".
std::string PictureStem(const std::string& fileStem);

// The design width the screens are laid out on (the canvases' and the camera's), and the largest
// scale a picture is drawn at on it (the backgrounds, which overhang the screen).
inline constexpr float kDesignWidth = 640;
inline constexpr float kLargestDrawScale = 1.12f;

// A surface shrunk to `num`/`den` of its size (den >= num, both sizes divisible by den) as
// ARGB8888, each new pixel the area-weighted mean of the ones it covers (colours weighted by
// their opacity, so transparent pixels lend no colour). Null when it cannot be made.
SDL_Surface* ShrinkSurface(SDL_Surface* source, int num, int den);

// Width and height from a PNG file's header; false when it is not a readable PNG.
bool ReadPngSize(const std::string& file, int& width, int& height);

}  // namespace eng
