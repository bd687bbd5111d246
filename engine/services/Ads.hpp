#pragma once
#include <memory>
#include <string>

#include "engine/core/Input.hpp"
#include "engine/services/LaterFrame.hpp"

namespace eng {

// The advertising platform the consent service belongs to; only its initialization is used.
class AdInitOp : public LaterFrameOp {
 public:
  using LaterFrameOp::LaterFrameOp;
  std::string status;  // the platform's initialization status, for the record
};

class AdPlatform {
 public:
  virtual ~AdPlatform() = default;
  virtual std::shared_ptr<AdInitOp> Initialize() = 0;
};

// Completes its initialization `frames` frames after it was asked (setting ads.init_frames).
class StandInAdPlatform : public AdPlatform {
 public:
  explicit StandInAdPlatform(const Time& time) : time_(time) {}
  int frames = 2;
  int initializations = 0;

  std::shared_ptr<AdInitOp> Initialize() override {
    ++initializations;
    auto op = std::make_shared<AdInitOp>(time_, frames);
    op->status = "Ready";
    return op;
  }

 private:
  const Time& time_;
};

}  // namespace eng
