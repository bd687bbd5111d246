#include "design/HouseOverlay.hpp"

#include <string>

#include "engine/backend/App.hpp"
#include "engine/core/Context.hpp"
#include "engine/core/Object.hpp"
#include "engine/io/Settings.hpp"
#include "engine/services/Ads.hpp"
#include "engine/services/Consent.hpp"
#include "engine/services/Review.hpp"
#include "engine/services/Services.hpp"
#include "engine/services/Tracking.hpp"
#include "engine/services/WebView.hpp"

namespace design {

namespace {

std::string SettingOr(const eng::Settings* s, const char* key, const char* fallback) {
  return s ? s->Get(key, fallback) : std::string(fallback);
}

template <class T>
void Forget(T*& entry, const std::unique_ptr<T>& mine) {
  if (mine && entry == mine.get()) entry = nullptr;
}

}  // namespace

HouseServices::~HouseServices() {
  if (!ctx_ || !ctx_->services) return;
  eng::Services& s = *ctx_->services;
  Forget(s.webViews, webViews);
  Forget(s.consent, consent);
  Forget(s.ads, ads);
  Forget(s.tracking, tracking);
  Forget(s.review, review);
}

HouseServices& InstallHouseServices(eng::App& app, eng::Object& platform) {
  eng::Context& ctx = app.Ctx();
  HouseServices& h = platform.Add<HouseServices>();
  h.ctx_ = &ctx;
  const eng::Settings* settings = ctx.settings;

  auto consent = std::make_unique<eng::StandInConsentService>(ctx.time, ctx.log);
  const std::string consentOutcome = SettingOr(settings, "consent.outcome", "not_required");
  if (const auto o = eng::ParseConsentOutcome(consentOutcome)) {
    consent->outcome = *o;
  } else {
    ctx.log.Error("Unknown consent.outcome '" + consentOutcome + "', using not_required");
  }
  auto review = std::make_unique<eng::StandInStoreReview>(ctx.time, ctx.log);
  const std::string reviewOutcome = SettingOr(settings, "review.outcome", "completed");
  if (const auto o = eng::ParseReviewOutcome(reviewOutcome)) {
    review->outcome = *o;
  } else {
    ctx.log.Error("Unknown review.outcome '" + reviewOutcome + "', using completed");
  }
  auto ads = std::make_unique<eng::StandInAdPlatform>(ctx.time);
  ads->frames = settings ? settings->GetInt("ads.init_frames", 2) : 2;

  h.webViews = std::make_unique<eng::DesktopWebViewFactory>();
  h.consent = std::move(consent);
  h.ads = std::move(ads);
  h.tracking = std::make_unique<eng::UnavailableTracking>(ctx.time);
  h.review = std::move(review);

  if (ctx.services) {
    eng::Services& s = *ctx.services;
    s.webViews = h.webViews.get();
    s.consent = h.consent.get();
    s.ads = h.ads.get();
    s.tracking = h.tracking.get();
    s.review = h.review.get();
  } else {
    ctx.log.Error("No service table for the house client's stand-ins");
  }
  return h;
}

}  // namespace design
