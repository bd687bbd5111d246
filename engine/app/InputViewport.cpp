// Input translation and the viewport: SDL's events become the scene's pointer presses, moves and
// releases in viewport pixels, and the output's size places the game's portrait viewport in it.
#include <SDL.h>

#include <algorithm>
#include <cmath>

#include "engine/app/detail/AppImpl.hpp"

namespace eng {

void App::Impl::UpdateScreenSize() {
  if (!window || !renderer) return;
  int w = 0, h = 0;
  if (SDL_GetRendererOutputSize(renderer.get(), &w, &h) == 0 && w > 0 && h > 0 && (w != outputW || h != outputH)) {
    outputW = w;
    outputH = h;
    PlaceViewport();
    if (drawer) drawer->Invalidate();  // a new size: the window's buffer holds nothing of ours
  }
}

void App::Impl::PlaceViewport() {
  if (WaitsForPortrait()) {
    // Nothing of the game is laid out yet: the screen is the whole output, as it is held.
    viewport = {0, 0, outputW, outputH};
    ctx.screenWidth = outputW;
    ctx.screenHeight = outputH;
    if (resources) resources->SetScreenWidth(outputW);
    return;
  }
  if (aspect == 0) ChooseAspect();
  int w = outputW, h = outputH;
  if (static_cast<float>(w) > h * aspect) {
    w = std::max(1, static_cast<int>(std::lround(h * aspect)));
  } else {
    h = std::max(1, static_cast<int>(std::lround(w / aspect)));
  }
  viewport = {(outputW - w) / 2, (outputH - h) / 2, w, h};
  ctx.screenWidth = w;
  ctx.screenHeight = h;
  if (resources) resources->SetScreenWidth(w);
}

// Window points to the scene's screen pixels: drawable pixels, from the viewport's corner.
Vec2 App::Impl::FromWindow(float x, float y) const {
  float sx = 1, sy = 1;
  if (window) {
    int ww = 0, wh = 0;
    SDL_GetWindowSize(window.get(), &ww, &wh);
    if (ww > 0 && wh > 0) {
      sx = static_cast<float>(outputW) / ww;
      sy = static_cast<float>(outputH) / wh;
    }
  }
  return {x * sx - viewport.x, y * sy - viewport.y};
}

int App::Impl::FingerPointer(SDL_FingerID id, bool begin) {
  for (const auto& [finger, pointer] : fingers) {
    if (finger == id) return pointer;
  }
  if (!begin) return -1;
  int pointer = 1;
  while (std::any_of(fingers.begin(), fingers.end(), [&](const auto& f) { return f.second == pointer; })) ++pointer;
  fingers.emplace_back(id, pointer);
  return pointer;
}

void App::Impl::Deliver(PointerEvent e) {
  auto it = std::find_if(down.begin(), down.end(), [&](const auto& d) { return d.first == e.pointer; });
  if (e.kind == PointerEvent::Kind::Press) {
    if (it == down.end()) down.emplace_back(e.pointer, e.screen);
  } else if (it != down.end()) {
    if (e.kind == PointerEvent::Kind::Release) {
      down.erase(it);
    } else {
      it->second = e.screen;
    }
  }
  ctx.input.Push(e);
}

// Every press in progress ends where its pointer was last seen, as a release outside the window
// would: focus went elsewhere, the window was hidden or is closing, so no release would come.
void App::Impl::CancelPresses() {
  const auto held = down;
  for (const auto& [pointer, at] : held) Deliver({PointerEvent::Kind::Release, at, pointer, true});
  fingers.clear();
}

void App::Impl::PumpEvents() {
  Input& in = ctx.input;
  const bool leftDown = [&] {
    for (const auto& d : down) {
      if (d.first == 0) return true;
    }
    return false;
  }();
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT:
        in.quitRequested = true;
        CancelPresses();
        break;
      case SDL_WINDOWEVENT:
        switch (e.window.event) {
          case SDL_WINDOWEVENT_CLOSE:
            in.quitRequested = true;
            CancelPresses();
            break;
          case SDL_WINDOWEVENT_FOCUS_LOST:
          case SDL_WINDOWEVENT_MINIMIZED:
          case SDL_WINDOWEVENT_HIDDEN:
            CancelPresses();
            break;
          case SDL_WINDOWEVENT_EXPOSED:
          case SDL_WINDOWEVENT_SHOWN:
          case SDL_WINDOWEVENT_RESTORED:
          case SDL_WINDOWEVENT_SIZE_CHANGED:
            if (drawer) drawer->Invalidate();  // the window shows the frame again
            break;
          case SDL_WINDOWEVENT_LEAVE:
            // The mouse left with its button up (a held button keeps the mouse captured).
            if (leftDown && !(SDL_GetGlobalMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK)) CancelPresses();
            break;
          default:
            break;
        }
        break;
      case SDL_KEYDOWN:
        if (!e.key.repeat &&
            (e.key.keysym.scancode == SDL_SCANCODE_ESCAPE || e.key.keysym.scancode == SDL_SCANCODE_AC_BACK))
          in.escapeDown = true;
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) break;
        Deliver({e.type == SDL_MOUSEBUTTONDOWN ? PointerEvent::Kind::Press : PointerEvent::Kind::Release,
                 FromWindow(static_cast<float>(e.button.x), static_cast<float>(e.button.y)), 0});
        break;
      case SDL_MOUSEMOTION: {
        if (e.motion.which == SDL_TOUCH_MOUSEID) break;
        const Vec2 at = FromWindow(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y));
        const bool held = std::any_of(down.begin(), down.end(), [](const auto& d) { return d.first == 0; });
        // A release the window never saw (let go over another window): the press ends here.
        if (held && !(e.motion.state & SDL_BUTTON_LMASK)) Deliver({PointerEvent::Kind::Release, at, 0, true});
        Deliver({PointerEvent::Kind::Move, at, 0});
        break;
      }
      case SDL_FINGERDOWN:
      case SDL_FINGERMOTION:
      case SDL_FINGERUP: {
        const int pointer = FingerPointer(e.tfinger.fingerId, e.type == SDL_FINGERDOWN);
        if (pointer < 0) break;  // a touch that began before the window had focus
        // Touch places are fractions of the window.
        const Vec2 p{e.tfinger.x * outputW - viewport.x, e.tfinger.y * outputH - viewport.y};
        if (e.type == SDL_FINGERDOWN) {
          Deliver({PointerEvent::Kind::Press, p, pointer});
        } else if (e.type == SDL_FINGERMOTION) {
          Deliver({PointerEvent::Kind::Move, p, pointer});
        } else {
          Deliver({PointerEvent::Kind::Release, p, pointer});
          std::erase_if(fingers, [&](const auto& f) { return f.first == e.tfinger.fingerId; });
        }
        break;
      }
      case SDL_RENDER_TARGETS_RESET:
      case SDL_RENDER_DEVICE_RESET:
        if (drawer) drawer->Invalidate();
        break;
      default:
        break;
    }
  }
  for (const PointerEvent& p : scripted) Deliver(p);
  scripted.clear();
  if (scriptedEscape) in.escapeDown = true;
  scriptedEscape = false;
  // Hidden by the test's hand (headless): as a minimised window, every press ends.
  const bool hidden = Hidden();
  if (hidden && !wasHidden) CancelPresses();
  wasHidden = hidden;
}

void App::ResizeOutput(int width, int height) {
  Impl& m = *impl_;
  if (m.window) return;  // a window takes the size it is given by the system
  int maxW = std::max(1, width), maxH = std::max(1, height);
  if (m.frameSurface) {
    maxW = m.frameSurface->w;
    maxH = m.frameSurface->h;
  }
  m.outputW = std::clamp(width, 1, maxW);
  m.outputH = std::clamp(height, 1, maxH);
  m.PlaceViewport();
  if (m.drawer) m.drawer->Invalidate();
}

}  // namespace eng
