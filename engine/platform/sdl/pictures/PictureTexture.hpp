#pragma once
// What a picture's texture is on SDL: made from its file when first drawn or read ahead on the
// reading threads, let go when not drawn for a while and made again when needed.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/Log.hpp"
#include "engine/io/FileAccess.hpp"
#include "engine/platform/sdl/detail/SdlHandles.hpp"

namespace eng {

// The sizes the software renderer draws screen-sized pictures at, kept stretched (most recent
// first): a picture of such a size read ahead is stretched to it on its reading thread too, so
// that the frame that first shows it does not. Main thread only.
class StretchSizes {
 public:
  void Note(int w, int h, int toW, int toH);
  bool Find(int w, int h, int& toW, int& toH) const;
  // The files (PictureTexture::FileId) the renderer keeps stretched copies of: a picture made
  // before is read ahead again only once its file has none left.
  void CopyMade(std::uintptr_t file) { ++copies_[file]; }
  void CopyGone(std::uintptr_t file);
  bool HasCopy(std::uintptr_t file) const { return copies_.count(file) != 0; }

 private:
  std::unordered_map<std::uintptr_t, int> copies_;
  struct Entry {
    int w, h, toW, toH;
  };
  std::vector<Entry> entries_;
};

// Textures let go by pictures from files, kept by file for a later picture of the same file (a
// screen shown again, or made again over the same files) where textures are uploaded to the
// renderer: reading and uploading one again costs a frame more than keeping it. The ones kept
// longest go first once all of them pass kLargest times the largest one's size. Main thread only.
class KeptTextures {
 public:
  explicit KeptTextures(std::weak_ptr<void> rendererAlive) : alive_(std::move(rendererAlive)) {}
  ~KeptTextures();
  KeptTextures(const KeptTextures&) = delete;
  KeptTextures& operator=(const KeptTextures&) = delete;
  // `texture` (owned from now on) holds the pixels of `file` (a PictureTexture::FileId).
  void Put(std::uintptr_t file, SDL_Texture* texture, bool opaque);
  // The texture kept for `file` (the caller owns it), or null.
  SDL_Texture* Take(std::uintptr_t file, bool& opaque);
  // The texture of that size kept the longest, to be filled with other pixels (the caller owns
  // it), or null.
  SDL_Texture* TakeOfSize(int w, int h);
  std::size_t Count() const { return entries_.size(); }
  static constexpr std::size_t kLargest = 4;

 private:
  struct Entry {
    std::uintptr_t file;
    SDL_Texture* texture;
    bool opaque;
    std::size_t bytes;
  };
  std::deque<Entry> entries_;  // the longest kept first
  std::size_t bytes_ = 0, largest_ = 0;
  std::weak_ptr<void> alive_;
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
  // Starts reading a texture never made yet (or one let go since, where textures are uploaded or
  // where the renderer keeps no copy of its file) on the reading-ahead thread (where there is none
  // and textures are uploaded: here, a slice a frame), kept until `keepUntil` once taken in; false
  // when it cannot be read
  // so (Prepare then reads it at once). A texture kept for its file is taken at once instead.
  bool StartReading(std::uint64_t keepUntil);
  bool Reading() const { return pending_ != nullptr; }
  bool ReadingDone() const;
  // Once a frame for a read under way: takes it in once done, where textures are uploaded after
  // filling its texture (made when the read started) with up to `pixels` pixels a frame
  // (`pixels` is lessened by what this one used). Where there is no reading thread the read is
  // made here first, up to `readPixels` pixels a frame (lessened likewise). True when there is no
  // read under way any more.
  bool Advance(std::size_t& pixels, std::size_t& readPixels);
  // Waits for the read under way, if any, and takes its texture in.
  void FinishReading();
  // Reads those of `pictures` from files whose textures are not there, side by side on the
  // reading threads that help (this thread only waits, and reads itself only where there are
  // none), and makes their textures: a frame that first shows a screen waits for its slowest
  // picture rather than for all of them one after another. What cannot be read so is left to be
  // read the usual way. `sizes` (may be shorter): the size each is to be drawn at, where it is
  // known and not its own; where textures are plain memory it is stretched to that size on its
  // reading thread too (see TakeStretched), beside its own texture.
  struct Size {
    int w = 0, h = 0;
  };
  static void MakeTogether(std::vector<PictureTexture*> pictures, const std::vector<Size>& sizes = {});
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
  // Where its texture goes when let go, and is looked for before reading (where textures are
  // uploaded; null elsewhere).
  std::shared_ptr<KeptTextures> kept;

 private:
  void Free();
  void Make();
  std::uint64_t Now() const { return clock ? *clock : 0; }
  // A read's result taken in: its texture (none when only a stretched copy was made), whether it
  // is opaque, and kept at least until `keepUntil`.
  void TakeIn(SDL_Texture* texture, bool opaque, std::uint64_t keepUntil);
  // Takes the texture kept for its file, if there is one.
  bool TakeKept(std::uint64_t keepUntil);
  struct PendingRead;
  // Makes the read's texture if it is not made yet and fills `rows` more of its rows from the
  // read's pixels; false when it cannot.
  bool Upload(PendingRead& read, int rows) const;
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
  std::unique_ptr<PendingRead> pending_;  // StartReading's read under way
  // Its textures are uploaded to the renderer rather than plain memory the reading threads can
  // write: they read into memory, and the texture is made and filled here after.
  bool uploads_ = false;
  friend class SdlResources;
};

// A texture for the renderer's use from an ARGB8888-convertible surface (linear, blended); sets
// `opaque` when no pixel is transparent. Null, with SDL's error set, when it cannot be made.
SDL_Texture* MakePictureTexture(SDL_Renderer* renderer, SDL_Surface* surface, bool* opaque);

// The picture file's texture at `kept` of its `density` pixels per design pixel: streamed from the
// file, or read whole when it cannot be; sets `opaque`. Null (logged) when it cannot be read.
SDL_Texture* ReadPictureTexture(SDL_Renderer* renderer, const FileAccess& files, const std::string& file, int density,
                                int kept, Log& log, bool& opaque);

}  // namespace eng
