// The frame loop: one frame's order (events, HTTP, the scene's step with input, layout and
// drawing, the output), the game clock, and pacing.
#include <SDL.h>

#include <algorithm>

#include "engine/app/detail/AppImpl.hpp"

namespace eng {

namespace {

constexpr double kFrameSeconds = 1.0 / 60.0;
// Slow frames (a tablet's browser loading pictures) count in full; only a stall of the whole app
// (a window drag, a debugger, a suspended device) is cut short, as common engines do.
constexpr float kMaxFrameSeconds = 1.0f / 3.0f;

}  // namespace

void App::Impl::DrawFrame() {
  if (!drawer) return;
  drawer->SetViewport(viewport.x, viewport.y, viewport.w, viewport.h, outputW, outputH);
  drawer->Draw(*scene);
  resources->EndFrame();
  drewFrame = true;
}

void App::Impl::Present() {
  if (!renderer) return;
  // Idle: the output already shows this frame.
  if (drawer && drawer->Unchanged()) return;
  ++shownFrames;
  if (!window) {
    SDL_RenderFlush(renderer.get());  // the surface is the frame; nothing to show
    return;
  }
  SDL_RenderPresent(renderer.get());
}

bool App::Impl::Hidden() const {
  if (scriptedHidden) return true;
  return window && (SDL_GetWindowFlags(window.get()) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) != 0;
}

void App::Impl::Pace(Uint64 frameStart) {
  if (options.headless && !options.realtime) return;
  if (!options.pace) return;
  // Vsync is not always real (virtual displays), so the frame also waits out its 1/60 s here.
  const double spent = static_cast<double>(SDL_GetPerformanceCounter() - frameStart) / SDL_GetPerformanceFrequency();
  const double left = kFrameSeconds - spent;
  if (left > 0.001) SDL_Delay(static_cast<Uint32>(left * 1000));
}

void App::Frame() {
  Impl& m = *impl_;
  const Uint64 start = SDL_GetPerformanceCounter();
  float dt = static_cast<float>(kFrameSeconds);
  if (((!m.options.headless && !m.options.fixedStep) || m.options.wallClock) && m.lastFrameStart != 0) {
    dt = std::min(kMaxFrameSeconds,
                  static_cast<float>(static_cast<double>(start - m.lastFrameStart) / SDL_GetPerformanceFrequency()));
  }
  m.lastFrameStart = start;

  m.UpdateScreenSize();
  m.PumpEvents();
  if (m.pendingBuild && !m.WaitsForPortrait()) m.BuildPending();
  m.http->Poll();
  const bool hidden = m.Hidden();
  m.mixer->Pause(hidden);  // the music and voices hold where they are until the window shows
  if (hidden) {
    // Nobody sees the game: its clock, sequences and tweens stand still. Requests in flight go on
    // with their own time-outs; the first frame after showing again counts one frame's time.
    // Pointer events wait for that frame, so a release while hidden still ends its press.
    m.lastFrameStart = 0;
    // The set-up's writes do not wait (and hold the file) for as long as the window stays hidden.
    m.startUpWrites.reset();
    // The process sleeps until the window tells something (shown again, closed), waking now and
    // then to move a request in flight along.
    if (!m.options.headless && m.options.pace) {
      SDL_WaitEventTimeout(nullptr, 100);
    } else if (m.options.realtime) {
      SDL_Delay(static_cast<Uint32>(kFrameSeconds * 1000));
    }
    return;
  }
  Scene::Hooks hooks;
  if (m.startUpWrites) hooks.started = [&m] { m.startUpWrites.reset(); };
  hooks.input = [&m] {
    m.taps->Dispatch();
    m.ui->Dispatch();
  };
  // Again just before the sequences: an answer that came in while this frame's start-ups and
  // updates ran (the first frame's are long) is read in this frame, not the next.
  hooks.poll = [&m] { m.http->Poll(); };
  hooks.layout = [&m] { LayoutUi(*m.scene, m.text.get()); };
  if (m.drawer && m.drawing) hooks.draw = [&m] { m.DrawFrame(); };
  m.scene->Step(dt, hooks);
  m.mixer->Advance();
  m.text->EndFrame();
  if (m.drawing) m.Present();
  m.Pace(start);
}

void App::RunFrames(int n) {
  for (int i = 0; i < n; ++i) Frame();
}

bool App::RunUntil(const std::function<bool()>& pred, int maxFrames) {
  for (int i = 0; i < maxFrames; ++i) {
    Frame();
    if (pred()) return true;
  }
  return pred();
}

int App::Run(int maxFrames) {
  for (int n = 0; (maxFrames < 0 || n < maxFrames) && !impl_->QuitWanted(); ++n) Frame();
  return impl_->ctx.exitCode;
}

bool App::Hidden() const { return impl_->Hidden(); }

}  // namespace eng
