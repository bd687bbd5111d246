#include "game/common/ConsentMng.hpp"

#include "engine/core/Context.hpp"
#include "engine/core/Object.hpp"
#include "engine/core/Scene.hpp"
#include "engine/platform/Ads.hpp"
#include "engine/platform/Services.hpp"
#include "game/common/CmnMng.hpp"
#include "game/common/Session.hpp"

namespace game {

namespace {

eng::ConsentService& Consent(eng::Context& ctx) { return *ctx.Services().consent; }

std::string Describe(const eng::ConsentError& e) {
  return "code " + std::to_string(e.code) + ": " + e.message;
}

}  // namespace

ConsentMng::~ConsentMng() {
  // The scene goes before the session, so the session is still there.
  ConsentMng*& mng = Session::Of(Ctx()).consent.mng;
  if (mng == this) mng = nullptr;
}

void ConsentMng::OnEnable() {
  Session::Of(Ctx()).consent.mng = this;
  request_ = eng::ConsentRequestParameters{};
  request_.tagForUnderAgeOfConsent = false;
  Consent(Ctx()).SetCallbacksOnMainThread(true);
}

void ConsentMng::Init() {
  eng::Context& ctx = Ctx();
  ctx.log.Info("ConsentMng Init");
  StartSequence(AwaitUpdate(Consent(ctx).UpdateConsentInfo(request_)));
}

// An answer that is there already (no form needed, a platform ready at once) is taken at once,
// in this frame; only an open one is waited for.
eng::Task ConsentMng::AwaitUpdate(std::shared_ptr<eng::ConsentOp> op) {
  if (op && !op->Done()) co_await op;
  OnConsentInfoUpdated(op ? op->error : std::optional<eng::ConsentError>());
}

void ConsentMng::OnConsentInfoUpdated(const std::optional<eng::ConsentError>& consentError) {
  eng::Context& ctx = Ctx();
  if (consentError) {
    ctx.log.Error("Consent information update failed: " + Describe(*consentError));
    HandOver();  // no advertisement is ever shown, so the child need not be kept out
    return;
  }
  StartSequence(AwaitForm(Consent(ctx).LoadAndShowFormIfRequired(GetScene())));
}

eng::Task ConsentMng::AwaitForm(std::shared_ptr<eng::ConsentOp> op) {
  if (op && !op->Done()) co_await op;
  OnFormDismissed(op ? op->error : std::optional<eng::ConsentError>());
}

void ConsentMng::OnFormDismissed(const std::optional<eng::ConsentError>& formError) {
  eng::Context& ctx = Ctx();
  if (formError) {
    ctx.log.Error("Consent form failed: " + Describe(*formError));
    HandOver();
    return;
  }
  if (!Consent(ctx).CanRequestAds()) {
    HandOver();
    return;
  }
  StartSequence(AwaitAds(ctx.Services().ads->Initialize()));
}

eng::Task ConsentMng::AwaitAds(std::shared_ptr<eng::AdInitOp> op) {
  // The status is not inspected: the initialization's end is only the gate of the hand-over.
  if (op && !op->Done()) co_await op;
  HandOver();
}

void ConsentMng::HandOver() {
  if (CmnMng* cmn = Session::Of(Ctx()).cmn.mng) {
    cmn->InitializedAds();
  } else {
    Ctx().log.Error("ConsentMng: no CmnMng to hand over to");
  }
}

}  // namespace game
