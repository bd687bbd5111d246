// The test driver: scripted pointer input, taps on world points and user-interface elements, the
// hidden window and drawing switches, and what tests read back of the last frame.
#include <SDL.h>

#include "engine/app/detail/AppImpl.hpp"
#include "engine/gfx/Camera.hpp"
#include "engine/gfx/SpriteRenderer.hpp"
#include "engine/ui/Ui.hpp"

namespace eng {

// A platform may deliver a scripted pointer its own way (the browser: a real mouse event on the
// canvas, in window points); otherwise it waits for the next frame's events.
void App::Impl::Script(PointerEvent e) {
  if (window) {
    int ww = 0, wh = 0;
    SDL_GetWindowSize(window.get(), &ww, &wh);
    const float k = outputW > 0 ? static_cast<float>(ww) / outputW : 1.0f;
    const Vec2 at{(e.screen.x + viewport.x) * k, (e.screen.y + viewport.y) * k};
    if (platform->ScriptPointer(window.get(), e, at)) return;
  }
  scripted.push_back(e);
}

void App::PointerPress(Vec2 screen) { impl_->Script({PointerEvent::Kind::Press, screen}); }
void App::PointerMove(Vec2 screen) { impl_->Script({PointerEvent::Kind::Move, screen}); }
void App::PointerRelease(Vec2 screen) { impl_->Script({PointerEvent::Kind::Release, screen}); }
void App::PressWorld(Vec2 world) { PointerPress(WorldToScreen(world)); }
void App::MoveWorld(Vec2 world) { PointerMove(WorldToScreen(world)); }
void App::ReleaseWorld(Vec2 world) { PointerRelease(WorldToScreen(world)); }

Vec2 App::WorldToScreen(Vec2 world) const {
  const Camera* cam = impl_->ctx.mainCamera;
  if (!cam) {
    impl_->ctx.log.Error("No main camera to place a world point on the screen");
    return world;
  }
  return cam->WorldToScreen(world);
}

void App::TapWorld(Vec2 world) { TapScreen(WorldToScreen(world)); }

void App::TapScreen(Vec2 screen) {
  PointerPress(screen);
  Frame();
  PointerRelease(screen);
  Frame();
}

void App::PressEscape() { impl_->scriptedEscape = true; }

void App::SetDrawing(bool on) {
  Impl& m = *impl_;
  if (on && !m.drawing && m.drawer) m.drawer->Invalidate();
  m.drawing = on;
}

void App::SetHidden(bool hidden) { impl_->scriptedHidden = hidden; }
bool App::AudioPaused() const { return impl_->mixer->Paused(); }

Vec2 App::UiToScreen(const Object& element) const {
  LayoutUi(*impl_->scene, impl_->text.get());  // elements made since the last frame have no rectangle yet
  return UiScreenCenter(*impl_->scene, element);
}

bool App::TapUi(const Object& element) {
  const Vec2 p = UiToScreen(element);
  if (p.x < 0) {
    impl_->ctx.log.Error("Cannot tap '" + element.name + "': not on an enabled canvas");
    return false;
  }
  TapScreen(p);
  return true;
}

PictureRef App::CreatePicture(const std::string& name, int width, int height, const std::uint32_t* rgba) {
  return impl_->resources->CreatePicture(name, width, height, rgba);
}

bool App::HasRenderer() const { return impl_->renderer != nullptr; }

std::size_t App::CachedScaledPictures() const { return impl_->drawer ? impl_->drawer->CachedScaledPictures() : 0; }

std::size_t App::CachedScaledPixels() const { return impl_->drawer ? impl_->drawer->CachedScaledPixels() : 0; }

std::size_t App::ShownFrames() const { return impl_->shownFrames; }

std::vector<App::DrawnPicture> App::LastWorldDraws() const {
  std::vector<DrawnPicture> out;
  if (!impl_->drawer) return out;
  for (const auto& d : impl_->drawer->LastWorldDraws()) {
    out.push_back({&d.renderer->Owner(), d.left, d.top, d.width, d.height});
  }
  return out;
}

}  // namespace eng
