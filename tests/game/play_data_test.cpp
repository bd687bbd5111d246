// The shared game data, missing resources, and the autoplay driver.
#include <gtest/gtest.h>

#include "engine/io/Prefs.hpp"
#include "engine/io/Resources.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <regex>

#include "PlayHarness.hpp"
#include "app/autoplay/Autoplay.hpp"
#include "engine/audio/Audio.hpp"
#include "game/house/Tesmir.hpp"
#include "game/play/DataMng.hpp"

namespace {

namespace fs = std::filesystem;
using playtest::Launch;
using playtest::PlayHarness;
using playtest::TempFolder;

TEST(DataMng, LoadsTheVoicesAndWritesMissingBestTimesOnly) {
  TempFolder data;
  {
    PlayHarness first(Launch().DataDir(data.Path()));
    eng::Prefs& prefs = first.App().GetPrefs();
    for (int m = 0; m < 4; ++m) EXPECT_EQ(prefs.GetFloat("recBestScr" + std::to_string(m)), 9999.0f);
    prefs.SetFloat("recBestScr2", 23.2f);
    prefs.Save();

    EXPECT_EQ(first.Session().data.mng, &first.Scene().FindAny("MainBgm")->Get<game::DataMng>());
    EXPECT_EQ(first.Session().data.mainBgmObj, first.Scene().FindAny("MainBgm"));
    EXPECT_EQ(first.Session().data.mainBgm, &first.Session().data.mainBgmObj->Get<eng::AudioSource>());
    for (int k = 0; k < 46; ++k) {
      ASSERT_TRUE(first.Session().data.voices[k]) << k;
      EXPECT_EQ(first.Session().data.voices[k]->name, "Voice/" + std::to_string(k));
      EXPECT_GT(first.Session().data.voices[k]->length, 0.1f) << k;
    }
    EXPECT_TRUE(first.Session().tesmir.OfflinePermission);
  }
  PlayHarness second(Launch().DataDir(data.Path()));
  eng::Prefs& prefs = second.App().GetPrefs();
  EXPECT_EQ(prefs.GetFloat("recBestScr2"), 23.2f);
  EXPECT_EQ(prefs.GetFloat("recBestScr0"), 9999.0f);
}

// A copy of the generated assets without some of them.
std::string AssetsWithout(const TempFolder& into, const std::vector<std::string>& missing) {
  const fs::path dst = fs::path(into.Path()) / "assets";
  fs::copy(MOJI_TEST_ASSETS, dst, fs::copy_options::recursive);
  for (const std::string& m : missing) {
    for (const char* ext : {"", ".png", "@2x.png", "@3x.png", ".ogg", ".wav"}) fs::remove_all(dst / (m + ext));
  }
  return dst.string();
}

bool Logged(eng::App& app, eng::LogLevel level, const std::string& fragment) {
  for (const auto& e : app.GetLog().Entries()) {
    if (e.level == level && e.text.find(fragment) != std::string::npos) return true;
  }
  return false;
}

TEST(BadInput, MissingVoicesAndPicturesAreLoggedAndTheGameStillEnds) {
  TempFolder folder;
  // Every voice, every hiragana card, one layout's covers and the correct mark's picture.
  const std::string assets = AssetsWithout(folder, {"Voice", "TextH", "Stage3", "Mark/Correct"});
  PlayHarness play(Launch().Mode(0).Seed(5).Assets(assets));
  for (const char* path : {"Voice/0", "Voice/45", "Mark/Correct"}) {
    EXPECT_TRUE(Logged(play.App(), eng::LogLevel::Error, path)) << path;
  }
  for (int k = 0; k < 46; ++k) EXPECT_EQ(play.Session().data.voices[k]->length, 0) << k;

  autoplay::AutoplayGame game;
  ASSERT_TRUE(autoplay::PlayShownGame(play.App(), "", game, 60 * 120));
  EXPECT_EQ(game.questions, 5);
  EXPECT_TRUE(play.ResultShown());
  EXPECT_TRUE(Logged(play.App(), eng::LogLevel::Error, "TextH/"));
  // With no voice to wait for, each answer takes the blink alone.
  EXPECT_LT(play.Session().gm.Score, 5 * (1.2f + 4.0f));
}

TEST(BadInput, ALayoutWithoutCoverPicturesStillTakesTaps) {
  TempFolder folder;
  const std::string assets = AssetsWithout(folder, {"Stage0", "Stage1", "Stage2", "Stage3", "Stage4"});
  PlayHarness play(Launch().Mode(0).Assets(assets));
  EXPECT_TRUE(Logged(play.App(), eng::LogLevel::Error, "Stage"));
  ASSERT_TRUE(play.Until([&] { return play.Session().stage.clickFlag; }));
  eng::Object& right = play.Correct();
  EXPECT_EQ(play.HitAt(PlayHarness::Centre(right)), &right);  // no invisible cover in the way
  play.AnswerCorrectly();
  EXPECT_EQ(play.Session().gm.QueCnt, 3);
}

// The layout number is its object's name with each "Stage" in it taken out once; a name that leaves
// no number is logged and read as layout 0.
TEST(BadInput, LayoutNamesGiveTheirNumberOrAnErrorLine) {
  struct Case {
    const char* name;
    int number;
    bool logged;
  };
  for (const Case& c : {Case{"Stage3", 3, false}, Case{"Stage12", 12, false}, Case{"Stage", 0, true},
                        Case{"SStagetage4", 0, true}, Case{"Board2", 0, true}}) {
    eng::Context ctx;
    ctx.log.echo = false;
    eng::NoResources resources(ctx.log);
    eng::Prefs prefs("", ctx.log);  // in memory
    ctx.resources = &resources;
    ctx.prefs = &prefs;
    eng::Scene scene{ctx};
    auto& stage = scene.CreateObject(c.name).Add<game::StageMng>();
    stage.Init();
    EXPECT_EQ(stage.Number(), c.number) << c.name;
    const bool logged = std::any_of(ctx.log.Entries().begin(), ctx.log.Entries().end(), [](const auto& e) {
      return e.level == eng::LogLevel::Error && e.text.find("has no number") != std::string::npos;
    });
    EXPECT_EQ(logged, c.logged) << c.name;
  }
}

TEST(Autoplay, PlaysAWholeGamePrintsOneLineAndSavesAPictureOfEachQuestion) {
  TempFolder shots;
  // A small screen: every frame is drawn.
  PlayHarness play(Launch().Mode(2).Seed(7).Render(true).Screen(270, 480));
  testing::internal::CaptureStdout();
  const int rc = autoplay::RunAutoplayGame(play.App(), 2, shots.Path());
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(rc, 0);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(out, m, std::regex(R"(\{"mode":2,"questions":5,"time":([0-9.]+),"wrongTaps":([0-9]+)\}\n)")))
      << out;
  EXPECT_FLOAT_EQ(std::stof(m[1]), play.Session().gm.Score);
  EXPECT_TRUE(play.ResultShown());
  for (int q = 1; q <= 5; ++q) {
    char name[16];
    std::snprintf(name, sizeof name, "q%02d.png", q);
    const fs::path shot = fs::path(shots.Path()) / name;
    ASSERT_TRUE(fs::exists(shot)) << shot;
    EXPECT_GT(fs::file_size(shot), 5000u) << shot;
  }
}

struct ScreenCase {
  int width, height;
  std::uint32_t seed;
};

void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.width << "x" << c.height << " seed " << c.seed; }

class AutoplayScreens : public ::testing::TestWithParam<ScreenCase> {};

// The driver answers every question itself on every screen shape: a press meant for a cover that
// lands on the button beneath would answer unseen.
TEST_P(AutoplayScreens, AnswersEveryQuestionItself) {
  const ScreenCase& c = GetParam();
  PlayHarness play(Launch().Mode(1).Seed(c.seed).Screen(c.width, c.height));
  autoplay::AutoplayGame game;
  ASSERT_TRUE(autoplay::PlayShownGame(play.App(), "", game));
  EXPECT_EQ(game.questions, 10);
  EXPECT_EQ(game.time, play.Session().gm.Score);
}

INSTANTIATE_TEST_SUITE_P(Screens, AutoplayScreens,
                         ::testing::Values(ScreenCase{1080, 2340, 3}, ScreenCase{540, 960, 3}, ScreenCase{1536, 2048, 1},
                                           ScreenCase{1080, 1920, 2}),
                         [](const auto& info) {
                           return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

TEST(Autoplay, GivesUpWithAnErrorLineWhenTheGameCannotEnd) {
  PlayHarness play(Launch().Mode(0));
  play.Scene().FindAny("GameScene")->Get<game::GmMng>().ResultScene = nullptr;  // no result screen
  testing::internal::CaptureStdout();
  autoplay::AutoplayGame game;
  EXPECT_FALSE(autoplay::PlayShownGame(play.App(), "", game, 60 * 60));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(Logged(play.App(), eng::LogLevel::Error, "Autoplay"));
}

}  // namespace
