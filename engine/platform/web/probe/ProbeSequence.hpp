#pragma once
// The probe's frame-driven sequences (see Probe.cpp).
#include "engine/platform/web/CoroutineShim.hpp"

namespace webprobe {

// A sequence resumed once per animation frame: the smallest stand-in for the engine's Task. Like
// Task, an awaited sequence starts at once and hands control back to its awaiter when it ends
// (symmetric transfer: await_suspend returns the handle to run next). Clang turns such a hand-over
// into a tail call where it ends the resume function, so the web build needs wasm's tail-call
// feature (-mtail-call); the inner sequence lives in another file, as most awaited Tasks do.
struct Sequence {
  struct promise_type;
  using Handle = std::coroutine_handle<promise_type>;
  struct FinalAwaiter {
    bool await_ready() const noexcept { return false; }
    std::coroutine_handle<> await_suspend(Handle h) noexcept {
      if (std::coroutine_handle<> parent = h.promise().parent) return parent;
      return std::noop_coroutine();
    }
    void await_resume() const noexcept {}
  };
  struct promise_type {
    std::coroutine_handle<> parent;
    Sequence get_return_object() { return Sequence{Handle::from_promise(*this)}; }
    std::suspend_always initial_suspend() noexcept { return {}; }
    FinalAwaiter final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept {}
  };
  struct Awaiter {
    Handle inner;
    bool await_ready() const noexcept { return inner.done(); }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<> outer) noexcept {
      inner.promise().parent = outer;
      return inner;
    }
    void await_resume() const noexcept {}
  };
  Awaiter operator co_await() const noexcept { return {handle}; }
  Handle handle;
};

// The sequence whose frame is resumed next: the innermost one that has not finished.
extern std::coroutine_handle<> current;

struct NextFrameIn {
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) const noexcept { current = h; }
  void await_resume() const noexcept {}
};

// Counts three frames in *steps.
Sequence CountFrames(int* steps);

}  // namespace webprobe
