// The whole road through pointer events: loading screen, title, how-to, a game, result, title.
#include <gtest/gtest.h>

#include "app/autoplay/AutoplayRoad.hpp"
#include "game/play/GmMng.hpp"
#include "game/screens/StartMng.hpp"
#include "screens_harness.hpp"

namespace screens_test {
namespace {

TEST(Road, PlaysAModeFromTheLoadingScreenBackToTheTitle) {
  TempDir dir;
  Launch run(dir);
  ::testing::internal::CaptureStdout();
  const int code = autoplay::RunAutoplayRoad(*run.app, {2}, "");
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(code, 0) << out;

  const float time = run.Session().gm.Score;
  EXPECT_GT(time, 1.0f);
  EXPECT_EQ(run.Prefs().GetFloat("recBestScr2"), time);
  EXPECT_NE(out.find("{\"mode\":2,\"questions\":5,"), std::string::npos) << out;
  EXPECT_NE(out.find("\"newRecord\":true"), std::string::npos) << out;
  EXPECT_EQ(out.find('\n'), out.size() - 1) << "one line a game: " << out;

  // Back on the title, which shows the new best.
  EXPECT_NE(run.FindActive("StartScene"), nullptr);
  EXPECT_EQ(run.Find("ResultScene"), nullptr);
  char whole[8];
  std::snprintf(whole, sizeof whole, "%4d", static_cast<int>(time));
  EXPECT_EQ(RowText(run.Session().start.mng->BestDigs[2]), whole);
}

// The browser runs each of the road's frames in an animation frame of its own: a step of the road
// runs none itself, and stepped so it plays the game the road plays in one go.
TEST(Road, SteppedRunsNoFrameOfItsOwnAndPlaysTheSameGame) {
  std::string whole;
  {
    TempDir dir;
    Launch run(dir);
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(autoplay::RunAutoplayRoad(*run.app, {1}, ""), 0);
    whole = ::testing::internal::GetCapturedStdout();
  }
  TempDir dir;
  Launch run(dir);
  ::testing::internal::CaptureStdout();
  autoplay::AutoplayRoad road(*run.app, {1}, "");
  int steps = 0, framesInSteps = 0;
  for (;;) {
    const auto before = run.app->Ctx().time.frame;
    const bool more = road.Step();
    framesInSteps += static_cast<int>(run.app->Ctx().time.frame - before);
    if (!more) break;
    run.app->Frame();
    ++steps;
  }
  const std::string stepped = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(road.Code(), 0);
  EXPECT_EQ(framesInSteps, 0);
  EXPECT_GT(steps, 600);
  EXPECT_EQ(stepped, whole);
}

TEST(Road, StopsWithCode3WhenStartUpNeverHandsOver) {
  TempDir dir;
  // The consent form waits for a tap the road never makes, like an update notice would.
  Launch run(dir, 1080, 1920, {{"consent.outcome", "form_required"}});
  const double before = run.app->Ctx().time.time;
  EXPECT_EQ(autoplay::RunAutoplayRoad(*run.app, {0}, ""), 3);
  EXPECT_TRUE(run.app->GetLog().Contains("Autoplay: no progress for 10 s of game time while waiting for the start button"));
  EXPECT_LT(run.app->Ctx().time.time - before, 60.0);
}

}  // namespace
}  // namespace screens_test
