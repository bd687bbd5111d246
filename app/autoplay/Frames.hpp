#pragma once
// A piece of the autoplay that goes over many frames, written as a coroutine so that whoever
// drives it decides when each frame runs: the desktop's loop runs them back to back, the
// browser one per animation frame (a page that is held draws nothing and answers no fetch).
// `co_await NeedFrame()` suspends the whole chain of awaiting pieces back to the driver, which
// runs the app's next frame and resumes it; awaiting another piece runs it at once and gives its
// result. The driver resumes each piece itself (no hand-over from one coroutine to the next), so
// a finished piece's frame is freed only once its code has returned.
//
// Write `if (const bool ok = co_await Piece(); !ok)`, never `if (!co_await Piece())`: GCC 12
// miscompiles a co_await in an if's or while's condition whose branch has a co_return (the
// coroutine resumes at a wrong point and crashes); the init-statement form is compiled right.
#include <coroutine>
#include <exception>
#include <utility>

namespace autoplay {

class Frames {
 public:
  struct promise_type;
  using Handle = std::coroutine_handle<promise_type>;

  // What the driver resumes next, shared by the pieces of one chain.
  struct Chain {
    Handle next = nullptr;
    bool frameWanted = false;
  };

  struct promise_type {
    bool result = false;
    std::exception_ptr error;
    Handle parent = nullptr;
    Chain* chain = nullptr;
    Chain own;  // the outermost piece's

    struct FinalAwaiter {
      bool await_ready() const noexcept { return false; }
      void await_suspend(Handle h) noexcept { h.promise().chain->next = h.promise().parent; }
      void await_resume() const noexcept {}
    };

    Frames get_return_object() { return Frames(Handle::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    FinalAwaiter final_suspend() noexcept { return {}; }
    void return_value(bool v) noexcept { result = v; }
    void unhandled_exception() noexcept { error = std::current_exception(); }
  };

  Frames(Frames&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
  Frames(const Frames&) = delete;
  Frames& operator=(const Frames&) = delete;
  Frames& operator=(Frames&&) = delete;
  ~Frames() {
    if (h_) h_.destroy();
  }

  // Driving an outermost piece: runs it up to the point where it needs a frame; false once it has
  // finished (Result() then holds what it returned).
  bool Step() {
    promise_type& p = h_.promise();
    if (!p.chain) {
      p.chain = &p.own;
      p.own.next = h_;
    }
    p.own.frameWanted = false;
    while (p.own.next && !p.own.frameWanted) p.own.next.resume();
    if (p.error) std::rethrow_exception(p.error);
    return !h_.done();
  }
  bool Result() const { return h_.promise().result; }

  // Awaiting a piece from inside another: the driver starts it next; its frames are the awaiting
  // one's. The awaiter owns the piece for as long as the suspension lasts.
  struct Awaiter {
    Handle inner;
    explicit Awaiter(Handle h) noexcept : inner(h) {}
    Awaiter(Awaiter&& o) noexcept : inner(std::exchange(o.inner, nullptr)) {}
    Awaiter(const Awaiter&) = delete;
    Awaiter& operator=(const Awaiter&) = delete;
    Awaiter& operator=(Awaiter&&) = delete;
    ~Awaiter() {
      if (inner) inner.destroy();
    }
    bool await_ready() const noexcept { return false; }
    void await_suspend(Handle outer) noexcept {
      inner.promise().parent = outer;
      inner.promise().chain = outer.promise().chain;
      inner.promise().chain->next = inner;
    }
    bool await_resume() const {
      if (inner.promise().error) std::rethrow_exception(inner.promise().error);
      return inner.promise().result;
    }
  };
  Awaiter operator co_await() && noexcept { return Awaiter(std::exchange(h_, nullptr)); }

 private:
  explicit Frames(Handle h) : h_(h) {}
  Handle h_;
};

// co_await NeedFrame(): the app's next frame runs, then the piece goes on.
struct NeedFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(Frames::Handle h) noexcept {
    h.promise().chain->next = h;
    h.promise().chain->frameWanted = true;
  }
  void await_resume() const noexcept {}
};

// Drives `piece` with the app's frames one after another, as the desktop does.
template <class App>
bool RunFrames(App& app, Frames piece) {
  while (piece.Step()) app.Frame();
  return piece.Result();
}

}  // namespace autoplay
