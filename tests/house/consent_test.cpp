// The consent step at the end of start-up, for each answer of the consent service.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/platform/Ads.hpp"
#include "engine/platform/Consent.hpp"
#include "engine/platform/desktop/DesktopFacilities.hpp"
#include "game/common/ConsentMng.hpp"
#include "tests/house/HouseRun.hpp"

namespace housetest {
namespace {

Options At(const Server& s, const std::string& consent) {
  Options o;
  o.baseUrl = s.BaseUrl();
  o.consent = consent;
  return o;
}

eng::StandInConsentService& Consent(HouseRun& run) {
  return *dynamic_cast<eng::StandInConsentService*>(run.App().Ctx().services->consent.get());
}
eng::StandInAdPlatform& Ads(HouseRun& run) {
  return *dynamic_cast<eng::StandInAdPlatform*>(run.App().Ctx().services->ads.get());
}

TEST(HouseConsent, NotRequiredHandsOverAfterTheAdPlatformsInitialization) {
  Server server;
  HouseRun run(At(server, "not_required"));
  EXPECT_TRUE(Consent(run).CallbacksOnMainThread());
  ASSERT_TRUE(run.Until([&] { return run.ChainDone(); }));
  EXPECT_TRUE(run.Log().Contains("ConsentMng Init"));
  EXPECT_FALSE(run.StartShown());  // the service answers in later frames
  ASSERT_TRUE(run.Until([&] { return run.StartShown(); }));
  EXPECT_EQ(Consent(run).updates, 1);
  ASSERT_TRUE(Consent(run).lastParams.has_value());
  EXPECT_FALSE(Consent(run).lastParams->tagForUnderAgeOfConsent);
  EXPECT_EQ(Consent(run).forms, 1);
  EXPECT_EQ(Consent(run).shown, 0);
  EXPECT_EQ(Ads(run).initializations, 1);
  EXPECT_EQ(run.Find(eng::StandInConsentService::kFormName), nullptr);
}

// No form needed: the form step answers at once, and so does the ad platform's stand-in (its
// default), so the start button is offered in the frame the consent update answers, the one
// after the chain's decision.
TEST(HouseConsent, WithoutAFormTheStartIsOfferedInTheFrameTheUpdateAnswers) {
  Server server;
  HouseRun run(At(server, "not_required"));
  ASSERT_TRUE(run.Until([&] { return run.ChainDone(); }));
  EXPECT_EQ(Consent(run).updates, 1);
  EXPECT_EQ(Consent(run).forms, 0);
  EXPECT_FALSE(run.StartShown());
  run.Frames(1);
  EXPECT_EQ(Consent(run).forms, 1);
  EXPECT_EQ(Ads(run).initializations, 1);
  EXPECT_TRUE(run.StartShown());
}

TEST(HouseConsent, ARequiredFormHoldsTheStartUntilAgreed) {
  Server server;
  HouseRun run(At(server, "form_required"));
  ASSERT_TRUE(run.Until([&] { return run.Find(eng::StandInConsentService::kFormName) != nullptr; }));
  run.Seconds(2);
  EXPECT_FALSE(run.StartShown());
  EXPECT_EQ(Ads(run).initializations, 0);
  eng::Object* agree = run.Find(eng::StandInConsentService::kAgreeName);
  ASSERT_NE(agree, nullptr);
  ASSERT_TRUE(run.Tap(*agree));
  ASSERT_TRUE(run.Until([&] { return run.StartShown(); }));
  EXPECT_EQ(Ads(run).initializations, 1);
  EXPECT_EQ(run.Find(eng::StandInConsentService::kFormName), nullptr);
}

TEST(HouseConsent, ErrorsAndARefusalStillHandOver) {
  struct Case {
    std::string outcome;
    std::string line;  // empty: nothing is logged
    int forms;
  };
  const std::vector<Case> cases = {
      {"update_error", "Consent information update failed: code 1", 0},
      {"form_error", "Consent form failed: code 2", 1},
      {"not_permitted", "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outcome);
    Server server;
    HouseRun run(At(server, c.outcome));
    ASSERT_TRUE(run.Until([&] { return run.StartShown(); }));
    EXPECT_EQ(Consent(run).forms, c.forms);
    EXPECT_EQ(Ads(run).initializations, 0);  // no permission: the platform stays untouched
    if (!c.line.empty()) {
      const int at = run.Log().Find(c.line);
      ASSERT_GE(at, 0);
      EXPECT_EQ(run.Log().Entries()[at].level, eng::LogLevel::Error);
    } else {
      EXPECT_FALSE(run.Log().Contains("Consent information update failed"));
      EXPECT_FALSE(run.Log().Contains("Consent form failed"));
    }
  }
}

TEST(HouseConsent, TwoHandOversLeaveTheLoadingScreenAsOneDoes) {
  Server server;
  HouseRun run(At(server, "not_required"));
  ASSERT_TRUE(run.Until([&] { return run.StartShown(); }));
  run.Session().consent.mng->Init();
  run.Seconds(0.3);
  EXPECT_EQ(Ads(run).initializations, 2);
  EXPECT_TRUE(run.StartShown());
  EXPECT_FALSE(run.Session().load.mng->LoadingTextObj->ActiveInHierarchy());
}

}  // namespace
}  // namespace housetest
