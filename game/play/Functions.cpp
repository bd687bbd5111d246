#include "game/play/Functions.hpp"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "engine/core/Random.hpp"
#include "engine/gfx/SpriteRenderer.hpp"
#include "game/common/CmnMng.hpp"

namespace game {

namespace {

void DrawDigits(int score, int digit, std::span<eng::SpriteRenderer* const> renderers,
                std::span<const eng::PictureRef> sprites, bool zeroFill) {
  if (digit < 1) return;
  score = std::max(score, 0);  // a negative number has no digit pictures
  const auto picture = [&](int d) { return static_cast<std::size_t>(d) < sprites.size() ? sprites[d] : nullptr; };
  const int length = static_cast<int>(std::to_string(score).size());
  const int positions = std::min<int>(digit, static_cast<int>(renderers.size()));
  std::int64_t place = 1;
  for (int i = 0; i < positions; ++i) {
    const int d = place > score ? 0 : static_cast<int>((score / place) % 10);
    if (place <= score) place *= 10;
    eng::SpriteRenderer* r = renderers[i];
    if (!r) continue;
    r->sprite = picture(d);
    if (i > 0 && d == 0 && i >= length - 1) r->sprite = zeroFill ? picture(0) : nullptr;
  }
}

}  // namespace

void Functions::DispNumber(int score, int digit, std::span<eng::SpriteRenderer* const> renderers,
                           std::span<const eng::PictureRef> sprites) {
  DrawDigits(score, digit, renderers, sprites, false);
}

void Functions::DispNumberZero(int score, int digit, std::span<eng::SpriteRenderer* const> renderers,
                               std::span<const eng::PictureRef> sprites) {
  DrawDigits(score, digit, renderers, sprites, true);
}

eng::PictureRef Functions::ReadTexture(const ImageDecoder& imageDecoder, const std::string& path, int width,
                                       int height) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto picture = std::make_shared<eng::Picture>();
  picture->name = path;
  picture->width = width;
  picture->height = height;
  if (!bytes.empty() && imageDecoder) imageDecoder(bytes, *picture);
  return picture;
}

void Functions::makeUUID(eng::Random& random, std::string& UUID) {
  std::string id;
  for (int i = 0; i < 10; ++i) id += kIdAlphabet[random.Range(0, static_cast<int>(kIdAlphabet.size()))];
  UUID = id;
}

}  // namespace game
