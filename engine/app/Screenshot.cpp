// Screenshots: the last drawn frame read back from the renderer to a PNG file, also the App's own
// ScreenCapture facility.
#include <SDL.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <vector>

#include "engine/app/detail/AppImpl.hpp"
#include "engine/platform/ScreenCapture.hpp"

namespace eng {

namespace {

// The app's own frame capture: the last drawn frame.
class FrameCapture : public ScreenCapture {
 public:
  explicit FrameCapture(std::function<bool(const std::string&)> save) : save_(std::move(save)) {}
  bool Capture(const std::string& path) override { return save_(path); }

 private:
  std::function<bool(const std::string&)> save_;
};

constexpr int kStripRows = 64;

// The output's top-left w x h as an opaque RGBA PNG, read from the renderer a strip of rows at a
// time and written as it comes: no second frame in memory. libpng's defaults, 8-bit RGBA.
bool WritePng(SDL_Renderer* renderer, int w, int h, const std::string& path) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
  if (!file) return SDL_SetError("cannot open %s", path.c_str()), false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  std::vector<Uint8> strip(static_cast<std::size_t>(w) * 4 * kStripRows);
  // Changed after the jump point, so kept in memory; nothing with a destructor is made between
  // here and the end: libpng's errors jump back here.
  volatile bool ok = info != nullptr;
  if (ok && setjmp(png_jmpbuf(png))) ok = false;
  if (ok) {
    png_init_io(png, file.get());
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y0 = 0; ok && y0 < h; y0 += kStripRows) {
      const int rows = std::min(kStripRows, h - y0);
      const SDL_Rect part{0, y0, w, rows};
      ok = SDL_RenderReadPixels(renderer, &part, SDL_PIXELFORMAT_RGBA32, strip.data(), w * 4) == 0;
      for (int y = 0; ok && y < rows; ++y) {
        Uint8* row = strip.data() + static_cast<std::size_t>(y) * w * 4;
        // The frame is opaque; alpha left by blending must not make the PNG see-through.
        for (int x = 0; x < w; ++x) row[x * 4 + 3] = 0xFF;
        png_write_row(png, row);
      }
    }
    if (ok) png_write_end(png, info);
  }
  png_destroy_write_struct(&png, info ? &info : nullptr);
  if (!ok) SDL_SetError("the PNG could not be written");
  return ok;
}

}  // namespace

std::shared_ptr<ScreenCapture> App::Impl::MakeFrameCapture() {
  return std::make_shared<FrameCapture>([this](const std::string& path) { return SaveScreenshot(path); });
}

bool App::Impl::SaveScreenshot(const std::string& path) {
  Impl& m = *this;
  if (!m.renderer || !m.drewFrame) {
    m.ctx.log.Error("Screenshot " + path + " not saved: no frame was drawn");
    return false;
  }
  // A window's frame goes straight to its buffer, which is not kept once shown: the last frame
  // is drawn there again (the same commands, so the same pixels) and read before anything shows
  // it. Headless, the surface is the frame once the deferred one is on it.
  if (m.window) {
    m.drawer->Redraw();
  } else {
    m.drawer->Flush();
  }
  const int w = m.outputW, h = m.outputH;
  // The output's corner of what may be a larger surface (a touch-first run's).
  if (!WritePng(m.renderer.get(), w, h, path)) {
    m.ctx.log.Error("Screenshot " + path + " not saved: " + SDL_GetError());
    return false;
  }
  return true;
}

bool App::SaveScreenshot(const std::string& path) { return impl_->SaveScreenshot(path); }


}  // namespace eng
