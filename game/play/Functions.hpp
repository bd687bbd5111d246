#pragma once
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "engine/gfx/Picture.hpp"

namespace eng {
class Random;
class SpriteRenderer;
}  // namespace eng

namespace game {

// Static helpers shared by the screens.
class Functions {
 public:
  // The platform's image decoder (encoded file bytes into the pixels of `picture`), installed by
  // the platform layer; the game itself has none.
  using ImageDecoder = std::function<bool(std::span<const unsigned char> bytes, eng::Picture& picture)>;

  // Draws `score` right-aligned into `digit` positions of `renderers` (entry 0 is the units
  // position) with the digit pictures `sprites` (entry d pictures d); positions above the highest
  // digit show no picture. A number longer than the row shows its lowest `digit` digits.
  static void DispNumber(int score, int digit, std::span<eng::SpriteRenderer* const> renderers,
                         std::span<const eng::PictureRef> sprites);
  // The same, with the positions above the highest digit showing 0. Kept only because the design
  // has it: no screen shows a zero-filled row.
  static void DispNumberZero(int score, int digit, std::span<eng::SpriteRenderer* const> renderers,
                             std::span<const eng::PictureRef> sprites);
  // A picture of width x height decoded from the image file at `path` (bilinear filtering).
  // Without a decoder, or when the file cannot be read, the picture has the size but no pixels.
  // `imageDecoder` is the session's (FunctionsState), installed by CmnMng.
  static eng::PictureRef ReadTexture(const ImageDecoder& imageDecoder, const std::string& path, int width,
                                     int height);
  // Writes a fresh 10-character device identifier into `UUID` (the session's CmnMng UUID), drawn
  // from the shared generator.
  static void makeUUID(eng::Random& random, std::string& UUID);

  static constexpr std::string_view kIdAlphabet = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
};

}  // namespace game
