// Tapping the answer buttons: voices, marks, and the taps that are ignored.
#include <gtest/gtest.h>

#include "PlayHarness.hpp"
#include "engine/audio/Audio.hpp"
#include "game/play/DataMng.hpp"

namespace {

using playtest::kDt;
using playtest::Launch;
using playtest::PlayHarness;

eng::AudioSource& Voice(eng::Object& o) { return o.Get<eng::AudioSource>(); }

TEST(Answer, AWrongTapSpeaksItsKanaBlinksTheWrongMarkAndAcceptsTapsAgain) {
  PlayHarness play(Launch().Mode(0));
  ASSERT_TRUE(play.Until([&] { return play.Session().stage.clickFlag; }));
  game::StageMng& stage = *play.Shown();
  eng::Object& wrong = play.Wrong(2);
  eng::Object& mark = *stage.Crcts[1];
  const int question = play.Session().gm.QueCnt;
  const int kana = wrong.Get<game::StageBtn>().No;

  for (int round = 0; round < 2; ++round) {  // the same wrong button twice, the same result
    SCOPED_TRACE("round " + std::to_string(round));
    play.Tap(wrong);
    EXPECT_FALSE(play.Session().stage.clickFlag);
    EXPECT_TRUE(Voice(wrong).IsPlaying());
    EXPECT_EQ(Voice(wrong).clip, play.Session().data.voices[kana]);  // its own kana
    const float voice = Voice(wrong).clip->length;
    EXPECT_FALSE(mark.ActiveSelf());  // judged once the voice has been spoken

    ASSERT_TRUE(play.Until([&] { return mark.ActiveSelf(); }, 120));
    const double shown = play.Now();
    EXPECT_TRUE(Voice(mark).IsPlaying());
    EXPECT_FLOAT_EQ(Voice(mark).Volume(), 1);
    EXPECT_FALSE(stage.Crcts[0]->ActiveSelf());
    auto& picture = mark.Get<eng::SpriteRenderer>();
    EXPECT_TRUE(picture.Enabled());
    play.Until([&] { return !picture.Enabled(); }, 60);
    EXPECT_NEAR(play.Now() - shown, 0.4, 1.5 * kDt);
    play.Until([&] { return picture.Enabled(); }, 60);
    EXPECT_NEAR(play.Now() - shown, 0.8, 1.5 * kDt);
    play.Until([&] { return !mark.ActiveSelf(); }, 60);
    EXPECT_NEAR(play.Now() - shown, 1.2, 1.5 * kDt);
    EXPECT_TRUE(picture.Enabled());  // ready for the next time it shows
    EXPECT_TRUE(play.Session().stage.clickFlag);
    EXPECT_GT(voice, 0);
  }
  // The question stands: same layout, same buttons.
  EXPECT_EQ(play.Session().gm.QueCnt, question);
  EXPECT_EQ(play.Shown(), &stage);
  EXPECT_EQ(&play.Wrong(2), &wrong);
}

TEST(Answer, TapsBetweenAnAcceptedTapAndTheEndOfItsBlinkingAreIgnored) {
  PlayHarness play(Launch().Mode(0));
  ASSERT_TRUE(play.Until([&] { return play.Session().stage.clickFlag; }));
  game::StageMng& stage = *play.Shown();
  eng::Object& first = play.Wrong(1);
  eng::Object& other = play.Wrong(3);
  eng::Object& right = play.Correct();
  for (eng::Object* b : {&other, &right}) play.Uncover(PlayHarness::Centre(*b));
  const int question = play.Session().gm.QueCnt;

  play.Tap(first);
  play.App().TapWorld(PlayHarness::Centre(other));  // while the first voice plays
  EXPECT_FALSE(Voice(other).IsPlaying());
  ASSERT_TRUE(play.Until([&] { return stage.Crcts[1]->ActiveSelf(); }, 120));
  play.App().TapWorld(PlayHarness::Centre(right));  // while the wrong mark blinks
  EXPECT_FALSE(Voice(right).IsPlaying());
  ASSERT_TRUE(play.Until([&] { return !stage.Crcts[1]->ActiveSelf(); }, 120));
  play.Seconds(2);
  EXPECT_FALSE(stage.Crcts[0]->ActiveSelf());
  EXPECT_EQ(play.Session().gm.QueCnt, question);
  EXPECT_TRUE(play.Session().stage.clickFlag);

  // Once the blinking is over the correct button is taken.
  play.AnswerCorrectly();
  EXPECT_EQ(play.Session().gm.QueCnt, question - 1);
}

TEST(Answer, WithSoundOffNoVoicePlaysAndTheTapIsJudgedAtOnce) {
  PlayHarness play(Launch().Mode(2).SoundFlag(1));
  EXPECT_FLOAT_EQ(play.Session().data.mainBgm->Volume(), 1);  // the game leaves the music alone
  ASSERT_TRUE(play.Until([&] { return play.Session().stage.clickFlag; }));
  game::StageMng& stage = *play.Shown();
  for (eng::Object* m : stage.Crcts) EXPECT_FLOAT_EQ(Voice(*m).Volume(), 0);  // the marks stay silent

  eng::Object& wrong = play.Wrong(1);
  play.Tap(wrong);
  EXPECT_FALSE(Voice(wrong).IsPlaying());
  EXPECT_TRUE(stage.Crcts[1]->ActiveSelf());  // in the frame of the release
  ASSERT_TRUE(play.Until([&] { return play.Session().stage.clickFlag; }, 120));

  const int question = play.Session().gm.QueCnt;
  eng::Object& right = play.Correct();
  play.Tap(right);
  EXPECT_FALSE(Voice(right).IsPlaying());
  EXPECT_TRUE(stage.Crcts[0]->ActiveSelf());
  const double judged = play.Now();
  ASSERT_TRUE(play.Until([&] { return play.Session().gm.QueCnt != question; }, 120));
  EXPECT_NEAR(play.Now() - judged, 1.2, 1.5 * kDt);
  for (eng::Object* s : play.Gm()->Stages) {
    for (eng::Object* m : s->Get<game::StageMng>().Crcts) EXPECT_FLOAT_EQ(Voice(*m).Volume(), 0);
  }
}

// A finger that slides off an answer button before letting go changes its mind: only a release
// over the pressed button (its tap area still the nearest under the finger) answers. Screen pixels
// of a 540x960 phone, from the button's middle.
struct Release {
  const char* name;
  eng::Vec2 offset;     // where the finger lets go
  bool slidOffAndBack;  // it went 150 px away first and came back
  bool cancelled;       // the window lost the press (hidden) instead
  bool answers;
};
void PrintTo(const Release& r, std::ostream* os) { *os << r.name; }

class AnswerRelease : public ::testing::TestWithParam<Release> {};

TEST_P(AnswerRelease, OnlyAReleaseOverThePressedButtonAnswers) {
  const Release& r = GetParam();
  PlayHarness play(Launch().Mode(0));
  ASSERT_TRUE(play.Until([&] { return play.Session().stage.clickFlag; }));
  game::StageMng& stage = *play.Shown();
  eng::Object& button = play.Wrong(1);
  play.Uncover(PlayHarness::Centre(button));
  ASSERT_EQ(play.HitAt(PlayHarness::Centre(button)), &button);
  const int question = play.Session().gm.QueCnt;
  eng::App& app = play.App();
  const eng::Vec2 on = app.WorldToScreen(PlayHarness::Centre(button));
  const eng::Vec2 off{on.x + r.offset.x, on.y + r.offset.y};
  const eng::Vec2 offWorld = play.Ctx().mainCamera->ScreenToWorld(off);
  if (r.answers) play.Uncover(offWorld);
  // The case is what its name says: "away" lets go where the button does not take the press.
  EXPECT_EQ(play.HitAt(offWorld) == &button, r.answers || r.cancelled) << offWorld.x << ", " << offWorld.y;

  app.PointerPress(on);
  play.Frames(1);
  if (r.slidOffAndBack) {
    app.PointerMove({on.x + 150, on.y});
    play.Frames(1);
  }
  app.PointerMove(off);
  play.Frames(1);
  if (r.cancelled) {
    app.SetHidden(true);
    play.Frames(1);
    app.SetHidden(false);
  } else {
    app.PointerRelease(off);
  }
  play.Frames(1);

  EXPECT_EQ(Voice(button).IsPlaying(), r.answers);
  EXPECT_EQ(play.Session().stage.clickFlag, !r.answers);
  const bool judged =
      play.Until([&] { return stage.Crcts[0]->ActiveSelf() || stage.Crcts[1]->ActiveSelf(); }, 150);
  EXPECT_EQ(judged, r.answers);
  ASSERT_TRUE(play.Until([&] { return play.Session().stage.clickFlag; }, 150));
  EXPECT_EQ(play.Session().gm.QueCnt, question);
  // The button still answers a plain tap afterwards: the wrong mark blinks for it.
  app.TapWorld(PlayHarness::Centre(button));
  EXPECT_FALSE(play.Session().stage.clickFlag);
  EXPECT_TRUE(play.Until([&] { return stage.Crcts[1]->ActiveSelf(); }, 120));
}

INSTANTIATE_TEST_SUITE_P(
    Fingers, AnswerRelease,
    ::testing::Values(Release{"Still", {0, 0}, false, false, true}, Release{"Inside", {12, -10}, false, false, true},
                      Release{"SlidOffAndBack", {0, 0}, true, false, true},
                      Release{"AwayRight110", {110, 0}, false, false, false},
                      Release{"AwayUp130", {0, -130}, false, false, false},
                      Release{"AwayDiagonal150", {-106, 106}, false, false, false},
                      Release{"CancelledOnIt", {0, 0}, false, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Answer, TheRockingQuestionMarksGoOnWhereTheyLeftOff) {
  PlayHarness play(Launch().Mode(1).Seed(11));
  std::map<int, int> uses;
  for (int q = 0; q < 10; ++q) {
    ASSERT_TRUE(play.Until([&] { return play.Session().stage.clickFlag; }));
    game::StageMng& stage = *play.Shown();
    uses[play.ShownIndex()] += 1;
    // One rotation per mark, however often the layout has been shown.
    for (eng::Object* h : stage.Hatenas) EXPECT_TRUE(eng::tween::IsTweening(*h));
    play.AnswerCorrectly();
  }
  EXPECT_LE(play.Scene().TweenCount(), 2u * 5 + 20);  // marks, decorations: no pile-up
  bool repeated = false;
  for (auto& [s, n] : uses) repeated |= n > 1;
  EXPECT_TRUE(repeated);
}

}  // namespace
