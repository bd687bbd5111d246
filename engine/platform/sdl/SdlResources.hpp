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

namespace eng {


// The sizes the software renderer draws screen-sized pictures at, kept stretched (most recent
// first): a picture of such a size read ahead is stretched to it on its reading thread too, so
// that the frame that first shows it does not. Main thread only.
class StretchSizes {
 public:
  void Note(int w, int h, int toW, int toH);
  bool Find(int w, int h, int& toW, int& toH) const;

 private:
  struct Entry {
    int w, h, toW, toH;
  };
  std::vector<Entry> entries_;
};

// What a picture's `texture` holds on this platform. A picture read from a file is made when it is
// first asked for (or ahead of that, one a frame, see SdlResources::EndFrame), lets its texture go
// when it has not been asked for in a while (a screen switched off, or one drawn only through a
// stretched copy the renderer keeps) and is made again from the file when asked for again.
class PictureTexture {
 public:
  // Makes the texture from the file, setting whether it is opaque; null when it cannot.
  using Remake = std::function<SDL_Texture*(bool& opaque)>;
  // `texture` (may be null when `remake` is given) is owned; `remake` (may be empty) reads the
  // pixels; `opaque`: `texture` has no transparent pixel.
  PictureTexture(SDL_Texture* texture, bool opaque, int width, int height, std::weak_ptr<void> rendererAlive,
                 SDL_Renderer* renderer, Remake remake);
  ~PictureTexture();
  PictureTexture(const PictureTexture&) = delete;
  PictureTexture& operator=(const PictureTexture&) = delete;

  // The texture, made again first if it had been let go; null when it cannot be made.
  SDL_Texture* Get();
  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Loaded() const { return texture_ != nullptr; }
  // No transparent pixel; known once the texture has been made (false before).
  bool Opaque() const { return opaque_; }
  // Lets the texture go when it can be made again and was not asked for since `frame`.
  void ReleaseIfUnusedSince(std::uint64_t frame);
  // Lets the texture go now when it can be made again.
  void Release() {
    if (remake_) Free();
  }
  // Makes a texture never made yet, kept until `keepUntil` even if nobody asks for it. False when
  // there was nothing to make.
  bool Prepare(std::uint64_t keepUntil);
  // Which file at which density the pixels come from (0: not from a file): two pictures with the
  // same one have the same pixels.
  std::uintptr_t FileId() const { return fileId_; }
  // Starts reading a texture never made yet on the reading-ahead thread, kept until `keepUntil` once
  // taken in; false when it cannot be read so (Prepare then reads it at once).
  bool StartReading(std::uint64_t keepUntil);
  bool Reading() const { return pending_ != nullptr; }
  bool ReadingDone() const;
  // Waits for the read under way, if any, and takes its texture in.
  void FinishReading();
  // Reads those of `pictures` from files whose textures are not there, side by side on a few
  // threads (the main thread among them), and makes their textures: a frame that first shows a
  // screen waits for its slowest picture rather than for all of them one after another. What
  // cannot be read so is left to be read the usual way.
  static void MakeTogether(std::vector<PictureTexture*> pictures);
  bool NeedsReading() const { return !texture_ && !stretched_ && remake_ && !file_.empty(); }
  // The copy stretched to `w` x `h` on the reading thread, if one was made: handed over (the
  // caller owns it). A copy of another size is let go.
  SDL_Texture* TakeStretched(int w, int h);
  bool HasStretched() const { return stretched_ != nullptr; }
  bool Made() const { return made_; }
  // Whether it is opaque is known without reading it (the same file was read before).
  void KnowOpaque(bool opaque) {
    opaque_ = opaque;
    made_ = true;
  }
  // The frame number, kept by whoever lets textures go; asking stamps it.
  std::shared_ptr<const std::uint64_t> clock;
  // Where the sizes it may be stretched to on its reading thread are known.
  std::shared_ptr<const StretchSizes> stretches;

 private:
  void Free();
  void Make();
  // A read's result taken in: its texture (none when only a stretched copy was made), whether it
  // is opaque, and kept at least until `keepUntil`.
  void TakeIn(SDL_Texture* texture, bool opaque, std::uint64_t keepUntil);
  SDL_Texture* texture_;
  SDL_Texture* stretched_ = nullptr;  // made on the reading thread, until the renderer takes it
  int stretchedW_ = 0, stretchedH_ = 0;
  bool opaque_;
  bool made_ = false;
  int width_, height_;
  std::weak_ptr<void> alive_;
  [[maybe_unused]] SDL_Renderer* renderer_;  // for the reads on threads (the web build has none)
  Remake remake_;
  std::uint64_t used_ = 0;
  std::uintptr_t fileId_ = 0;
  std::shared_ptr<const FileAccess> files_;  // where file_ is read from
  std::string file_;  // what MakeTogether reads: the file at density_, kept at kept_
  int density_ = 0, kept_ = 0;
  std::function<void(bool opaque)> learned_;  // told whether it is opaque once read
  struct PendingRead;
  std::unique_ptr<PendingRead> pending_;  // StartReading's read under way
  friend class SdlResources;
};

// A texture for the renderer's use from an ARGB8888-convertible surface (linear, blended); sets
// `opaque` when no pixel is transparent. Null, with SDL's error set, when it cannot be made.
SDL_Texture* MakePictureTexture(SDL_Renderer* renderer, SDL_Surface* surface, bool* opaque);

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
  // A picture made ahead is kept kPreparedKeepFrames for its screen to show.
  void EndFrame();
  static constexpr std::uint64_t kKeepFrames = 30;
  static constexpr std::size_t kReadsUnderWay = 4;
  static constexpr std::uint64_t kPreparedKeepFrames = 60;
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
  // The pictures being read on the reading-ahead thread: those EndFrame starts (one a frame, while
  // fewer than kReadsUnderWay are) and those asked for ahead.
  std::vector<std::weak_ptr<PictureTexture>> reading_;
  void StartReading(const PictureRef& picture);
  // Pictures asked for ahead by path, held until a frame.
  std::vector<std::pair<PictureRef, std::uint64_t>> heldAhead_;
};

inline constexpr int kMaxPictureDensity = 3;

// The file of the picture at `path` among `files` and how many pixels it has per design pixel.
std::string PictureFile(const FileAccess& files, const std::string& path, int& density);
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
bool ReadPngSize(const FileAccess& files, const std::string& file, int& width, int& height);

}  // namespace eng
