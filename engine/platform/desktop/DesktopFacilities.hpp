#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/Input.hpp"
#include "engine/core/Log.hpp"
#include "engine/platform/Ads.hpp"
#include "engine/platform/Consent.hpp"
#include "engine/platform/Review.hpp"
#include "engine/platform/ShareSheet.hpp"
#include "engine/platform/Tracking.hpp"
#include "engine/platform/UrlOpener.hpp"
#include "engine/platform/WebView.hpp"

// The desktop's outside facilities: the desktop's own share sheet (the clipboard), URL opener and
// a web view that hands its page to the browser, and stand-ins for what a desktop does not have
// (consent, the ad platform, tracking, the store review), answering as the settings say.

namespace eng {

struct Context;
class Services;
struct ServicesDef;
class ScreenCapture;
class Settings;

// Fills every entry of `services`: the run's own where `own` makes one, the desktop's otherwise.
// `capture` makes the platform's screen capture (the app's last drawn frame).
void FillDesktopFacilities(Services& services, const ServicesDef& own, Context& ctx, const Settings& settings,
                           const std::function<std::shared_ptr<ScreenCapture>()>& capture);

// Desktop: text and link go to the clipboard; the image path is only logged.
class DesktopShareSheet : public ShareSheet {
 public:
  explicit DesktopShareSheet(Log& log) : log_(log) {}
  void Share(const std::string& text, const std::string& link, const std::string& imagePath) override;

 private:
  Log& log_;
};


// Desktop: SDL's URL opener, which starts the desktop's handler without a shell.
class DesktopUrlOpener : public UrlOpener {
 public:
  explicit DesktopUrlOpener(Log& log) : log_(log) {}
  bool Open(const std::string& url) override;

 private:
  Log& log_;
};


// Desktop: draws the page's area with its address, and hands the address to the system browser
// once the page has "loaded" (the frame after Load), through the URL opener it finds then.
class DesktopWebViewFactory : public WebViewFactory {
 public:
  WebView& Create(Scene& scene) override;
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


// Completes its initialization `frames` frames after it was asked, at once for 0 (setting
// ads.init_frames).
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


// What the stand-in's flows end with; chosen by the setting review.outcome.
enum class ReviewOutcome { Completed, RequestError, LaunchError };
// "completed", "request_error", "launch_error"; anything else is none.
std::optional<ReviewOutcome> ParseReviewOutcome(std::string_view text);

// Each step answers in a later frame as `outcome` says; counts what was asked.
class StandInStoreReview : public StoreReview {
 public:
  StandInStoreReview(const Time& time, Log& log) : time_(time), log_(log) {}
  ReviewOutcome outcome = ReviewOutcome::Completed;
  int clients = 0;
  int requests = 0;
  int launches = 0;

  std::unique_ptr<ReviewClient> CreateClient() override;

 private:
  friend class StandInReviewClient;
  const Time& time_;
  Log& log_;
};


}  // namespace eng
