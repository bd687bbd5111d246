// The covers: pressed, dragged, hidden on release, destroyed with their layout.
#include <gtest/gtest.h>

#include "PlayHarness.hpp"
#include "engine/gfx/Camera.hpp"

namespace {

using playtest::Launch;
using playtest::PlayHarness;

// A point on `cover` where a press reaches it.
std::optional<eng::Vec2> PressPoint(PlayHarness& play, eng::Object& cover) {
  const eng::Bounds b = cover.Get<eng::SpriteRenderer>().WorldBounds();
  for (float fx : {0.0f, -0.3f, 0.3f}) {
    for (float fy : {0.0f, -0.3f, 0.3f}) {
      const eng::Vec2 p{b.center.x + fx * b.extents.x, b.center.y + fy * b.extents.y};
      if (play.HitAt(p) == &cover) return p;
    }
  }
  return std::nullopt;
}

// The nearest cover a press can reach, searched from the nearest depth.
eng::Object* ReachableCover(PlayHarness& play, game::StageMng& stage, eng::Vec2& at) {
  for (eng::Object* c : PlayHarness::Covers(stage.Owner())) {
    if (!c->ActiveSelf()) continue;
    if (auto p = PressPoint(play, *c)) {
      at = *p;
      return c;
    }
  }
  return nullptr;
}

TEST(Covers, HideOnReleaseAndFollowThePointerAtTheirOwnDepth) {
  PlayHarness play(Launch().Mode(0));
  ASSERT_TRUE(play.Until([&] { return play.Session().stage.clickFlag; }));
  play.Seconds(0.3);  // the covers have taken their depth
  game::StageMng& stage = *play.Shown();

  // A press released without moving hides the cover; the object stays until the layout goes.
  eng::Vec2 at;
  eng::Object* still = ReachableCover(play, stage, at);
  ASSERT_NE(still, nullptr);
  const eng::Vec3 before = still->Position();
  play.App().TapWorld(at);
  EXPECT_FALSE(still->ActiveSelf());
  // It took the finger's place while pressed, at its own depth.
  EXPECT_NEAR(still->Position().x, at.x, 0.01f);
  EXPECT_NEAR(still->Position().y, at.y, 0.01f);
  EXPECT_EQ(still->Position().z, before.z);
  EXPECT_EQ(PlayHarness::Covers(stage.Owner()).size(), 20u);

  // A dragged cover follows the pointer and keeps its own depth. Covers ignore the answer flag:
  // this one is dragged while a tapped button's voice plays.
  play.Tap(play.Wrong(1));
  ASSERT_FALSE(play.Session().stage.clickFlag);
  eng::Object* dragged = ReachableCover(play, stage, at);
  ASSERT_NE(dragged, nullptr);
  const float depth = dragged->Position().z;
  EXPECT_EQ(dragged->Get<game::NisncObjMng>().Posi().z, depth);
  play.App().PressWorld(at);
  play.Frames(1);
  for (eng::Vec2 to : {eng::Vec2{0.4f, -0.2f}, eng::Vec2{-1.75f, 1.2f}, eng::Vec2{2.5f, -3.1f}}) {
    play.App().MoveWorld(to);
    play.Frames(1);
    const eng::Vec3 p = dragged->Position();
    EXPECT_NEAR(p.x, to.x, 0.01f);
    EXPECT_NEAR(p.y, to.y, 0.01f);
    EXPECT_EQ(p.z, depth);
  }
  EXPECT_FALSE(play.Session().stage.clickFlag);  // the voice still plays
  play.App().ReleaseWorld({2.5f, -3.1f});
  play.Frames(1);
  EXPECT_FALSE(dragged->ActiveSelf());

  // ... and while the wrong mark blinks.
  ASSERT_TRUE(play.Until([&] { return stage.Crcts[1]->ActiveSelf(); }, 120));
  eng::Object* blinkedOver = ReachableCover(play, stage, at);
  ASSERT_NE(blinkedOver, nullptr);
  play.App().PressWorld(at);
  play.Frames(1);
  play.App().MoveWorld({at.x - 0.6f, at.y + 0.4f});
  play.Frames(1);
  EXPECT_NEAR(blinkedOver->Position().x, at.x - 0.6f, 0.01f);
  play.App().ReleaseWorld({at.x - 0.6f, at.y + 0.4f});
  play.Frames(1);
  EXPECT_FALSE(blinkedOver->ActiveSelf());
  EXPECT_TRUE(stage.Crcts[1]->ActiveSelf());
  EXPECT_FALSE(play.Session().stage.clickFlag);

  // The next question destroys every cover of the answered layout, touched or not.
  ASSERT_TRUE(play.Until([&] { return play.Session().stage.clickFlag; }, 200));
  eng::Object& answered = stage.Owner();
  play.AnswerCorrectly();
  EXPECT_FALSE(answered.ActiveSelf());
  EXPECT_TRUE(PlayHarness::Covers(answered).empty());
  EXPECT_FLOAT_EQ(answered.Position().z, -1);
  for (eng::Object* slot : stage.nisncs) EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(PlayHarness::Covers(play.Shown()->Owner()).size(), 20u);
}

// In its first 0.1 s a cover has not yet taken its depth: pressed then, it follows at depth 0,
// and at the 0.1 s mark it stops following where it is; the release still hides it.
TEST(Covers, PressedInTheirFirstTenthOfASecondTheyFollowAtDepthZeroUntilTheMark) {
  PlayHarness play(Launch().Mode(0));
  game::StageMng& stage = *play.Shown();  // laid out as the screen was created
  eng::Vec2 at;
  eng::Object* cover = ReachableCover(play, stage, at);
  ASSERT_NE(cover, nullptr);
  play.App().PressWorld(at);
  play.Frames(1);  // the cover starts in this frame, its 0.1 s begin
  play.App().MoveWorld({0.5f, 0.5f});
  play.Frames(1);
  EXPECT_NEAR(cover->Position().x, 0.5f, 0.01f);
  EXPECT_EQ(cover->Position().z, 0);
  play.Seconds(0.1);
  const eng::Vec3 held = cover->Position();
  EXPECT_EQ(held.z, 0);
  EXPECT_EQ(cover->Get<game::NisncObjMng>().Posi(), held);
  play.App().MoveWorld({-1, -1});
  play.Frames(2);
  EXPECT_EQ(cover->Position(), held);
  play.App().ReleaseWorld({-1, -1});
  play.Frames(1);
  EXPECT_FALSE(cover->ActiveSelf());
}

}  // namespace
