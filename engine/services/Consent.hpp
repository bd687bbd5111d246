#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/Input.hpp"
#include "engine/core/Log.hpp"
#include "engine/services/LaterFrame.hpp"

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

// What the stand-in answers; chosen by the setting consent.outcome.
enum class ConsentOutcome { NotRequired, FormRequired, UpdateError, FormError, NotPermitted };
// "not_required", "form_required", "update_error", "form_error", "not_permitted"; anything else
// is none.
std::optional<ConsentOutcome> ParseConsentOutcome(std::string_view text);

// The desktop's consent service: answers in a later frame as `outcome` says. "Form required"
// puts a simple form on its own layer over everything, with one agree control.
class StandInConsentService : public ConsentService {
 public:
  StandInConsentService(const Time& time, Log& log) : time_(time), log_(log) {}

  ConsentOutcome outcome = ConsentOutcome::NotRequired;

  void SetCallbacksOnMainThread(bool on) override { callbacksOnMainThread_ = on; }
  std::shared_ptr<ConsentOp> UpdateConsentInfo(const ConsentRequestParameters& params) override;
  std::shared_ptr<ConsentOp> LoadAndShowFormIfRequired(Scene& scene) override;
  bool CanRequestAds() const override;

  // For tests.
  bool CallbacksOnMainThread() const { return callbacksOnMainThread_; }
  int updates = 0;
  int forms = 0;   // form requests
  int shown = 0;   // forms put on screen
  std::optional<ConsentRequestParameters> lastParams;
  // The name of the form's root object and of its agree control.
  static constexpr const char* kFormName = "ConsentForm";
  static constexpr const char* kAgreeName = "ConsentAgree";

 private:
  const Time& time_;
  Log& log_;
  bool callbacksOnMainThread_ = false;
  bool updated_ = false;
  std::shared_ptr<bool> agreed_ = std::make_shared<bool>(false);  // the form's control sets it
};

}  // namespace eng
