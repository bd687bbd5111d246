/*
 * Turns statuses into text and builds authorization requests whose status is already filled in
 * when the operation is returned.
 */
#include "engine/services/Tracking.hpp"

namespace eng {

const char* TrackingStatusName(TrackingStatus s) {
  switch (s) {
    case TrackingStatus::NotSupported: return "NotSupported";
    case TrackingStatus::NotDetermined: return "NotDetermined";
    case TrackingStatus::Restricted: return "Restricted";
    case TrackingStatus::Denied: return "Denied";
    case TrackingStatus::Authorized: return "Authorized";
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer.
  return "NotSupported";
}

std::shared_ptr<TrackingRequestOp> UnavailableTracking::RequestAuthorization() {
  auto op = std::make_shared<TrackingRequestOp>(time_, 1);
  op->status = TrackingStatus::NotSupported;
  return op;
}

std::shared_ptr<TrackingRequestOp> ScriptedTracking::RequestAuthorization() {
  ++requests;
  auto op = std::make_shared<TrackingRequestOp>(time_, 1);
  // Read now, so changing answer later leaves this operation as it is.
  op->status = available ? answer : TrackingStatus::NotSupported;
  return op;
}

}  // namespace eng
