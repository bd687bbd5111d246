// The store review countdown and the tracking prompts.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/platform/Review.hpp"
#include "engine/platform/Tracking.hpp"
#include "engine/platform/headless/ScriptedFacilities.hpp"
#include "engine/platform/desktop/DesktopFacilities.hpp"
#include "tests/house/HouseRun.hpp"

namespace housetest {
namespace {

using game::Tesmir;

// Checks when the client asks for a store review or shows the tracking notice, by calling Tesmir's
// methods directly and reading the counters it keeps in Prefs. Tests write a counter just short of
// its limit to skip the long count, call once or twice, then move time on so that the flow or the
// close can finish. The review's outcome is chosen through the options, and a scripted tracking
// service is put in where the platform has none. Counters live on between calls, so the order of
// calls within a test matters.
Options At(const Server& s, const std::string& review = "completed") {
  Options o;
  o.baseUrl = s.BaseUrl();
  o.review = review;
  return o;
}

eng::StandInStoreReview& Review(HouseRun& run) {
  return *dynamic_cast<eng::StandInStoreReview*>(run.App().Ctx().services->review.get());
}

// The values are read straight after construction with no time moved on, so the seeding must be
// done by then.
TEST(HousePrompt, TheEnableStepSeedsTheReviewCountdown) {
  Server server;
  HouseRun run(At(server));
  EXPECT_EQ(run.Prefs().GetInt("recReviewCnt"), 1);
  EXPECT_EQ(run.Prefs().GetInt("recReviewPlayCnt"), 5);
}

TEST(HousePrompt, ReviewCountdown) {
  Server server;
  HouseRun run(At(server));
  ASSERT_TRUE(run.Until([&] { return run.StartShown(); }));
  eng::Prefs& prefs = run.Prefs();
  Tesmir& t = run.Tesmir();
  // From 3 the calls store 2, then 1, and the third finds 1 and starts the review in place of
  // counting down.
  prefs.SetInt("recReviewPlayCnt", 3);
  t.RequestReview();
  EXPECT_EQ(prefs.GetInt("recReviewPlayCnt"), 2);
  t.RequestReview();
  EXPECT_EQ(prefs.GetInt("recReviewPlayCnt"), 1);
  t.RequestReview();  // starts the flow; the stored value stays 1 until it completes
  EXPECT_EQ(prefs.GetInt("recReviewPlayCnt"), 1);
  run.Seconds(0.2);
  EXPECT_EQ(Review(run).launches, 1);
  // The first completed flow stores 1 here, and the new countdown follows from it: 1 * 1 * 5 = 5.
  EXPECT_EQ(prefs.GetInt("setReviewCnt"), 1);
  EXPECT_EQ(prefs.GetInt("recReviewPlayCnt"), 5);

  // Two more completed flows: n * n * 5.
  for (const int expected : {20, 45}) {
    // A stored 1 makes the next call start the flow at once. The second completion gives 2 * 2 * 5
    // = 20, the third 3 * 3 * 5 = 45.
    prefs.SetInt("recReviewPlayCnt", 1);
    t.RequestReview();
    run.Seconds(0.2);
    EXPECT_EQ(prefs.GetInt("recReviewPlayCnt"), expected);
  }
  EXPECT_EQ(prefs.GetInt("setReviewCnt"), 3);
}

// A flow can fail at the request, before anything is launched, or at the launch itself, hence 0
// and 1 launches. In both cases the countdown stays at 1 and no completion is counted.
TEST(HousePrompt, ReviewErrorsKeepTheCountdownAtOne) {
  struct Case {
    std::string outcome;
    std::string name;
    int launches;
  };
  for (const Case& c : std::vector<Case>{{"request_error", "ErrorRequestingFlow", 0},
                                         {"launch_error", "ErrorLaunchingFlow", 1}}) {
    SCOPED_TRACE(c.outcome);
    Server server;
    HouseRun run(At(server, c.outcome));
    ASSERT_TRUE(run.Until([&] { return run.StartShown(); }));
    run.Prefs().SetInt("recReviewPlayCnt", 1);
    run.Tesmir().RequestReview();
    run.Seconds(0.2);
    EXPECT_EQ(run.Prefs().GetInt("recReviewPlayCnt"), 1);
    // The key must not exist at all, which is stricter than reading a zero.
    EXPECT_FALSE(run.Prefs().HasKey("setReviewCnt"));
    EXPECT_EQ(Review(run).launches, c.launches);
    const int line = run.Log().Find(c.name);
    // Stops the test before a negative result of Find is used as an index into the entries.
    ASSERT_GE(line, 0);
    EXPECT_EQ(run.Log().Entries()[line].text, c.name);
    // The next shown result asks again.
    run.Tesmir().RequestReview();
    run.Seconds(0.2);
    EXPECT_EQ(Review(run).requests, 2);
  }
}

TEST(HousePrompt, ACountdownOfZeroOrLessNeverAsks) {
  Server server;
  HouseRun run(At(server));
  ASSERT_TRUE(run.Until([&] { return run.StartShown(); }));
  run.Prefs().SetInt("recReviewPlayCnt", 0);
  // The flow starts at exactly 1, not at 1 or below: from 0 the three calls store -1, -2 and -3
  // and pass the starting value by.
  for (int i = 0; i < 3; ++i) run.Tesmir().RequestReview();
  run.Seconds(0.2);
  EXPECT_EQ(run.Prefs().GetInt("recReviewPlayCnt"), -3);
  EXPECT_EQ(Review(run).requests, 0);
}

TEST(HousePrompt, AndroidStoresNothingForTracking) {
  Server server;
  HouseRun run(At(server));
  ASSERT_TRUE(run.Until([&] { return run.StartShown(); }));
  // Twelve rounds go past both limits used further down, five checks and ten when extended, so a
  // running count would have left its key or shown the notice.
  for (int i = 0; i < 12; ++i) {
    run.Tesmir().CheckATT();
    run.Tesmir().RequestATT();
  }
  run.Seconds(0.2);
  EXPECT_FALSE(run.Prefs().HasKey("recAttCnt"));
  EXPECT_FALSE(run.Prefs().HasKey("recAttExtend"));
  EXPECT_FALSE(run.Log().Contains("status: "));
  EXPECT_FALSE(run.OverlayOn());
}

// A platform where the facility exists (not this system's target), for the notice's controls.
Options WithTracking(Options o, std::shared_ptr<eng::ScriptedTracking>& tracking) {
  // The service is created when the client asks for it, so the caller's pointer is null until
  // HouseRun is built. The lambda holds a reference to that pointer, which must therefore outlive
  // the factory's use; tests declare it before the run. Test and client then share one object.
  o.services.tracking = [&tracking](eng::Context& c) {
    return tracking = std::make_shared<eng::ScriptedTracking>(c.time);
  };
  return o;
}

TEST(HousePrompt, TrackingChecksCountAndShowTheNotice) {
  Server server;
  std::shared_ptr<eng::ScriptedTracking> tracking;
  HouseRun run(WithTracking(At(server), tracking));
  ASSERT_TRUE(run.Until([&] { return run.StartShown(); }));
  Tesmir& t = run.Tesmir();
  eng::Prefs& prefs = run.Prefs();
  std::vector<int> counts;
  std::vector<int> shownAt;
  for (int check = 1; check <= 11; ++check) {
    t.CheckATT();
    counts.push_back(prefs.GetInt("recAttCnt"));
    if (run.Active(t.AlertAtt)) {
      shownAt.push_back(check);
      t.OnClose();
      // Lets the delayed close finish; otherwise it would still be pending when the notice of
      // check 11 opens.
      run.Seconds(0.3);
    }
  }
  // Checks 1 to 5 count up to 5. Check 6 finds the 5, shows the notice and stores 1, so the count
  // climbs again and check 11 is the next to show it.
  EXPECT_EQ(counts, (std::vector<int>{1, 2, 3, 4, 5, 1, 2, 3, 4, 5, 1}));
  EXPECT_EQ(shownAt, (std::vector<int>{6, 11}));

  for (const auto status :
       {eng::TrackingStatus::Authorized, eng::TrackingStatus::Restricted, eng::TrackingStatus::NotDetermined}) {
    // With the key removed first, its absence afterwards proves that a check under this status
    // writes nothing.
    prefs.DeleteKey("recAttCnt");
    tracking->status = status;
    t.CheckATT();
    EXPECT_FALSE(prefs.HasKey("recAttCnt"));
  }
}

TEST(HousePrompt, WhileStoresTrueAndClosesTheNotice) {
  Server server;
  std::shared_ptr<eng::ScriptedTracking> tracking;
  HouseRun run(WithTracking(At(server), tracking));
  ASSERT_TRUE(run.Until([&] { return run.StartShown(); }));
  Tesmir& t = run.Tesmir();
  eng::Prefs& prefs = run.Prefs();
  prefs.SetInt("recAttCnt", 5);
  t.CheckATT();
  ASSERT_TRUE(run.Active(t.AlertAtt));
  // Showing the notice has already stored False, so the True read after the tap can only come from
  // the button.
  EXPECT_EQ(prefs.GetString("recAttExtend"), "False");
  run.Seconds(0.1);
  ASSERT_TRUE(run.Tap(*run.Find("AttExtendButton")));
  EXPECT_EQ(prefs.GetString("recAttExtend"), "True");
  EXPECT_FALSE(run.Active(t.AlertAtt));
  run.Seconds(0.3);
  EXPECT_FALSE(run.OverlayOn());
  EXPECT_FALSE(run.Active(t.AlertObj));

  // Extended: the notice waits for ten checks, and showing it switches the extension off.
  prefs.SetInt("recAttCnt", 9);
  t.CheckATT();
  EXPECT_FALSE(run.Active(t.AlertAtt));
  t.CheckATT();
  EXPECT_TRUE(run.Active(t.AlertAtt));
  EXPECT_EQ(prefs.GetString("recAttExtend"), "False");

  // "Allow" and "Do Not Now" close without writing.
  for (const char* button : {"AttAllowButton", "AttNotAllowButton"}) {
    prefs.DeleteKey("recAttExtend");
    t.CheckATT();  // not due: counts on
    prefs.SetInt("recAttCnt", 5);
    t.CheckATT();
    ASSERT_TRUE(run.Active(t.AlertAtt));
    // Showing the notice wrote this key again, so it is removed once more before the tap. If it is
    // still missing afterwards, the button stored nothing.
    prefs.DeleteKey("recAttExtend");
    run.Seconds(0.1);
    ASSERT_TRUE(run.Tap(*run.Find(button)));
    EXPECT_FALSE(run.Active(t.AlertAtt));
    EXPECT_FALSE(prefs.HasKey("recAttExtend"));
    // Gives the close time to take the overlay away before the loop opens the notice for the next
    // button.
    run.Seconds(0.3);
  }
}

TEST(HousePrompt, TheTrackingAnswerHandsOverToTheStartButton) {
  Server server;
  server.Hang("country");  // the chain never ends: only the tracking answer can hand over
  std::shared_ptr<eng::ScriptedTracking> tracking;
  HouseRun run(WithTracking(At(server), tracking));
  // Can be set only now, because the pointer is filled while the run is being built. A refusal is
  // used to show that the start button follows a no as well.
  tracking->answer = eng::TrackingStatus::Denied;
  run.Tesmir().RequestATT();
  ASSERT_TRUE(run.Until([&] { return run.StartShown(); }, 5));
  EXPECT_TRUE(run.Log().Contains("status: Denied"));
  // One request for the one call above: the client's own start has not asked a second time.
  EXPECT_EQ(tracking->requests, 1);
}

}  // namespace
}  // namespace housetest
