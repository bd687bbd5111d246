#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/Input.hpp"
#include "engine/core/Log.hpp"
#include "engine/platform/LaterFrame.hpp"

namespace eng {

class Object;
class Scene;

// The consent-management service, told by the operations the consent step uses. Every answer is
// an operation that a timed sequence awaits, so it arrives on the main thread from the frame loop.
struct ConsentError {
  int code = 0;
  std::string message;
};

struct ConsentRequestParameters {
  bool tagForUnderAgeOfConsent = false;
};

class ConsentOp : public LaterFrameOp {
 public:
  using LaterFrameOp::LaterFrameOp;
  std::optional<ConsentError> error;  // none: success
};

class ConsentService {
 public:
  virtual ~ConsentService() = default;
  virtual void SetCallbacksOnMainThread(bool on) = 0;
  virtual std::shared_ptr<ConsentOp> UpdateConsentInfo(const ConsentRequestParameters& params) = 0;
  // Shows the form only when one is required; completes once it was dismissed, or at once.
  virtual std::shared_ptr<ConsentOp> LoadAndShowFormIfRequired(Scene& scene) = 0;
  virtual bool CanRequestAds() const = 0;
};

}  // namespace eng
