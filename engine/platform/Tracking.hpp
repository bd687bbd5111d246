#pragma once
#include <memory>

#include "engine/core/Input.hpp"
#include "engine/platform/LaterFrame.hpp"

namespace eng {

// Tracking authorization, with the statuses as the facility reports them.
enum class TrackingStatus { NotSupported = -1, NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };
const char* TrackingStatusName(TrackingStatus s);

class TrackingRequestOp : public LaterFrameOp {
 public:
  using LaterFrameOp::LaterFrameOp;
  TrackingStatus status = TrackingStatus::NotSupported;  // what the user chose
};

class TrackingAuthorization {
 public:
  virtual ~TrackingAuthorization() = default;
  virtual bool IsAvailable() const = 0;
  virtual TrackingStatus CurrentStatus() const = 0;
  // Where the facility is unavailable the answer is NotSupported, in the next frame.
  virtual std::shared_ptr<TrackingRequestOp> RequestAuthorization() = 0;
};

}  // namespace eng
