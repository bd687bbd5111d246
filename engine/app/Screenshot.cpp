// Screenshots: the last drawn frame read back from the renderer to a PNG file, also the App's own
// ScreenCapture facility.
#include <SDL.h>
#include <SDL_image.h>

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
  sdl::Surface shot(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888));
  bool ok = shot != nullptr;
  // The output's corner of what may be a larger surface (a touch-first run's).
  const SDL_Rect output{0, 0, w, h};
  ok = ok && SDL_RenderReadPixels(m.renderer.get(), &output, SDL_PIXELFORMAT_ARGB8888, shot->pixels, shot->pitch) == 0;
  if (ok) {
    // The frame is opaque; alpha left by blending must not make the PNG see-through.
    SDL_SetSurfaceBlendMode(shot.get(), SDL_BLENDMODE_NONE);
    auto* px = static_cast<Uint32*>(shot->pixels);
    for (int y = 0; y < h; ++y) {
      Uint32* row = reinterpret_cast<Uint32*>(reinterpret_cast<Uint8*>(px) + y * shot->pitch);
      for (int x = 0; x < w; ++x) row[x] |= 0xFF000000u;
    }
    ok = IMG_SavePNG(shot.get(), path.c_str()) == 0;
  }
  if (!ok) {
    m.ctx.log.Error("Screenshot " + path + " not saved: " + SDL_GetError());
    return false;
  }
  return true;
}

bool App::SaveScreenshot(const std::string& path) { return impl_->SaveScreenshot(path); }


}  // namespace eng
