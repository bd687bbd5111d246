#pragma once
// Drives an HttpClient the way the frame loop does, for tests that have no frame loop.
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "engine/net/Http.hpp"

namespace eng::testsupport {

// Polls until `done` holds; false if it still does not after `bound`.
inline bool PollUntil(HttpClient& client, const std::function<bool()>& done,
                      std::chrono::milliseconds bound = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + bound;
  for (;;) {
    client.Poll();
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

inline bool Await(HttpClient& client, const std::shared_ptr<HttpRequest>& r,
                  std::chrono::milliseconds bound = std::chrono::seconds(10)) {
  return PollUntil(client, [&] { return r->Done(); }, bound);
}

}  // namespace eng::testsupport
