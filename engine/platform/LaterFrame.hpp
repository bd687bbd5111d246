#pragma once
#include <cstdint>

#include "engine/core/Input.hpp"
#include "engine/core/Task.hpp"

namespace eng {

// An operation of a stand-in that completes a given number of frames after it began, as the
// phone's facilities answer in a later frame; with 0 frames it is complete as it is made (an
// answer that needs nothing to wait for). `Finish` completes it at once (a user's choice).
class LaterFrameOp : public AsyncOp {
 public:
  LaterFrameOp(const Time& time, int frames)
      : time_(time), readyFrame_(time.frame + static_cast<std::uint64_t>(frames < 0 ? 0 : frames)) {}
  bool Done() const override { return finished_ || (!held_ && time_.frame >= readyFrame_); }
  // Kept open until Finish (a form waiting for its user).
  void Hold() { held_ = true; }
  void Finish() { finished_ = true; }

 private:
  const Time& time_;
  std::uint64_t readyFrame_;
  bool held_ = false;
  bool finished_ = false;
};

}  // namespace eng
