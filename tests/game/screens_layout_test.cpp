// Fitting the 640-pixel design to the device: camera, metrics, bars of every screen.
#include <gtest/gtest.h>

#include "screens_harness.hpp"
#include "engine/gfx/Camera.hpp"
#include "game/screens/UiMng.hpp"

namespace screens_test {
namespace {

struct Screen {
  int width, height;
  float dispS, scrnHeight;
  bool tall;
  int inset;
  float topY, camera;
};

void PrintTo(const Screen& s, std::ostream* os) { *os << s.width << "x" << s.height; }

class WorkedValues : public ::testing::TestWithParam<Screen> {};

TEST_P(WorkedValues, CameraMetricsAndBars) {
  const Screen& s = GetParam();
  TempDir dir;
  Launch run(dir, s.width, s.height);
  // The bars stand where the design put them until the layout is applied.
  EXPECT_FLOAT_EQ(run.Find("StartTop")->Position().y, 4.8f);
  ASSERT_TRUE(run.WaitForStart());
  using game::UiMng;
  const game::UiState& ui = run.Session().ui;
  EXPECT_FLOAT_EQ(run.app->Ctx().mainCamera->orthographicSize, s.camera);
  EXPECT_FLOAT_EQ(ui.DispS, s.dispS);
  EXPECT_NEAR(ui.scrnHeight, s.scrnHeight, 1e-5);
  EXPECT_EQ(ui.safeArea, s.tall);
  EXPECT_EQ(ui.addTop, s.inset);
  EXPECT_EQ(ui.addBot, s.inset);
  EXPECT_NEAR(run.Find("StartTop")->Position().y, s.topY, 1e-5);
  EXPECT_NEAR(run.Find("StartCopy")->Position().y, -s.topY, 1e-5);
  EXPECT_EQ(UiMng::targetWidth, 640);
  EXPECT_EQ(run.Find("LoadCanvas")->Get<eng::Canvas>().referenceResolution, (eng::Vec2{640, 960}));
}

INSTANTIATE_TEST_SUITE_P(Phones, WorkedValues,
                         ::testing::Values(Screen{1080, 1920, 3.375f, 5.68889f, false, 0, 5.68889f, 5.69f},
                                           Screen{1080, 2160, 3.375f, 6.4f, false, 0, 6.4f, 6.4f},
                                           Screen{1080, 2340, 3.375f, 6.93333f, true, 53, 6.40333f, 6.935f},
                                           Screen{1080, 2400, 3.375f, 7.11111f, true, 71, 6.40111f, 7.11f},
                                           Screen{1536, 2048, 4.8f, 4.26667f, false, 0, 4.26667f, 4.265f}),
                         [](const auto& info) {
                           return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

TEST(Layout, CameraSizeRoundsHalvesToEven) {
  struct Case {
    int width, height;
    float size;
  };
  // 640 / 1280 * h is h / 2: odd heights land exactly halfway.
  for (const Case& c : {Case{1280, 2561, 6.40f}, Case{1280, 2563, 6.41f}, Case{1280, 2565, 6.41f},
                        Case{1280, 2567, 6.42f}, Case{1080, 1920, 5.69f}}) {
    EXPECT_FLOAT_EQ(game::UiMng::CameraSize(c.width, c.height), c.size) << c.width << "x" << c.height;
  }
}

struct HowtoCase {
  int width, height;
  const char* model;
  bool low;
};

void PrintTo(const HowtoCase& c, std::ostream* os) { *os << c.width << "x" << c.height << " " << c.model; }

class HowtoContent : public ::testing::TestWithParam<HowtoCase> {};

TEST_P(HowtoContent, MovesDownOnShortScreensAndTablets) {
  const HowtoCase& c = GetParam();
  TempDir dir;
  Launch run(dir, c.width, c.height, {{"device.model", c.model}});
  run.ToTitle();
  run.Tap("HowtoBtn");
  run.Seconds(0.1);
  eng::Object* content = run.FindActive("HowtoContent");
  ASSERT_NE(content, nullptr);
  EXPECT_FLOAT_EQ(content->Position().y, c.low ? -0.48f : 0.0f);
  EXPECT_NEAR(run.FindActive("HowtoTop")->Position().y, game::UiMng::TopY(run.Session().ui), 1e-5);
}

INSTANTIATE_TEST_SUITE_P(Devices, HowtoContent,
                         ::testing::Values(HowtoCase{640, 960, "Pixel", true}, HowtoCase{1080, 1920, "Pixel", false},
                                           HowtoCase{1620, 2160, "iPad13,1", true}),
                         [](const auto& info) { return std::to_string(info.param.height) + "_" + std::to_string(info.index); });

TEST(Layout, EveryGameScreenGetsItsBarsPinned) {
  TempDir dir;
  Launch run(dir, 1080, 2340);
  run.ToTitle();
  for (int game = 0; game < 2; ++game) {
    run.Tap("StageBtn0");
    run.app->RunFrames(2);
    ASSERT_NE(run.FindActive("GameScene"), nullptr);
    EXPECT_NEAR(run.FindActive("GameTop")->Position().y, 6.40333f, 1e-5);
    EXPECT_NEAR(run.FindActive("GameStgTop")->Position().y, 6.40333f, 1e-5);
    EXPECT_NEAR(run.FindActive("GameStgBottom")->Position().y, -6.40333f, 1e-5);
    run.Tap(*run.FindActive("GameTop")->FindChild("BackBtn"));
    run.app->RunFrames(2);
    ASSERT_EQ(run.Find("GameScene"), nullptr);
  }
}

TEST(Layout, RepeatingTheLayoutGivesTheSameBars) {
  TempDir dir;
  Launch run(dir, 1080, 2400);
  ASSERT_TRUE(run.WaitForStart());
  const float y = run.Find("StartTop")->Position().y;
  run.Session().ui.mng->UIControl();
  EXPECT_EQ(run.Find("StartTop")->Position().y, y);
  EXPECT_EQ(run.Session().ui.addTop, 71);
}

}  // namespace
}  // namespace screens_test
