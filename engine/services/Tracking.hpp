#pragma once
#include <memory>

#include "engine/core/Input.hpp"
#include "engine/services/LaterFrame.hpp"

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

// As on Android: no tracking authorization at all.
class UnavailableTracking : public TrackingAuthorization {
 public:
  explicit UnavailableTracking(const Time& time) : time_(time) {}
  bool IsAvailable() const override { return false; }
  TrackingStatus CurrentStatus() const override { return TrackingStatus::NotSupported; }
  std::shared_ptr<TrackingRequestOp> RequestAuthorization() override;

 private:
  const Time& time_;
};

// A facility that exists, with a status and an answer set by the test.
class ScriptedTracking : public TrackingAuthorization {
 public:
  explicit ScriptedTracking(const Time& time) : time_(time) {}
  bool available = true;
  TrackingStatus status = TrackingStatus::Denied;
  TrackingStatus answer = TrackingStatus::Authorized;
  int requests = 0;

  bool IsAvailable() const override { return available; }
  TrackingStatus CurrentStatus() const override { return available ? status : TrackingStatus::NotSupported; }
  std::shared_ptr<TrackingRequestOp> RequestAuthorization() override;

 private:
  const Time& time_;
};

}  // namespace eng
