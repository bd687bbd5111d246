// PNG bytes through the streaming picture reader, kept at every density up to the one the file
// claims (1x, 2x and 3x files shrunk to each lesser whole density and to two thirds): a read
// fails or succeeds whole, a shrunk read succeeds exactly when the read at the file's own density
// does, and gives what ShrinkSurface makes of that one; the opaque flag tells the truth. The
// whole-file reader takes the same bytes (of any kind) and, where the stream reads them, gives
// the same pixels.
#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/io/FileAccess.hpp"
#include "engine/platform/sdl/pictures/PictureFiles.hpp"
#include "engine/platform/sdl/pictures/PngStream.hpp"
#include "engine/platform/sdl/pictures/Shrink.hpp"
#include "fuzz/FuzzCheck.hpp"

namespace {

// One file in memory, "p.png".
class OneFile : public eng::FileAccess {
 public:
  OneFile(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::unique_ptr<eng::AssetFile> Open(const std::string& path) const override {
    return path == kName ? std::make_unique<File>(data_, size_) : nullptr;
  }
  bool Exists(const std::string& path) const override { return path == kName; }
  std::optional<std::vector<std::string>> List(const std::string&) const override {
    return std::vector<std::string>{kName};
  }
  static constexpr const char* kName = "p.png";

 private:
  class File : public eng::AssetFile {
   public:
    File(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::size_t Read(void* out, std::size_t n) override {
      n = std::min(n, size_ - at_);
      std::memcpy(out, data_ + at_, n);
      at_ += n;
      return n;
    }
    bool Seek(std::int64_t offset, From from) override {
      const std::int64_t base = from == From::Start ? 0 : from == From::Here ? static_cast<std::int64_t>(at_) : Size();
      if (base + offset < 0 || base + offset > Size()) return false;
      at_ = static_cast<std::size_t>(base + offset);
      return true;
    }
    std::int64_t Tell() override { return static_cast<std::int64_t>(at_); }
    std::int64_t Size() override { return static_cast<std::int64_t>(size_); }

   private:
    const std::uint8_t* data_;
    std::size_t size_, at_ = 0;
  };
  const std::uint8_t* data_;
  std::size_t size_;
};

// Larger pictures are no different, only slower.
constexpr long kMaxPixels = 1 << 18;

struct Read {
  bool ok = false, opaque = false;
  int w = 0, h = 0;
  std::vector<Uint32> pixels;
};

Read Stream(const eng::FileAccess& files, int w, int h, int density, int kept) {
  Read r;
  r.w = w / density * kept;
  r.h = h / density * kept;
  r.pixels.assign(static_cast<std::size_t>(r.w) * static_cast<std::size_t>(r.h), 0xDEADBEEFu);
  eng::DecodedPicture into;
  into.pixels = r.pixels.data();
  into.w = r.w;
  into.h = r.h;
  into.pitch = r.w * 4;
  bool unused = false;
  FUZZ_CHECK(eng::StreamPicture(nullptr, files, OneFile::kName, density, kept, unused, &into) == nullptr);
  r.ok = into.ok;
  r.opaque = into.opaque;
  return r;
}

bool AllOpaque(const std::vector<Uint32>& px) {
  for (Uint32 p : px) {
    if ((p >> 24) != 0xFF) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const OneFile files(data, size);
  int w = 0, h = 0;
  if (!eng::ReadPngSize(files, OneFile::kName, w, h)) {
    // Not even a header: nothing streams.
    FUZZ_CHECK(!Stream(files, 0, 0, 1, 1).ok);
    return 0;
  }
  if (static_cast<long>(w) * h > kMaxPixels) return 0;
  SDL_Surface* read = eng::ReadPng(std::span<const unsigned char>(data, size));
  FUZZ_CHECK(!read || (read->w == w && read->h == h && read->format->format == SDL_PIXELFORMAT_ARGB8888));
  if (const Read streamed = Stream(files, w, h, 1, 1); streamed.ok) {
    FUZZ_CHECK(read != nullptr);
    for (int y = 0; y < h; ++y) {
      FUZZ_CHECK(std::memcmp(static_cast<const Uint8*>(read->pixels) + static_cast<std::ptrdiff_t>(y) * read->pitch,
                             streamed.pixels.data() + static_cast<std::size_t>(y) * w, static_cast<std::size_t>(w) * 4) == 0);
    }
  }
  SDL_FreeSurface(read);
  for (int density = 1; density <= eng::kMaxPictureDensity; ++density) {
    if (w % density != 0 || h % density != 0) continue;
    const Read whole = Stream(files, w, h, density, density);
    if (whole.ok) FUZZ_CHECK(whole.opaque == AllOpaque(whole.pixels));
    for (int kept = 1; kept < density; ++kept) {
      const Read shrunk = Stream(files, w, h, density, kept);
      FUZZ_CHECK(shrunk.ok == whole.ok);
      if (!shrunk.ok) continue;
      FUZZ_CHECK(shrunk.opaque == AllOpaque(shrunk.pixels));
      SDL_Surface* from = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<Uint32*>(whole.pixels.data()), w, h, 32, w * 4,
                                                             SDL_PIXELFORMAT_ARGB8888);
      FUZZ_CHECK(from != nullptr);
      SDL_Surface* expected = eng::ShrinkSurface(from, kept, density);
      FUZZ_CHECK(expected != nullptr && expected->w == shrunk.w && expected->h == shrunk.h);
      for (int y = 0; y < shrunk.h; ++y) {
        FUZZ_CHECK(std::memcmp(static_cast<const Uint8*>(expected->pixels) + static_cast<std::ptrdiff_t>(y) * expected->pitch,
                               shrunk.pixels.data() + static_cast<std::size_t>(y) * shrunk.w,
                               static_cast<std::size_t>(shrunk.w) * 4) == 0);
      }
      SDL_FreeSurface(expected);
      SDL_FreeSurface(from);
    }
  }
  return 0;
}
