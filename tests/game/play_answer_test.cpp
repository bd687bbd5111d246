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
  ASSERT_TRUE(play.Until([] { return game::StageMng::clickFlag; }));
  game::StageMng& stage = *play.Shown();
  eng::Object& wrong = play.Wrong(2);
  eng::Object& mark = *stage.Crcts[1];
  const int question = game::GmMng::QueCnt;
  const int kana = wrong.Get<game::StageBtn>().No;

  for (int round = 0; round < 2; ++round) {  // the same wrong button twice, the same result
    SCOPED_TRACE("round " + std::to_string(round));
    play.Tap(wrong);
    EXPECT_FALSE(game::StageMng::clickFlag);
    EXPECT_TRUE(Voice(wrong).IsPlaying());
    EXPECT_EQ(Voice(wrong).clip, game::DataMng::voices[kana]);  // its own kana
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
    EXPECT_TRUE(game::StageMng::clickFlag);
    EXPECT_GT(voice, 0);
  }
  // The question stands: same layout, same buttons.
  EXPECT_EQ(game::GmMng::QueCnt, question);
  EXPECT_EQ(play.Shown(), &stage);
  EXPECT_EQ(&play.Wrong(2), &wrong);
}

TEST(Answer, TapsBetweenAnAcceptedTapAndTheEndOfItsBlinkingAreIgnored) {
  PlayHarness play(Launch().Mode(0));
  ASSERT_TRUE(play.Until([] { return game::StageMng::clickFlag; }));
  game::StageMng& stage = *play.Shown();
  eng::Object& first = play.Wrong(1);
  eng::Object& other = play.Wrong(3);
  eng::Object& right = play.Correct();
  for (eng::Object* b : {&other, &right}) play.Uncover(PlayHarness::Centre(*b));
  const int question = game::GmMng::QueCnt;

  play.Tap(first);
  play.App().TapWorld(PlayHarness::Centre(other));  // while the first voice plays
  EXPECT_FALSE(Voice(other).IsPlaying());
  ASSERT_TRUE(play.Until([&] { return stage.Crcts[1]->ActiveSelf(); }, 120));
  play.App().TapWorld(PlayHarness::Centre(right));  // while the wrong mark blinks
  EXPECT_FALSE(Voice(right).IsPlaying());
  ASSERT_TRUE(play.Until([&] { return !stage.Crcts[1]->ActiveSelf(); }, 120));
  play.Seconds(2);
  EXPECT_FALSE(stage.Crcts[0]->ActiveSelf());
  EXPECT_EQ(game::GmMng::QueCnt, question);
  EXPECT_TRUE(game::StageMng::clickFlag);

  // Once the blinking is over the correct button is taken.
  play.AnswerCorrectly();
  EXPECT_EQ(game::GmMng::QueCnt, question - 1);
}

TEST(Answer, WithSoundOffNoVoicePlaysAndTheTapIsJudgedAtOnce) {
  PlayHarness play(Launch().Mode(2).SoundFlag(1));
  EXPECT_FLOAT_EQ(game::DataMng::mainBgm->Volume(), 1);  // the game leaves the music alone
  ASSERT_TRUE(play.Until([] { return game::StageMng::clickFlag; }));
  game::StageMng& stage = *play.Shown();
  for (eng::Object* m : stage.Crcts) EXPECT_FLOAT_EQ(Voice(*m).Volume(), 0);  // the marks stay silent

  eng::Object& wrong = play.Wrong(1);
  play.Tap(wrong);
  EXPECT_FALSE(Voice(wrong).IsPlaying());
  EXPECT_TRUE(stage.Crcts[1]->ActiveSelf());  // in the frame of the release
  ASSERT_TRUE(play.Until([] { return game::StageMng::clickFlag; }, 120));

  const int question = game::GmMng::QueCnt;
  eng::Object& right = play.Correct();
  play.Tap(right);
  EXPECT_FALSE(Voice(right).IsPlaying());
  EXPECT_TRUE(stage.Crcts[0]->ActiveSelf());
  const double judged = play.Now();
  ASSERT_TRUE(play.Until([&] { return game::GmMng::QueCnt != question; }, 120));
  EXPECT_NEAR(play.Now() - judged, 1.2, 1.5 * kDt);
  for (eng::Object* s : play.Gm()->Stages) {
    for (eng::Object* m : s->Get<game::StageMng>().Crcts) EXPECT_FLOAT_EQ(Voice(*m).Volume(), 0);
  }
}

TEST(Answer, TheRockingQuestionMarksGoOnWhereTheyLeftOff) {
  PlayHarness play(Launch().Mode(1).Seed(11));
  std::map<int, int> uses;
  for (int q = 0; q < 10; ++q) {
    ASSERT_TRUE(play.Until([] { return game::StageMng::clickFlag; }));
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
