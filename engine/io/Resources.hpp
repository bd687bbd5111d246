#pragma once
#include <span>
#include <string>
#include <vector>

#include "engine/audio/Clip.hpp"
#include "engine/core/Log.hpp"
#include "engine/gfx/Picture.hpp"

namespace eng {

// Pictures and clips by path ("TextH/12", "Voice/5"), from the assets (the platform's file access).
// A missing path logs an error line naming it and gives an empty picture or a silent clip.
class Resources {
 public:
  virtual ~Resources() = default;
  virtual PictureRef LoadPicture(const std::string& path) = 0;
  // Every picture directly under a folder, in name order ("Stage3").
  virtual std::vector<PictureRef> LoadPictures(const std::string& folder) = 0;
  virtual ClipRef LoadClip(const std::string& path) = 0;
  // Loads these clips at once, side by side where the platform can, so that LoadClip then finds
  // them (a screen's many voices).
  virtual void LoadClips(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) LoadClip(path);
  }
  // Decodes an encoded image file's bytes (PNG and the platform's other formats) into `picture`,
  // which takes the image's size and bilinear filtering. False, with an error line, when the
  // bytes are no image this platform reads.
  virtual bool DecodePicture(std::span<const unsigned char> bytes, Picture& picture) = 0;
  // Starts reading a picture's pixels now, away from the main thread, so that the first frame
  // that shows it (the first screen's background) finds them ready or under way while the set-up
  // goes on. Nothing where pictures are read only when drawn.
  virtual void ReadAhead(const PictureRef& picture) { (void)picture; }
  // The same for a picture by path that nobody holds yet (the next screen's): it is kept for a
  // while (SdlResources::kHeldAheadFrames) for that screen to find.
  virtual void ReadAhead(const std::string& path) { (void)path; }
};

// Where nothing stands behind the loader (a scene run without an app): every path gives an empty
// picture or a silent clip, and the first request says so in one error line.
class NoResources : public Resources {
 public:
  explicit NoResources(Log& log) : log_(log) {}
  PictureRef LoadPicture(const std::string& path) override {
    Missing(path);
    auto p = std::make_shared<Picture>();
    p->name = path;
    return p;
  }
  std::vector<PictureRef> LoadPictures(const std::string& folder) override {
    Missing(folder);
    return {};
  }
  ClipRef LoadClip(const std::string& path) override {
    Missing(path);
    auto c = std::make_shared<Clip>();
    c->name = path;
    return c;
  }
  bool DecodePicture(std::span<const unsigned char>, Picture& picture) override {
    Missing(picture.name);
    return false;
  }

 private:
  void Missing(const std::string& what) {
    if (!told_) log_.Error("No resources on this platform (asked for " + what + ")");
    told_ = true;
  }
  Log& log_;
  bool told_ = false;
};

}  // namespace eng
