// A whole game as a child plays it: questions, layouts, the counter, the buttons, the clock and
// the way out.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <set>
#include <chrono>
#include <thread>

#include "PlayHarness.hpp"
#include "engine/audio/Audio.hpp"
#include "design/Templates.hpp"
#include "game/play/DataMng.hpp"

namespace {

using playtest::Launch;
using playtest::PlayHarness;

class ModeGame : public ::testing::TestWithParam<int> {};

TEST_P(ModeGame, LaysOutOneLayoutPerQuestionAndCountsDown) {
  const int mode = GetParam();
  const int n = mode == 1 || mode == 3 ? 10 : 5;
  const std::string letter = mode < 2 ? "H" : "K";
  PlayHarness play(Launch().Mode(mode));
  game::GmMng& gm = *play.Gm();
  EXPECT_EQ(gm.QueObj->sprite, gm.QueObjs[n == 10 ? 1 : 0]);
  ASSERT_EQ(gm.StageDraws().size(), static_cast<std::size_t>(n));

  int previous = -1;
  int layouts = 0;
  std::map<int, eng::Object*> lastCorrectButton;
  for (int k = 1; k <= n; ++k) {
    ASSERT_TRUE(play.Until([&] { return play.Session().stage.clickFlag; }));
    const int s = play.ShownIndex();
    ASSERT_GE(s, 0);
    ++layouts;
    SCOPED_TRACE("question " + std::to_string(k) + " on layout " + std::to_string(s));
    EXPECT_EQ(play.Session().gm.QueCnt, n - k);
    EXPECT_EQ(s, gm.StageDraws()[n - k]);
    EXPECT_NE(s, previous);  // consecutive questions never share a layout
    EXPECT_EQ(gm.QueDig->sprite, gm.QueNums[n - k + 1]);
    EXPECT_EQ(gm.TopText->sprite, gm.Texts[s]);

    game::StageMng& stage = *play.Shown();
    const int kana = play.Session().gm.QueBox[play.Session().gm.QueCnt];
    std::set<int> shown;
    int correct = 0;
    for (eng::Object* b : stage.Btns) {
      const int no = b->Get<game::StageBtn>().No;
      shown.insert(no);
      correct += no == kana;
      EXPECT_EQ(b->Get<eng::SpriteRenderer>().sprite->name, "Btn" + letter + "/" + std::to_string(no));
    }
    EXPECT_EQ(shown.size(), 4u);
    EXPECT_EQ(correct, 1);
    EXPECT_EQ(stage.Btns[0]->Get<game::StageBtn>().No, kana);
    EXPECT_EQ(stage.QueObj->Get<eng::SpriteRenderer>().sprite->name, "Text" + letter + "/" + std::to_string(kana));
    EXPECT_EQ(PlayHarness::Covers(stage.Owner()).size(), 20u);
    // A layout that comes back carries the correct kana on another button than last time.
    if (lastCorrectButton.count(s)) {
      EXPECT_NE(stage.Btns[0], lastCorrectButton[s]);
    }
    lastCorrectButton[s] = stage.Btns[0];

    if (previous >= 0) {
      const eng::Object& answered = *gm.Stages[previous];
      EXPECT_FALSE(answered.ActiveSelf());
      EXPECT_FLOAT_EQ(answered.Position().z, -1);
      EXPECT_TRUE(PlayHarness::Covers(answered).empty());
    }
    previous = s;
    play.AnswerCorrectly();
  }
  EXPECT_EQ(layouts, n);
  EXPECT_EQ(gm.QueDig->sprite, gm.QueNums[0]);
  EXPECT_EQ(play.ShownIndex(), previous);  // the last layout stays until the screen goes
  ASSERT_TRUE(play.Until([&] { return play.ResultShown(); }, 120));
  EXPECT_EQ(play.Scene().FindAny("GameScene"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Modes, ModeGame, ::testing::Values(0, 1, 2, 3));

TEST(StageDraws, NeighbouringQuestionsNeverShareALayout) {
  PlayHarness play(Launch().Mode(1));
  std::array<int, 5> uses{};
  for (int g = 0; g < 200; ++g) {
    play.Scene().FindAny("GameScene")->Destroy();
    play.Frames(1);
    play.Scene().Instantiate(design::GameScreen());
    const std::vector<int>& draws = play.Gm()->StageDraws();
    ASSERT_EQ(draws.size(), 10u);
    for (std::size_t i = 0; i < draws.size(); ++i) {
      ASSERT_GE(draws[i], 0);
      ASSERT_LT(draws[i], 5);
      if (i > 0) {
        ASSERT_NE(draws[i], draws[i - 1]) << "game " << g << " entry " << i;
      }
      uses[draws[i]] += 1;
    }
  }
  for (int u : uses) EXPECT_GT(u, 200);  // every layout comes up
}

// With a fixed seed the first game of a run (a fresh session) draws, in this order: the ten
// layouts, the pool shuffle, the button shuffle, then per cover its x, its y and its picture.
TEST(KanaPool, FirstGameDrawsFromTheOrderedPoolShuffledOnce) {
  constexpr std::uint32_t kSeed = 20240611;
  std::array<int, 46> ordered{};
  std::iota(ordered.begin(), ordered.end(), 0);
  EXPECT_EQ(game::Session{}.gm.QueBox, ordered);
  PlayHarness play(Launch().Mode(3).Seed(kSeed));

  // From the real draws with seed 20240611 on the generated assets, recorded once.
  const std::vector<int> layouts{4, 3, 0, 1, 0, 4, 0, 4, 1, 0};
  const std::array<int, 46> pool{30, 44, 16, 36, 8,  33, 21, 4,  9,  42, 43, 3,  22, 15, 27, 5,
                                 19, 18, 39, 17, 41, 25, 23, 45, 28, 10, 31, 0,  32, 40, 38, 35,
                                 11, 26, 7,  29, 20, 34, 12, 24, 1,  6,  13, 37, 14, 2};
  const std::array<std::string, 4> order{"Btn1", "Btn2", "Btn3", "Btn0"};
  struct Cover {
    int x, y;  // hundredths of a unit
    int picture;
  };
  const std::array<Cover, 20> drawn{{{-136, 148, 1}, {166, -243, 4}, {205, -76, 3}, {-210, 186, 2}, {-51, 25, 0},
                                     {128, -63, 1},  {-195, -1, 0},  {64, -16, 3},  {151, 233, 0},  {-217, -282, 0},
                                     {-163, -278, 2}, {-25, 198, 2}, {13, -142, 3}, {-65, 245, 0},  {245, -17, 2},
                                     {-66, -231, 2}, {246, -130, 4}, {-85, 76, 3},  {-135, 86, 0},  {-269, 78, 1}}};

  EXPECT_EQ(play.Gm()->StageDraws(), layouts);
  EXPECT_EQ(play.Session().gm.QueBox, pool);
  for (int i = 0; i < 46; ++i) EXPECT_NE(pool[i], i);  // a cyclic shuffle moves every entry
  ASSERT_EQ(play.Session().gm.QueCnt, 9);

  game::StageMng& stage = *play.Shown();
  EXPECT_EQ(&stage.Owner(), play.Gm()->Stages[layouts[9]]);
  const int expectKana[4] = {pool[9], pool[45], pool[44], pool[43]};
  for (int b = 0; b < 4; ++b) {
    EXPECT_EQ(stage.Btns[b]->name, order[b]);
    EXPECT_EQ(stage.Btns[b]->Get<game::StageBtn>().No, expectKana[b]);
    EXPECT_EQ(stage.Btns[b]->Get<eng::SpriteRenderer>().sprite->name, "BtnK/" + std::to_string(expectKana[b]));
  }
  EXPECT_EQ(stage.QueObj->Get<eng::SpriteRenderer>().sprite->name, "TextK/" + std::to_string(pool[9]));

  // The card's drawn half width is over a unit: the covers spread across the whole card.
  const eng::Bounds bounds = stage.QueObj->Get<eng::SpriteRenderer>().WorldBounds();
  const int hx = static_cast<int>(100 * bounds.Width() / 2);
  ASSERT_GT(hx, 100);
  const std::vector<eng::Object*> covers = PlayHarness::Covers(stage.Owner());
  ASSERT_EQ(covers.size(), 20u);
  ASSERT_EQ(stage.NisncSprite.size(), 5u);
  const float z0 = -1.2f;  // the cover template's depth in the design
  for (int i = 0; i < 20; ++i) {
    const eng::Vec3 p = covers[i]->Position();
    EXPECT_FLOAT_EQ(p.x, drawn[i].x / 100.0f) << "cover " << i;
    EXPECT_FLOAT_EQ(p.y, drawn[i].y / 100.0f) << "cover " << i;
    EXPECT_FLOAT_EQ(p.z, z0 - 0.001f * i) << "cover " << i;
    EXPECT_EQ(covers[i]->Get<eng::SpriteRenderer>().sprite, stage.NisncSprite[drawn[i].picture]) << "cover " << i;
    EXPECT_EQ(stage.nisncs[i], covers[i]);
  }
}

// Covers stand on whole hundredths inside the card widened by Space, never on its upper edges.
TEST(Covers, StandOnWholeHundredthsInsideTheWidenedCard) {
  PlayHarness play(Launch().Mode(0).Seed(3));
  int seen = 0;
  for (int q = 0; q < 5; ++q) {
    ASSERT_TRUE(play.Until([&] { return play.Session().stage.clickFlag; }));
    game::StageMng& stage = *play.Shown();
    const eng::Vec3 at = stage.QueObj->Position();
    const eng::Bounds b = stage.QueObj->Get<eng::SpriteRenderer>().WorldBounds();
    const int px = static_cast<int>(100 * at.x), py = static_cast<int>(100 * at.y);
    const int hx = static_cast<int>(100 * b.Width() / 2), hy = static_cast<int>(100 * b.Height() / 2);
    for (eng::Object* c : PlayHarness::Covers(stage.Owner())) {
      const eng::Vec3 p = c->Position();
      const long x = std::lround(p.x * 100), y = std::lround(p.y * 100);
      EXPECT_NEAR(p.x * 100, x, 1e-3);
      EXPECT_NEAR(p.y * 100, y, 1e-3);
      EXPECT_GE(x, px - (hx + stage.Space));
      EXPECT_LT(x, px + hx + stage.Space);
      EXPECT_GE(y, py - (hy + stage.Space));
      EXPECT_LT(y, py + hy + stage.Space);
      ++seen;
    }
    play.AnswerCorrectly();
  }
  EXPECT_EQ(seen, 100);
}

TEST(Clock, TimeRunsThroughTheFinalVoiceAndBlinkAndStopsWhenTheClosingSecondBegins) {
  PlayHarness play(Launch().Mode(0));
  const double created = play.Now();
  for (int k = 0; k < 4; ++k) play.AnswerCorrectly();
  ASSERT_TRUE(play.Until([&] { return play.Session().stage.clickFlag; }));

  eng::Object& last = play.Correct();
  play.Uncover(PlayHarness::Centre(last));
  play.App().TapWorld(PlayHarness::Centre(last));
  const double released = play.Now();  // the release went out in the frame just run
  const float voice = last.Get<eng::AudioSource>().clip->length;
  EXPECT_GT(voice, 0.1f);
  ASSERT_TRUE(play.Until([&] { return !play.Session().gm.startFlag; }));
  const double closing = play.Now();
  EXPECT_NEAR(closing - released, voice + 1.2, 2.5 * playtest::kDt);
  EXPECT_NEAR(play.Session().gm.Score, closing - created, 1e-3);

  // The closing second does not count.
  const float score = play.Session().gm.Score;
  ASSERT_TRUE(play.Until([&] { return play.ResultShown(); }, 120));
  EXPECT_NEAR(play.Now() - closing, 1.0, 2.5 * playtest::kDt);
  EXPECT_EQ(play.Session().gm.Score, score);
  EXPECT_NEAR(play.Session().data.mainBgm->Volume(), 0, 1e-6);  // faded out over that second
}

// On the wall clock, a slow frame (a tablet loading pictures) counts in full and only a stall of
// the whole app is cut at a third of a second; while the window is hidden the clock stands still.
TEST(Clock, CountsSlowFramesInFullAndStandsStillWhileHidden) {
  PlayHarness play(Launch().Mode(0).WallClock(true));
  play.App().RunFrames(3);
  auto sleepThenFrame = [&](int ms) {
    const float before = play.Session().gm.Score;
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    play.App().Frame();
    return play.Session().gm.Score - before;
  };
  const float slow = sleepThenFrame(200);
  EXPECT_GE(slow, 0.2f);
  EXPECT_LE(slow, 1.0f / 3.0f + 1e-4f);
  EXPECT_FLOAT_EQ(sleepThenFrame(600), 1.0f / 3.0f);

  play.App().SetHidden(true);
  const float hiddenAt = play.Session().gm.Score;
  for (int i = 0; i < 3; ++i) sleepThenFrame(100);
  EXPECT_EQ(play.Session().gm.Score, hiddenAt);
  play.App().SetHidden(false);
  EXPECT_NEAR(sleepThenFrame(300), 1.0f / 60.0f, 1e-5f);  // the first frame shown again counts one frame
}

TEST(Clock, StandsStillWhileHiddenOnTheVirtualClock) {
  PlayHarness play(Launch().Mode(1));
  play.App().RunFrames(30);
  const float before = play.Session().gm.Score;
  play.App().SetHidden(true);
  play.App().RunFrames(600);
  EXPECT_EQ(play.Session().gm.Score, before);
  EXPECT_TRUE(play.App().AudioPaused());
  play.App().SetHidden(false);
  play.App().RunFrames(60);
  EXPECT_FALSE(play.App().AudioPaused());
  EXPECT_NEAR(play.Session().gm.Score - before, 1.0f, 1e-3f);
}

TEST(BackButton, DuringTheClosingSecondShowsNoResultAndTheFadeStillEnds) {
  PlayHarness play(Launch().Mode(0));
  EXPECT_FLOAT_EQ(play.Session().data.mainBgm->Volume(), 0.6f);
  for (int k = 0; k < 5; ++k) play.AnswerCorrectly();
  ASSERT_FALSE(play.Session().gm.startFlag);
  const float score = play.Session().gm.Score;
  eng::Object* back = play.Scene().FindAny("BackBtn");
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(play.HitAt(PlayHarness::Centre(*back)), back);
  play.App().TapWorld(PlayHarness::Centre(*back));
  EXPECT_EQ(play.Scene().FindAny("GameScene"), nullptr);
  play.Seconds(2);
  EXPECT_FALSE(play.ResultShown());
  EXPECT_NEAR(play.Session().data.mainBgm->Volume(), 0, 1e-6);
  EXPECT_EQ(play.Session().gm.Score, score);
}

TEST(BackButton, DuringPlayAbandonsTheGameAndLeavesTheMusicAsItWas) {
  PlayHarness play(Launch().Mode(2));
  play.AnswerCorrectly();
  eng::Object* back = play.Scene().FindAny("BackBtn");
  ASSERT_NE(back, nullptr);
  play.App().TapWorld(PlayHarness::Centre(*back));
  EXPECT_EQ(play.Scene().FindAny("GameScene"), nullptr);
  play.Seconds(3);
  EXPECT_FALSE(play.ResultShown());
  EXPECT_FLOAT_EQ(play.Session().data.mainBgm->Volume(), 0.6f);
  EXPECT_TRUE(play.Session().data.mainBgm->IsPlaying());
}

}  // namespace
