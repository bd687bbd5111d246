#pragma once
#include <concepts>
#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>

namespace eng {

class Scene;
class Component;

// What a suspended timed sequence waits for.
struct WaitState {
  enum class Kind { None, Seconds, NextFrame, EndOfFrame, Until };
  Kind kind = Kind::None;
  double seconds = 0;           // Seconds: game time to wait, counted from the suspension
  double resumeAt = 0;          // Seconds: filled in by the scheduler
  std::function<bool()> until;  // Until
  std::uint64_t frame = 0;      // frame in which the sequence suspended
  bool inEndPhase = false;      // suspended during the end-of-frame phase
};

// A timed sequence: a coroutine owned by a component and resumed by the frame loop.
// Create one by calling a coroutine function returning Task and hand it to
// Component::StartSequence; it runs at once up to its first wait.
class Task {
 public:
  struct promise_type {
    WaitState wait;
    bool failed = false;
    Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept { failed = true; }
  };
  using Handle = std::coroutine_handle<promise_type>;

  Task() = default;
  explicit Task(Handle h) : h_(h) {}
  Task(Task&& o) noexcept : h_(o.h_) { o.h_ = nullptr; }
  Task& operator=(Task&& o) noexcept {
    if (this != &o) {
      if (h_) h_.destroy();
      h_ = o.h_;
      o.h_ = nullptr;
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() {
    if (h_) h_.destroy();
  }

  Handle Release() {
    Handle h = h_;
    h_ = nullptr;
    return h;
  }

 private:
  Handle h_ = nullptr;
};

namespace detail {
struct WaitAwaiter {
  WaitState state;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Task::Handle h) noexcept { h.promise().wait = std::move(state); }
  void await_resume() const noexcept {}
};
}  // namespace detail

// co_await Wait(0.4f): resumes on the first frame at which 0.4 s of game time have passed.
inline detail::WaitAwaiter Wait(double seconds) {
  WaitState s;
  s.kind = WaitState::Kind::Seconds;
  s.seconds = seconds;
  return {std::move(s)};
}
// co_await NextFrame(): resumes in the sequence phase of the next frame.
inline detail::WaitAwaiter NextFrame() {
  WaitState s;
  s.kind = WaitState::Kind::NextFrame;
  return {std::move(s)};
}
// co_await EndOfFrame(): resumes after this frame has been drawn.
inline detail::WaitAwaiter EndOfFrame() {
  WaitState s;
  s.kind = WaitState::Kind::EndOfFrame;
  return {std::move(s)};
}
// co_await Until(pred): resumes on the first later frame at which pred() holds.
inline detail::WaitAwaiter Until(std::function<bool()> pred) {
  WaitState s;
  s.kind = WaitState::Kind::Until;
  s.until = std::move(pred);
  return {std::move(s)};
}

// An asynchronous platform operation (HTTP request, review flow, ...) that a sequence can await:
// co_await op; resumes on the first frame after op->Done() became true.
class AsyncOp {
 public:
  virtual ~AsyncOp() = default;
  virtual bool Done() const = 0;
};

template <class T>
  requires std::derived_from<T, AsyncOp>
detail::WaitAwaiter operator co_await(const std::shared_ptr<T>& op) {
  return Until([op] { return op->Done(); });
}

}  // namespace eng
