#pragma once
// C++20 coroutines where the standard library lacks <coroutine>. Emscripten 3.1.6's libc++ ships
// only the Coroutines TS header <experimental/coroutine>, while its clang 14 compiles C++20
// coroutines and looks their library types up in std. Clang 14 prefers std::experimental when that
// header is included (and warns that it is deprecated; mixing the two is an error), so the types
// are defined here in std, on the same compiler builtins that libc++ uses. Where <coroutine>
// exists this is <coroutine> itself.
#if __has_include(<coroutine>) && !defined(MOJI_COROUTINE_SHIM_STANDS_IN)
#include <coroutine>
#else
#include <compare>
#include <cstddef>
#include <functional>
#include <memory>
#include <type_traits>

namespace std {

namespace moji_coroutine_detail {
template <class R, class = void>
struct TraitsBase {};
template <class R>
struct TraitsBase<R, void_t<typename R::promise_type>> {
  using promise_type = typename R::promise_type;
};
}  // namespace moji_coroutine_detail

template <class R, class... Args>
struct coroutine_traits : moji_coroutine_detail::TraitsBase<R> {};

template <class Promise = void>
struct coroutine_handle;

template <>
struct coroutine_handle<void> {
  constexpr coroutine_handle() noexcept = default;
  constexpr coroutine_handle(nullptr_t) noexcept {}
  coroutine_handle& operator=(nullptr_t) noexcept {
    ptr_ = nullptr;
    return *this;
  }
  constexpr void* address() const noexcept { return ptr_; }
  static constexpr coroutine_handle from_address(void* a) noexcept {
    coroutine_handle h;
    h.ptr_ = a;
    return h;
  }
  constexpr explicit operator bool() const noexcept { return ptr_ != nullptr; }
  bool done() const { return __builtin_coro_done(ptr_); }
  void operator()() const { resume(); }
  void resume() const { __builtin_coro_resume(ptr_); }
  void destroy() const { __builtin_coro_destroy(ptr_); }

 private:
  void* ptr_ = nullptr;
};

template <class Promise>
struct coroutine_handle {
  constexpr coroutine_handle() noexcept = default;
  constexpr coroutine_handle(nullptr_t) noexcept {}
  static coroutine_handle from_promise(Promise& p) {
    coroutine_handle h;
    h.ptr_ = __builtin_coro_promise(std::addressof(p), alignof(Promise), true);
    return h;
  }
  coroutine_handle& operator=(nullptr_t) noexcept {
    ptr_ = nullptr;
    return *this;
  }
  constexpr void* address() const noexcept { return ptr_; }
  static constexpr coroutine_handle from_address(void* a) noexcept {
    coroutine_handle h;
    h.ptr_ = a;
    return h;
  }
  constexpr operator coroutine_handle<>() const noexcept { return coroutine_handle<>::from_address(ptr_); }
  constexpr explicit operator bool() const noexcept { return ptr_ != nullptr; }
  bool done() const { return __builtin_coro_done(ptr_); }
  void operator()() const { resume(); }
  void resume() const { __builtin_coro_resume(ptr_); }
  void destroy() const { __builtin_coro_destroy(ptr_); }
  Promise& promise() const { return *static_cast<Promise*>(__builtin_coro_promise(ptr_, alignof(Promise), false)); }

 private:
  void* ptr_ = nullptr;
};

constexpr bool operator==(coroutine_handle<> a, coroutine_handle<> b) noexcept { return a.address() == b.address(); }
constexpr strong_ordering operator<=>(coroutine_handle<> a, coroutine_handle<> b) noexcept {
  return a.address() <=> b.address();
}

template <class Promise>
struct hash<coroutine_handle<Promise>> {
  size_t operator()(const coroutine_handle<Promise>& h) const noexcept { return hash<void*>()(h.address()); }
};

struct noop_coroutine_promise {};

template <>
struct coroutine_handle<noop_coroutine_promise> {
  constexpr operator coroutine_handle<>() const noexcept { return coroutine_handle<>::from_address(ptr_); }
  constexpr explicit operator bool() const noexcept { return true; }
  constexpr bool done() const noexcept { return false; }
  constexpr void operator()() const noexcept {}
  constexpr void resume() const noexcept {}
  constexpr void destroy() const noexcept {}
  noop_coroutine_promise& promise() const noexcept {
    return *static_cast<noop_coroutine_promise*>(
        __builtin_coro_promise(ptr_, alignof(noop_coroutine_promise), false));
  }
  constexpr void* address() const noexcept { return ptr_; }

 private:
  friend coroutine_handle noop_coroutine() noexcept;
  coroutine_handle() noexcept : ptr_(__builtin_coro_noop()) {}
  void* ptr_;
};
using noop_coroutine_handle = coroutine_handle<noop_coroutine_promise>;
inline noop_coroutine_handle noop_coroutine() noexcept { return noop_coroutine_handle(); }

struct suspend_never {
  constexpr bool await_ready() const noexcept { return true; }
  constexpr void await_suspend(coroutine_handle<>) const noexcept {}
  constexpr void await_resume() const noexcept {}
};
struct suspend_always {
  constexpr bool await_ready() const noexcept { return false; }
  constexpr void await_suspend(coroutine_handle<>) const noexcept {}
  constexpr void await_resume() const noexcept {}
};

}  // namespace std
#endif
