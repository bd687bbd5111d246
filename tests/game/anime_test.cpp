#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>
#include <algorithm>

#include "engine/core/Scene.hpp"
#include "engine/gfx/SpriteRenderer.hpp"
#include "game/play/AnimeMng.hpp"

namespace {

constexpr float kDt = 1.0f / 60.0f;

struct AnimeFixture : ::testing::Test {
  eng::Context ctx;
  eng::Scene scene{ctx};
  AnimeFixture() { ctx.log.echo = false; }

  eng::Object& Deco(const std::string& name, eng::Vec3 at, float speed, eng::Vec3 scale = {1, 1, 1}) {
    auto o = scene.NewObject(name);
    o->localPosition = at;
    o->localScale = scale;
    o->Add<eng::SpriteRenderer>();
    o->Add<game::AnimeMng>().speed = speed;
    return scene.Adopt(std::move(o));
  }
  // Frames until `seconds` of game time have passed since the start of the test.
  void RunTo(double seconds) {
    while (ctx.time.time + 1e-6 < seconds) scene.Step(kDt);
  }
  static float Alpha(const eng::Object& o) { return o.Get<eng::SpriteRenderer>().color.a; }
};

TEST_F(AnimeFixture, BubbleIsInvisibleUntilItsWaitHasPassedAndForTheLastSecondOfEachCycle) {
  constexpr float kWait = 2;
  eng::Object& b = Deco("Bubble", {1, -3, 0}, kWait, {0.8f, 0.8f, 1});
  const double start = kDt + kWait;  // the 0 s fade ends in the first frame; then the wait
  for (double t : {kDt * 1.0, 1.0, start - 0.05}) {
    RunTo(t);
    EXPECT_EQ(Alpha(b), 0) << t;
  }
  RunTo(start + 0.75);
  EXPECT_NEAR(Alpha(b), 0.5f, 0.02f);
  EXPECT_NEAR(b.localScale.x, 0.9f, 0.01f);  // from the designer's 0.8 towards 1
  RunTo(start + 1.6);
  EXPECT_FLOAT_EQ(Alpha(b), 1);
  EXPECT_FLOAT_EQ(b.localScale.x, 1);
  EXPECT_FLOAT_EQ(b.localScale.y, 1);
  RunTo(start + 3.5);
  EXPECT_NEAR(Alpha(b), 0.5f, 0.02f);
  EXPECT_NEAR(b.Position().y, -3 + 0.7f, 0.01f);  // rising 1 unit over 5 s
  RunTo(start + 4.5);
  EXPECT_EQ(Alpha(b), 0);

  // The next cycle: half scale, back at the creation position, invisible through the wait.
  RunTo(start + 5.1);
  EXPECT_FLOAT_EQ(b.localScale.x, 0.5f);
  EXPECT_FLOAT_EQ(b.localScale.y, 0.5f);
  EXPECT_FLOAT_EQ(b.localScale.z, 1);
  EXPECT_FLOAT_EQ(b.Position().y, -3);
  EXPECT_FLOAT_EQ(b.Position().x, 1);
  EXPECT_EQ(Alpha(b), 0);
  RunTo(start + 5 + kWait - 0.05);
  EXPECT_EQ(Alpha(b), 0);
  RunTo(start + 5 + kWait + 0.75);
  EXPECT_NEAR(Alpha(b), 0.5f, 0.03f);
  EXPECT_NEAR(b.localScale.x, 0.75f, 0.02f);  // swelling from half scale this time
}

TEST_F(AnimeFixture, CloudPassesReenterRightOfTheStartAndEndAtTheSameEdgeAtTheSameSpeed) {
  constexpr float kSpeed = 3;
  eng::Object& c = Deco("Cloud", {1, 2, 0.5f}, kSpeed);
  std::vector<double> reentries;
  float lastX = c.Position().x;
  float lowest = lastX;
  for (int f = 0; f < 60 * 14; ++f) {
    scene.Step(kDt);
    const eng::Vec3 p = c.Position();
    EXPECT_FLOAT_EQ(p.y, 2);
    EXPECT_FLOAT_EQ(p.z, 0.5f);
    if (p.x > lastX + 0.5f) {  // back on the right
      reentries.push_back(ctx.time.time);
      EXPECT_FLOAT_EQ(p.x, 1 + 7.68f);
      EXPECT_NEAR(lowest, -4.8f, kSpeed * kDt + 1e-4f);  // the pass before reached the edge
      lowest = p.x;
    } else {
      const float step = lastX - p.x;
      // Each pass takes one still frame as it begins, then kSpeed units a second.
      EXPECT_TRUE(std::fabs(step) < 1e-3f || std::fabs(step - kSpeed * kDt) < 1e-3f) << f << " " << step;
      lowest = std::min(lowest, p.x);
    }
    lastX = p.x;
  }
  ASSERT_GE(reentries.size(), 2u);
  EXPECT_NEAR(reentries[0], 5.8 / kSpeed, 2.5 * kDt);
  for (std::size_t i = 1; i < reentries.size(); ++i) {
    EXPECT_NEAR(reentries[i] - reentries[i - 1], 13.48 / kSpeed, 2.5 * kDt);
  }
}

TEST_F(AnimeFixture, FlowerWaitsThenRocksToTwoSeventyAndBack) {
  eng::Object& f = Deco("Flower", {0, 0, 0}, 1.0f);
  f.localRotation = 10;
  RunTo(0.9);
  EXPECT_FLOAT_EQ(f.localRotation, 10);
  RunTo(1.0 + kDt + 1.0);
  EXPECT_NEAR(f.localRotation, 140, 3);
  RunTo(1.0 + kDt + 2.0);
  EXPECT_NEAR(f.localRotation, 270, 3);
  RunTo(1.0 + kDt + 4.0);
  EXPECT_NEAR(f.localRotation, 10, 3);
  RunTo(1.0 + kDt + 6.0);
  EXPECT_NEAR(f.localRotation, 270, 3);
}

TEST_F(AnimeFixture, OtherNamesOnlyRememberTheirPosition) {
  for (const char* name : {"Cloud1", "bubble", "Flowers", ""}) {
    eng::Object& o = Deco(name, {0.5f, 1.5f, 2}, 1);
    const auto& anime = o.Get<game::AnimeMng>();
    EXPECT_EQ(anime.Posi(), (eng::Vec3{0.5f, 1.5f, 2})) << name;
    EXPECT_FALSE(eng::tween::IsTweening(o)) << name;
  }
  EXPECT_EQ(scene.SequenceCount(), 0u);
  RunTo(3);
  EXPECT_EQ(scene.TweenCount(), 0u);
}

}  // namespace
