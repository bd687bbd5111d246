#include "engine/platform/sdl/pictures/PictureFiles.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

namespace eng {

bool ReadPngSize(const FileAccess& files, const std::string& file, int& width, int& height) {
  const std::unique_ptr<AssetFile> in = files.Open(file);
  std::array<unsigned char, 24> h{};
  if (!in || in->Read(h.data(), h.size()) != h.size()) return false;
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (std::memcmp(h.data(), kSignature, 8) != 0 || std::memcmp(h.data() + 12, "IHDR", 4) != 0) return false;
  auto be32 = [&](int at) {
    return static_cast<int>((std::uint32_t{h[at]} << 24) | (std::uint32_t{h[at + 1]} << 16) |
                            (std::uint32_t{h[at + 2]} << 8) | h[at + 3]);
  };
  width = be32(16);
  height = be32(20);
  return width > 0 && height > 0;
}

std::string PictureFile(const FileAccess& files, const std::string& path, int& density) {
  for (density = kMaxPictureDensity; density > 1; --density) {
    std::string file = path + "@" + std::to_string(density) + "x.png";
    if (files.Exists(file)) return file;
  }
  return path + ".png";
}

std::string PictureStem(const std::string& fileStem) {
  const std::size_t at = fileStem.rfind('@');
  if (at == std::string::npos || fileStem.size() != at + 3 || fileStem.back() != 'x') return fileStem;
  const char n = fileStem[at + 1];
  return n >= '2' && n <= '0' + kMaxPictureDensity ? fileStem.substr(0, at) : fileStem;
}

}  // namespace eng
