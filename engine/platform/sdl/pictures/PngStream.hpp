#pragma once
// Reading a PNG row by row, shrunk on the way, into a texture or a buffer of pixels; or whole,
// of any kind, into a surface.
#include <SDL.h>

#include <memory>
#include <span>
#include <string>

#include "engine/io/FileAccess.hpp"

namespace eng {

// Where a picture read away from the main thread puts its rows: ARGB8888 memory of the size the
// picture is kept at, made by whoever asks for the read.
struct DecodedPicture {
  void* pixels = nullptr;
  int pitch = 0, w = 0, h = 0;
  bool opaque = false, ok = false;
};

// A non-interlaced PNG read row by row straight into a texture, shrunk from `density` to `kept`
// pixels per design pixel on the way as ShrinkSurface does: the whole file's pixels are never in
// memory. A palette picture's indices are looked up in its own tables rather than expanded by
// libpng first (the same pixels, in half the time). Null when it cannot (the caller then reads it
// the usual way); `opaque` tells whether no pixel is transparent.
// Without a renderer the rows go to `buffer` instead (off the main thread), which is `ok` after.
SDL_Texture* StreamPicture(SDL_Renderer* renderer, const FileAccess& files, const std::string& file, int density,
                           int kept, bool& opaque, DecodedPicture* buffer = nullptr);

// The same read into `into` a few rows at a time, for a thread that cannot wait for a whole
// picture and has none to read it on (the browser's): `into` is `ok` once the last row is in.
class PngRowReader {
 public:
  PngRowReader(const FileAccess& files, const std::string& file, int density, int kept, DecodedPicture& into);
  ~PngRowReader();
  PngRowReader(const PngRowReader&) = delete;
  PngRowReader& operator=(const PngRowReader&) = delete;
  // Reads up to `rows` more rows out (at least one) into `into`'s pixels; true once there are none
  // left to read, the picture whole or given up on.
  bool Read(int rows);
  // Reads up to `rows` more rows out (at least one) to `to` instead, its first row the next one
  // out (`into` may then have no pixels), and tells how many; `done` once there are none left to
  // read (the picture whole, `into.ok`, or given up on).
  int Read(int rows, Uint32* to, int pitch, bool& done);

 private:
  struct State;
  std::unique_ptr<State> s_;
  DecodedPicture& into_;
};

// A whole PNG of any kind (palette, grey, 16-bit, interlaced) as an ARGB8888 surface, the layout
// pictures' textures are made in, so that none is converted after. Null, with SDL's error set,
// when it is not a readable PNG.
SDL_Surface* ReadPng(AssetFile& file);
SDL_Surface* ReadPng(std::span<const unsigned char> bytes);

}  // namespace eng
