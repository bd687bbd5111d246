/*
 * Raises a counter three times, suspending after each until current is resumed.
 */
#include "engine/platform/web/probe/ProbeSequence.hpp"

namespace webprobe {

std::coroutine_handle<> current;

Sequence CountFrames(int* steps) {
  for (int i = 0; i < 3; ++i) {
    ++*steps;
    co_await NextFrameIn{};
  }
}

}  // namespace webprobe
