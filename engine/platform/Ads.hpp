#pragma once
#include <memory>
#include <string>

#include "engine/core/Input.hpp"
#include "engine/platform/LaterFrame.hpp"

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

}  // namespace eng
