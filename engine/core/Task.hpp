#pragma once
#include <concepts>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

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
// Component::StartSequence; it runs at once up to its first wait. A sequence may also
// `co_await` another Task: the inner one runs at once, its waits are the outer one's, and the
// outer one goes on when it has finished (an exception inside fails both).
class Task {
 public:
  struct promise_type;
  using Handle = std::coroutine_handle<promise_type>;

  struct promise_type {
    WaitState wait;
    bool failed = false;
    std::string failure;      // what the exception said
    std::exception_ptr error;
    Handle child = nullptr;   // the Task this one awaits now
    Handle parent = nullptr;  // the Task that awaits this one

    // Hands control back to the awaiting Task, or to the frame loop for an outermost one.
    struct FinalAwaiter {
      bool await_ready() const noexcept { return false; }
      std::coroutine_handle<> await_suspend(Handle h) noexcept {
        if (Handle p = h.promise().parent) {
          p.promise().child = nullptr;
          return p;
        }
        return std::noop_coroutine();
      }
      void await_resume() const noexcept {}
    };

    Task get_return_object() { return Task(Handle::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    FinalAwaiter final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept {
      failed = true;
      error = std::current_exception();
      try {
        std::rethrow_exception(error);
      } catch (const std::exception& e) {
        failure = e.what();
      } catch (...) {
        failure = "an exception that is not a std::exception";
      }
    }
  };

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

  // The innermost Task that `h` is waiting in: the one whose wait the frame loop watches.
  static Handle Leaf(Handle h) {
    while (h && h.promise().child) h = h.promise().child;
    return h;
  }

  struct Awaiter {
    Handle inner;
    bool await_ready() const noexcept { return !inner || inner.done(); }
    std::coroutine_handle<> await_suspend(Handle outer) noexcept {
      inner.promise().parent = outer;
      outer.promise().child = inner;
      return inner;
    }
    void await_resume() const {
      if (inner && inner.promise().error) std::rethrow_exception(inner.promise().error);
    }
  };
  // The awaited Task lives in the awaiting frame until it has finished.
  Awaiter operator co_await() & noexcept { return {h_}; }
  Awaiter operator co_await() && noexcept { return {h_}; }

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
