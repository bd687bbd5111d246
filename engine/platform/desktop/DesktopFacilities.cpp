#include "engine/platform/desktop/DesktopFacilities.hpp"

#include "engine/core/Context.hpp"
#include "engine/io/Settings.hpp"
#include "engine/platform/ScreenCapture.hpp"
#include "engine/platform/Services.hpp"

namespace eng {

namespace {

// A stand-in's answer chosen by a setting; an unknown name is said and the default is kept.
template <class Outcome>
Outcome OutcomeSetting(const Settings& settings, Log& log, const std::string& key, const std::string& fallbackName,
                       Outcome fallback, std::optional<Outcome> (*parse)(std::string_view)) {
  // The fallback name goes through the parser like any other, so it and the fallback value must
  // mean the same outcome, or the error line would name the wrong one. A consent.outcome of
  // "maybe" is logged as unknown and gives NotRequired.
  const std::string name = settings.Get(key, fallbackName);
  if (const auto o = parse(name)) return *o;
  log.Error("Unknown " + key + " '" + name + "', using " + fallbackName);
  return fallback;
}

template <class T, class Default>
std::shared_ptr<T> Make(const ServicesDef::Make<T>& own, Context& ctx, const char* what, Default makeDefault) {
  if (own) {
    // A maker that returns null is reported and replaced by the default, so that the entry does
    // not stay null; a maker that was never set is passed over silently.
    if (std::shared_ptr<T> mine = own(ctx)) return mine;
    ctx.log.Error(std::string("The run's own ") + what + " was empty; using the platform's");
  }
  return makeDefault();
}

}  // namespace

std::shared_ptr<TrackingRequestOp> UnavailableTracking::RequestAuthorization() {
  // One frame of delay: asked in frame 10, the operation is done from frame 11 on, so the caller
  // has to wait for it even though the answer is already known.
  auto op = std::make_shared<TrackingRequestOp>(time_, 1);
  op->status = TrackingStatus::NotSupported;
  return op;
}

void FillDesktopFacilities(Services& f, const ServicesDef& own, Context& ctx, const Settings& settings,
                           const std::function<std::shared_ptr<ScreenCapture>()>& capture) {
  f.share = Make(own.share, ctx, "share sheet", [&] { return std::make_shared<DesktopShareSheet>(ctx.log); });
  f.urls = Make(own.urls, ctx, "URL opener", [&] { return std::make_shared<DesktopUrlOpener>(ctx.log); });
  f.webViews = Make(own.webViews, ctx, "web view", [] { return std::make_shared<DesktopWebViewFactory>(); });
  f.consent = Make(own.consent, ctx, "consent service", [&] {
    auto consent = std::make_shared<StandInConsentService>(ctx.time, ctx.log);
    consent->outcome = OutcomeSetting(settings, ctx.log, "consent.outcome", "not_required",
                                      ConsentOutcome::NotRequired, &ParseConsentOutcome);
    return consent;
  });
  f.ads = Make(own.ads, ctx, "ad platform", [&] {
    auto ads = std::make_shared<StandInAdPlatform>(ctx.time);
    // Without the setting this replaces the member's initial 2 by 0, so initialization is complete
    // as soon as it is asked for.
    ads->frames = settings.GetInt("ads.init_frames", 0);
    return ads;
  });
  f.tracking = Make(own.tracking, ctx, "tracking", [&] { return std::make_shared<UnavailableTracking>(ctx.time); });
  f.review = Make(own.review, ctx, "store review", [&] {
    auto review = std::make_shared<StandInStoreReview>(ctx.time, ctx.log);
    review->outcome = OutcomeSetting(settings, ctx.log, "review.outcome", "completed", ReviewOutcome::Completed,
                                     &ParseReviewOutcome);
    return review;
  });
  // The caller's function serves as the default directly, so it must not be empty unless the run
  // brings its own capture: calling an empty std::function throws.
  f.capture = Make(own.capture, ctx, "screen capture", capture);
}

}  // namespace eng
