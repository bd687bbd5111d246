// A saved frame or icon that was really drawn: the expected size and more than a handful of
// colours (a blank or single-colour picture fails).
#pragma once
#include <SDL.h>
#include <gtest/gtest.h>

#include "tests/support/PngFiles.hpp"

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace eng::testsupport {

inline void ExpectDrawnPicture(const std::filesystem::path& png, int w, int h, std::size_t minColours = 50) {
  SCOPED_TRACE(png.string());
  SDL_Surface* s = eng::testsupport::LoadPng(png.c_str());
  ASSERT_NE(s, nullptr) << SDL_GetError();
  EXPECT_EQ(s->w, w);
  EXPECT_EQ(s->h, h);
  SDL_Surface* rgba = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGBA32, 0);
  std::set<Uint32> colours;
  const auto* px = static_cast<const Uint8*>(rgba->pixels);
  // Every 7th pixel of every 7th row on large pictures, every one on small icons.
  const int step = std::clamp(w / 64, 1, 7);
  for (int y = 0; y < rgba->h; y += step) {
    const auto* row = reinterpret_cast<const Uint32*>(px + y * rgba->pitch);
    for (int x = 0; x < rgba->w; x += step) colours.insert(row[x]);
  }
  EXPECT_GT(colours.size(), minColours);
  SDL_FreeSurface(rgba);
  SDL_FreeSurface(s);
}

// A PNG's pixels, row by row (0xAARRGGBB), and its size; empty when it cannot be read.
inline std::vector<Uint32> ReadPixels(const std::string& png, int* w = nullptr, int* h = nullptr) {
  std::vector<Uint32> out;
  SDL_Surface* loaded = eng::testsupport::LoadPng(png.c_str());
  if (!loaded) return out;
  SDL_Surface* s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(loaded);
  if (!s) return out;
  if (w) *w = s->w;
  if (h) *h = s->h;
  for (int y = 0; y < s->h; ++y) {
    const auto* row = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(s->pixels) + y * s->pitch);
    out.insert(out.end(), row, row + s->w);
  }
  SDL_FreeSurface(s);
  return out;
}

}  // namespace eng::testsupport
