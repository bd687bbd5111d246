// The title screen reached through the loading screen: best rows, sound switch, how-to screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "screens_harness.hpp"
#include "engine/audio/Audio.hpp"
#include "engine/gfx/BoxCollider2D.hpp"
#include "engine/gfx/Camera.hpp"
#include "game/common/CmnMng.hpp"
#include "game/house/Tesmir.hpp"
#include "game/play/DataMng.hpp"
#include "game/play/GmMng.hpp"
#include "game/screens/StartMng.hpp"

namespace screens_test {
namespace {

std::array<std::string, 4> Rows(Launch& run) {
  auto* m = run.Session().start.mng;
  return {RowText(m->BestDigs[0]), RowText(m->BestDigs[1]), RowText(m->BestDigs[2]), RowText(m->BestDigs[3])};
}

TEST(Title, FirstLaunchWritesTheDefaultsAndShows9999InEveryRow) {
  TempDir dir;
  Launch run(dir);
  run.ToTitle();
  eng::Prefs& p = run.Prefs();
  for (int m = 0; m < 4; ++m) {
    const std::string key = "recBestScr" + std::to_string(m);
    ASSERT_TRUE(p.HasKey(key)) << key;
    EXPECT_EQ(p.GetFloat(key), 9999.0f) << key;
  }
  ASSERT_TRUE(p.HasKey("setBgmFlag"));
  EXPECT_EQ(p.GetInt("setBgmFlag"), 0);
  const std::string id = p.GetString("setUUIDmock");
  EXPECT_EQ(id.size(), 10u);
  EXPECT_EQ(id, run.Session().cmn.UUID);
  EXPECT_EQ(p.GetInt("recReviewCnt"), 1);
  EXPECT_EQ(p.GetInt("recReviewPlayCnt"), run.Session().tesmir.mng->RequirePlayCount);
  for (const char* key : {"setReviewCnt", "recAttCnt", "recAttExtend"}) EXPECT_FALSE(p.HasKey(key)) << key;
  EXPECT_EQ(Rows(run), (std::array<std::string, 4>{"9999", "9999", "9999", "9999"}));
}

TEST(Title, BestRowsShowWholeSecondsRightAligned) {
  TempDir dir;
  Launch run(dir, 1080, 1920, {}, [](eng::App& app) {
    eng::Prefs& p = app.GetPrefs();
    p.SetFloat("recBestScr0", 12.9f);
    p.SetFloat("recBestScr1", 105.0f);
    p.SetFloat("recBestScr2", 0.4f);
    p.SetFloat("recBestScr3", 1000.0f);
  });
  run.ToTitle();
  EXPECT_EQ(Rows(run), (std::array<std::string, 4>{"  12", " 105", "   0", "1000"}));
}

TEST(Title, StartSequenceHidesTheSpareButtonsAndCentresTheHowtoButton) {
  TempDir dir;
  Launch run(dir);
  run.ToTitle();
  auto* m = run.Session().start.mng;
  EXPECT_FALSE(m->RankBtn->ActiveInHierarchy());
  EXPECT_FALSE(m->TesmirBtn->ActiveInHierarchy());
  EXPECT_EQ(m->HowtoBtn->Position().x, 0.0f);
}

TEST(Title, SoundButtonTogglesAndAnyStoredValueButZeroIsOff) {
  TempDir dir;
  Launch run(dir, 1080, 1920, {}, [](eng::App& app) { app.GetPrefs().SetInt("setBgmFlag", 7); });
  run.ToTitle();
  eng::AudioSource* music = run.Session().data.mainBgm;
  ASSERT_NE(music, nullptr);
  auto* mark = run.Session().start.mng->SoundBtn;
  EXPECT_TRUE(mark->Enabled());
  EXPECT_EQ(music->Volume(), 0.0f);

  struct Step {
    int stored;
    bool markShown;
    float volume;
  };
  for (const Step& s : {Step{0, false, 1.0f}, Step{1, true, 0.0f}, Step{0, false, 1.0f}}) {
    run.Tap("SoundBtn");
    run.Seconds(0.1);
    EXPECT_EQ(run.Prefs().GetInt("setBgmFlag"), s.stored);
    EXPECT_EQ(mark->Enabled(), s.markShown);
    EXPECT_EQ(music->Volume(), s.volume);
    EXPECT_TRUE(music->IsPlaying());  // switched off it is only silent, never stopped
  }
}

TEST(Title, TheSoundMarkFollowsTheStoredSwitchOnlyAfterTheFirstSecond) {
  TempDir dir;
  Launch run(dir, 1080, 1920, {}, [](eng::App& app) { app.GetPrefs().SetInt("setBgmFlag", 1); });
  ASSERT_TRUE(run.WaitForStart());
  run.TapUi("StartButton");
  run.Seconds(0.9);
  ASSERT_NE(run.FindActive("StartScene"), nullptr);
  auto* mark = run.Session().start.mng->SoundBtn;
  EXPECT_FALSE(mark->Enabled());  // as the design left it
  run.Seconds(0.2);
  EXPECT_TRUE(mark->Enabled());
}

TEST(Title, SwitchingTheSoundOnLeavesPlayingMusicWhereItIs) {
  TempDir dir;
  Launch run(dir);
  run.ToTitle();
  eng::AudioSource* music = run.Session().data.mainBgm;
  ASSERT_NE(music, nullptr);
  ASSERT_TRUE(music->clip);
  const double length = music->clip->length;
  ASSERT_GT(length, 1.0);
  // Played once without looping, the clip's end shows whether anything started it again.
  music->loop = false;
  music->Play();
  const double started = run.app->Ctx().time.time;
  run.Tap("SoundBtn");
  run.Seconds(0.2);
  run.Tap("SoundBtn");
  run.Seconds(0.2);
  EXPECT_EQ(run.Prefs().GetInt("setBgmFlag"), 0);
  EXPECT_EQ(music->Volume(), 1.0f);
  ASSERT_TRUE(run.Until([&] { return run.app->Ctx().time.time >= started + length - 0.2; }, length + 1));
  EXPECT_TRUE(music->IsPlaying());
  run.Seconds(0.4);
  EXPECT_FALSE(music->IsPlaying());
}

TEST(Title, TheMusicOfASilencedAppStartsSilent) {
  TempDir dir;
  Launch run(dir, 1080, 1920, {}, [](eng::App& app) { app.GetPrefs().SetInt("setBgmFlag", 1); });
  run.app->RunFrames(2);
  ASSERT_NE(run.Session().data.mainBgm, nullptr);
  EXPECT_EQ(run.Session().data.mainBgm->Volume(), 0.0f);
}

TEST(Title, HowtoScreenOpensOverTheTitleAndItsBackButtonClosesIt) {
  TempDir dir;
  Launch run(dir);
  run.ToTitle();
  run.Tap("HowtoBtn");
  run.Seconds(0.1);
  ASSERT_NE(run.FindActive("HowtoScene"), nullptr);
  // The how-to screen keeps taps off the title's buttons beneath it.
  run.Tap("StageBtn0");
  run.Seconds(0.1);
  EXPECT_EQ(run.Find("GameScene"), nullptr);
  run.Tap("BackBtn");
  run.Seconds(0.1);
  EXPECT_EQ(run.Find("HowtoScene"), nullptr);
  EXPECT_NE(run.FindActive("StartScene"), nullptr);
}

// Passes every call on to the app's mixer and keeps a list of them.
class RecordingMixer : public eng::Mixer {
 public:
  struct Call {
    std::string what;  // "play" or "stop"
    std::string clip;
    int channel;
  };
  int Play(const eng::Clip& clip, float volume, bool loop) override {
    const int ch = inner->Play(clip, volume, loop);
    channels[ch] = clip.name;
    calls.push_back({"play", clip.name, ch});
    return ch;
  }
  void Stop(int channel) override {
    inner->Stop(channel);
    calls.push_back({"stop", channels[channel], channel});
  }
  void SetVolume(int channel, float volume) override { inner->SetVolume(channel, volume); }

  int Count(const std::string& what, const std::string& clip) const {
    return static_cast<int>(std::count_if(calls.begin(), calls.end(),
                                          [&](const Call& c) { return c.what == what && c.clip == clip; }));
  }

  eng::Mixer* inner = nullptr;
  std::map<int, std::string> channels;
  std::vector<Call> calls;
};

struct NarrationCase {
  const char* name;
  int soundFlag;  // "setBgmFlag": 0 on
  bool heard;
};

class HowtoNarration : public ::testing::TestWithParam<NarrationCase> {};

TEST_P(HowtoNarration, PlaysWhenTheScreenOpensAndStopsWhenItCloses) {
  const NarrationCase& c = GetParam();
  TempDir dir;
  RecordingMixer mixer;
  Launch run(
      dir, 1080, 1920, {},
      [&](eng::App& app) {
        app.GetPrefs().SetInt("setBgmFlag", c.soundFlag);
        mixer.inner = app.Ctx().mixer;
        app.Ctx().mixer = &mixer;
      },
      false, true);
  run.ToTitle();
  ASSERT_EQ(mixer.Count("play", "Sound/Howto"), 0);
  run.Tap("HowtoBtn");
  run.Seconds(0.5);
  eng::Object* howto = run.FindActive("HowtoScene");
  ASSERT_NE(howto, nullptr);
  const auto& narration = howto->Get<eng::AudioSource>();
  ASSERT_TRUE(narration.clip);
  EXPECT_GT(narration.clip->length, 3.0f);
  EXPECT_EQ(mixer.Count("play", "Sound/Howto"), c.heard ? 1 : 0);
  EXPECT_EQ(narration.IsPlaying(), c.heard);
  run.Tap("BackBtn");
  run.Seconds(0.1);
  ASSERT_EQ(run.Find("HowtoScene"), nullptr);
  // Cut off with the screen, long before the clip would have ended by itself.
  EXPECT_EQ(mixer.Count("stop", "Sound/Howto"), c.heard ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Sound, HowtoNarration,
                         ::testing::Values(NarrationCase{"On", 0, true}, NarrationCase{"Off", 1, false},
                                           NarrationCase{"OffAnyOtherValue", 7, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Title, AModeButtonStartsItsModeEvenWhenTheFingerSlidesOff) {
  TempDir dir;
  Launch run(dir);
  run.ToTitle();
  eng::Object* btn = run.FindActive("StageBtn3");
  ASSERT_NE(btn, nullptr);
  const eng::Vec3 p = btn->Position();
  run.app->PressWorld({p.x, p.y});
  run.app->RunFrames(1);
  run.app->MoveWorld({p.x + 2.5f, p.y + 2});
  run.app->RunFrames(1);
  run.app->ReleaseWorld({p.x + 2.5f, p.y + 2});
  run.app->RunFrames(1);
  EXPECT_NE(run.Find("GameScene"), nullptr);
  EXPECT_EQ(run.Session().gm.StgNo, 3);
}

// The title's buttons and the how-to screen's back button act on the release of a press that
// began on them, wherever the finger is then: let go on them, inside them, or 110 to 150 pixels
// of a 540x960 phone away.
struct Slide {
  const char* name;
  const char* button;
  eng::Vec2 offset;  // where the finger lets go, from the button's middle
  bool away;         // outside the button's tap area
};
void PrintTo(const Slide& s, std::ostream* os) { *os << s.name; }

class TitleRelease : public ::testing::TestWithParam<Slide> {};

TEST_P(TitleRelease, ActsWhereverTheFingerLetsGo) {
  const Slide& c = GetParam();
  TempDir dir;
  Launch run(dir, 540, 960);
  run.ToTitle();
  const std::string button = c.button;
  if (button == "BackBtn") {
    run.Tap("HowtoBtn");
    run.Seconds(0.5);
    ASSERT_NE(run.FindActive("HowtoScene"), nullptr);
  }
  eng::Object* btn = run.FindActive(button);
  ASSERT_NE(btn, nullptr);
  const eng::Vec3 p = btn->Position();
  const eng::Vec2 on = run.app->WorldToScreen({p.x, p.y});
  const eng::Vec2 off{on.x + c.offset.x, on.y + c.offset.y};
  EXPECT_EQ(btn->Get<eng::BoxCollider2D>().Contains(run.Ctx().mainCamera->ScreenToWorld(off)), !c.away);
  run.app->PointerPress(on);
  run.app->RunFrames(1);
  run.app->PointerMove(off);
  run.app->RunFrames(1);
  run.app->PointerRelease(off);
  run.app->RunFrames(2);
  if (button == "StageBtn3") {
    EXPECT_NE(run.Find("GameScene"), nullptr);
    EXPECT_EQ(run.Session().gm.StgNo, 3);
  } else if (button == "HowtoBtn") {
    EXPECT_NE(run.Find("HowtoScene"), nullptr);
  } else {
    EXPECT_EQ(run.Find("HowtoScene"), nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fingers, TitleRelease,
    ::testing::Values(Slide{"ModeStill", "StageBtn3", {0, 0}, false}, Slide{"ModeInside", "StageBtn3", {20, 8}, false},
                      Slide{"ModeAwayDown110", "StageBtn3", {0, 110}, true},
                      Slide{"ModeAwayUp130", "StageBtn3", {0, -130}, true},
                      Slide{"ModeAwayDiagonal150", "StageBtn3", {106, 106}, true},
                      Slide{"HowtoAwayUp130", "HowtoBtn", {0, -130}, true},
                      Slide{"BackAwayRight150", "BackBtn", {150, 0}, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace screens_test
