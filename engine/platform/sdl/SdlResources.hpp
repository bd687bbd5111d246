#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/platform/sdl/detail/SdlHandles.hpp"
#include "engine/core/Log.hpp"
#include "engine/io/FileAccess.hpp"
#include "engine/io/Resources.hpp"
#include "engine/platform/sdl/SdlAudio.hpp"
#include "engine/platform/sdl/pictures/PictureFiles.hpp"
#include "engine/platform/sdl/pictures/PictureTexture.hpp"
#include "engine/platform/sdl/pictures/Shrink.hpp"

namespace eng {

// Pictures (PNG) and clips (OGG, else WAV) from the assets (through the platform's file access:
// a folder, or the app's package where the platform packs them), cached by path while someone
// holds them. A picture may be stored rasterised at 2 or 3 times its size as "path@2x.png" /
// "path@3x.png", so that big screens do not enlarge it; the densest one is read, made no denser
// than the screen needs (see SetScreenWidth) and keeps the world size of its 1x form. Without a
// renderer only the pictures' sizes are read, which is all the scene needs when nothing is drawn.
class SdlResources : public Resources {
 public:
  // `rendererAlive` expires when the renderer goes: textures still held elsewhere then died with it.
  SdlResources(std::shared_ptr<const FileAccess> files, SDL_Renderer* renderer, std::weak_ptr<void> rendererAlive,
               SdlMixer* mixer, Log& log);

  PictureRef LoadPicture(const std::string& path) override;
  std::vector<PictureRef> LoadPictures(const std::string& folder) override;
  ClipRef LoadClip(const std::string& path) override;
  void LoadClips(const std::vector<std::string>& paths) override;
  bool DecodePicture(std::span<const unsigned char> bytes, Picture& picture) override;
  // The read goes on the thread EndFrame reads ahead on, when no read is under way there.
  void ReadAhead(const PictureRef& picture) override;
  // Queued on that thread behind what it is reading; the picture is held kHeldAheadFrames.
  void ReadAhead(const std::string& path) override;
  static constexpr std::uint64_t kHeldAheadFrames = 120;

  // A picture from RGBA pixels (row by row, 0xRRGGBBAA), not cached.
  PictureRef CreatePicture(const std::string& name, int width, int height, const std::uint32_t* rgba);
  // Gives a texture to a picture made from a surface (not owned).
  void Attach(Picture& picture, SDL_Surface* surface);

  const FileAccess& Files() const { return *files_; }
  // What the renderer notes the sizes of its stretched copies in.
  const std::shared_ptr<StretchSizes>& Stretches() const { return stretches_; }

  // Pictures loaded afterwards are kept at the least whole density that a screen this many pixels
  // wide draws without enlarging them (0: as stored).
  void SetScreenWidth(int pixels) { screenWidth_ = pixels; }
  // The density a picture stored at `stored` is kept at.
  int KeptDensity(int stored) const;
  // Once a frame, after drawing: starts reading one picture that was loaded but not drawn yet, so
  // that a screen's pictures are ready before it shows, and lets go the textures of pictures from
  // files not drawn for kKeepFrames (they are read again when next drawn). The reads run one after
  // another on the reading-ahead thread, across frames, up to kReadsUnderWay of them, and each is
  // taken in after the frame it is done by (a frame that draws the picture first waits for it).
  // A picture made ahead is kept kPreparedKeepFrames for its screen to show. Where there is no
  // reading thread, reads are made here, one at a time and a few rows a frame, from the second
  // frame on.
  void EndFrame();
  // Where textures are uploaded, a read ahead's texture is made when it starts and filled with up
  // to kUploadPixels pixels a frame once it is done (all at once when it is drawn first).
  static constexpr std::uint64_t kKeepFrames = 30;
  static constexpr std::size_t kUploadPixels = std::size_t{1} << 20;
  // Where there is no reading thread (the browser), reads ahead are made on this one, up to this
  // many pixels a frame.
  static constexpr std::size_t kReadHerePixels = std::size_t{1} << 17;
  static constexpr std::size_t kReadsUnderWay = 4;
  static constexpr std::uint64_t kPreparedKeepFrames = 60;
  // Textures let go and kept for their files (where textures are uploaded).
  std::size_t KeptTextureCount() const { return keptTextures_ ? keptTextures_->Count() : 0; }
  // Pictures from files whose textures are there; reads under way are waited for first, so that
  // the count does not depend on how fast a thread is.
  std::size_t LoadedFilePictures() const;
  ~SdlResources() override;

 private:
  std::shared_ptr<const FileAccess> files_;
  SDL_Renderer* renderer_;
  std::weak_ptr<void> alive_;
  SdlMixer* mixer_;
  Log& log_;
  int screenWidth_ = 0;
  // Weak: a picture goes with the last screen that uses it.
  std::map<std::string, std::weak_ptr<const Picture>, std::less<>> pictures_;
  std::map<std::string, ClipRef, std::less<>> clips_;
  std::string ClipFileOf(const std::string& path) const;  // empty when there is none
  ClipRef MakeClip(const std::string& path, const std::string& file, SdlMixer::ClipFile* read);
  std::shared_ptr<std::uint64_t> frame_ = std::make_shared<std::uint64_t>(1);
  // What is known of each file read at a density: its number for PictureTexture::FileId and, once
  // read, whether it is opaque (-1 unknown).
  struct FileFacts {
    std::uintptr_t id = 0;
    int opaque = -1;
  };
  std::shared_ptr<std::map<std::string, FileFacts, std::less<>>> facts_ =
      std::make_shared<std::map<std::string, FileFacts, std::less<>>>();
  std::vector<std::weak_ptr<PictureTexture>> fromFiles_;
  std::shared_ptr<StretchSizes> stretches_ = std::make_shared<StretchSizes>();
  // Where textures are uploaded to the renderer (any renderer but the software one): the
  // pictures' textures let go, by file.
  std::shared_ptr<KeptTextures> keptTextures_;
  // The pictures being read on the reading-ahead thread: those EndFrame starts (one a frame, while
  // fewer than kReadsUnderWay are) and those asked for ahead.
  std::vector<std::weak_ptr<PictureTexture>> reading_;
  void StartReading(const PictureRef& picture);
  // Pictures asked for ahead by path, held until a frame.
  std::vector<std::pair<PictureRef, std::uint64_t>> heldAhead_;
};

// The design width the screens are laid out on (the canvases' and the camera's), and the largest
// scale a picture is drawn at on it (the backgrounds, which overhang the screen).
inline constexpr float kDesignWidth = 640;
inline constexpr float kLargestDrawScale = 1.12f;

}  // namespace eng
