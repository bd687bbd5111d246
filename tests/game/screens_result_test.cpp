// The result screen over the title screen: records, rows, sound, sharing.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "screens_harness.hpp"
#include "design/Templates.hpp"
#include "engine/audio/Audio.hpp"
#include "engine/io/Device.hpp"
#include "engine/platform/ScreenCapture.hpp"
#include "engine/platform/headless/ScriptedFacilities.hpp"
#include "engine/platform/desktop/DesktopFacilities.hpp"
#include "game/play/DataMng.hpp"
#include "game/play/GmMng.hpp"
#include "game/screens/NumberText.hpp"
#include "game/screens/ResultMenu.hpp"
#include "game/screens/ResultMng.hpp"
#include "game/screens/StartMng.hpp"

namespace screens_test {
namespace {

// The game screen hands over exactly like this: mode and time in the controller's statics, then
// the result screen created from its template.
game::ResultMng& ShowResult(Launch& run, int mode, float score) {
  run.Session().gm.StgNo = mode;
  run.Session().gm.Score = score;
  eng::Object& screen = run.Scene().Instantiate(design::ResultScreen());
  run.app->RunFrames(1);
  return screen.Get<game::ResultMng>();
}

struct ResultCase {
  const char* name;
  float stored;  // best before the game
  float score;
  float bestAfter;
  bool mark;
  const char* scrRow;
  const char* bestRow;
  float shift;  // of the best row, from the length of the stored best
};

void PrintTo(const ResultCase& c, std::ostream* os) { *os << c.name; }

class ResultCases : public ::testing::TestWithParam<ResultCase> {};

TEST_P(ResultCases, StoresMarksAndDraws) {
  const ResultCase& c = GetParam();
  TempDir dir;
  Launch run(dir, 1080, 1920, {}, [&](eng::App& app) { app.GetPrefs().SetFloat("recBestScr2", c.stored); });
  run.ToTitle();
  const float designX = design::ResultScreen()(run.Scene())->FindChild("BestDigObj")->Position().x;

  game::ResultMng& r = ShowResult(run, 2, c.score);
  EXPECT_EQ(run.Prefs().GetFloat("recBestScr2"), c.bestAfter);
  EXPECT_EQ(r.BestTime(), c.bestAfter);
  EXPECT_EQ(r.NewRec->Enabled(), c.mark);
  EXPECT_EQ(RowText(r.ScrDigs), c.scrRow);
  EXPECT_EQ(RowText(r.BestDigs), c.bestRow);
  EXPECT_NEAR(r.BestDigObj->Position().x - designX, c.shift, 1e-5);
  // The title's row of the mode already shows the best, before the top button is tapped.
  EXPECT_EQ(RowText(run.Session().start.mng->BestDigs[2]), c.bestRow);
  EXPECT_EQ(RowText(run.Session().start.mng->BestDigs[0]), "9999");
}

INSTANTIATE_TEST_SUITE_P(
    Records, ResultCases,
    ::testing::Values(ResultCase{"FirstGame", 9999, 42.7f, 42.7f, true, "  42", "  42", 0.27f},
                      ResultCase{"SameWholeSecond", 23.8f, 23.2f, 23.2f, false, "  23", "  23", 0.27f},
                      ResultCase{"Equal", 23.2f, 23.2f, 23.2f, false, "  23", "  23", 0.27f},
                      ResultCase{"Worse", 31.5f, 40.1f, 31.5f, false, "  40", "  31", 0.27f},
                      ResultCase{"LongBest", 23.456789f, 12.0f, 12.0f, true, "  12", "  12", 0.63f},
                      ResultCase{"OverTheCap", 9999, 12345.6f, 9999, false, "9999", "9999", 0.27f}),
    [](const auto& info) { return std::string(info.param.name); });

// Whether the scene dump has the named picture drawn: enabled on an object active in the tree.
bool DrawnInDump(Launch& run, const std::string& name) {
  const auto dump = nlohmann::json::parse(run.app->DumpSceneJson());
  std::function<bool(const nlohmann::json&)> walk = [&](const nlohmann::json& o) {
    if (o.value("name", "") == name && o.value("activeInHierarchy", false) && o.value("enabled", false)) return true;
    for (const auto& child : o["children"]) {
      if (walk(child)) return true;
    }
    return false;
  };
  for (const auto& root : dump["objects"]) {
    if (walk(root)) return true;
  }
  return false;
}

// A first game of a mode is a record; the mark shows only when the store kept it.
TEST(Result, ARecordTheStoreDidNotKeepShowsNoMark) {
  struct Case {
    const char* name;
    int writeCode;  // stands in for SQLite's result of the write; 0 lets it run
    bool mark;
  };
  const Case cases[] = {
      {"stored", SQLITE_OK, true},
      {"full disk", SQLITE_FULL, false},
      {"write error", SQLITE_IOERR_WRITE, false},
      {"held by another copy", SQLITE_BUSY, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Launch run(dir);
    run.ToTitle();
    run.Prefs().SetFaultHook([&](eng::Prefs::FaultPoint point) {
      return point == eng::Prefs::FaultPoint::Write ? c.writeCode : SQLITE_OK;
    });
    game::ResultMng& r = ShowResult(run, 2, 42.7f);
    EXPECT_EQ(DrawnInDump(run, "NewRec"), c.mark);
    EXPECT_EQ(r.NewRec->Enabled(), c.mark);
    run.Prefs().SetFaultHook({});
    EXPECT_EQ(run.Prefs().GetFloat("recBestScr2"), c.mark ? 42.7f : 9999.0f);
  }
}

// Another copy of the app holds the file's write lock for longer than the store waits.
TEST(Result, ARecordWrittenWhileAnotherCopyHoldsTheFileShowsNoMark) {
  TempDir dir;
  Launch run(dir);
  run.ToTitle();
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(run.Prefs().FilePath().c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  ShowResult(run, 2, 42.7f);
  EXPECT_FALSE(DrawnInDump(run, "NewRec"));
  EXPECT_TRUE(run.app->GetLog().Contains("cannot write 'recBestScr2'"));
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_EQ(run.Prefs().GetFloat("recBestScr2"), 9999.0f);
}

// Another copy of the game on the same data folder commits a best of the mode while this result
// screen is made: this one read the old best (9999) first, then finds the other's at its write.
// The lower of the two stays; the mark shows only for a time that was stored and beats, in whole
// seconds, the best the store held just before; the rows show the store's best.
TEST(Result, AnotherCopysBestStoredMeanwhileDecidesTheRecordAndTheMark) {
  struct Case {
    const char* name;
    float other;  // the other copy's best, committed while this screen waits for the write lock
    float held;   // the best afterwards
    bool mark;
    const char* bestRow;
  };
  const Case cases[] = {
      {"lower", 12.5f, 12.5f, false, "  12"},
      {"higher", 50.0f, 42.7f, true, "  42"},
      {"higher in the same whole second", 42.9f, 42.7f, false, "  42"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Launch run(dir);
    run.ToTitle();
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(run.Prefs().FilePath().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    const std::string update = "UPDATE prefs SET value = " + std::to_string(c.other) + " WHERE key = 'recBestScr2'";
    ASSERT_EQ(sqlite3_exec(other, update.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    std::thread commit([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    });
    game::ResultMng& r = ShowResult(run, 2, 42.7f);
    commit.join();
    sqlite3_close(other);
    EXPECT_EQ(run.Prefs().GetFloat("recBestScr2"), c.held);
    EXPECT_EQ(r.BestTime(), c.held);
    EXPECT_EQ(r.NewRec->Enabled(), c.mark);
    EXPECT_EQ(DrawnInDump(run, "NewRec"), c.mark);
    EXPECT_EQ(RowText(r.ScrDigs), "  42");
    EXPECT_EQ(RowText(r.BestDigs), c.bestRow);
    EXPECT_EQ(RowText(run.Session().start.mng->BestDigs[2]), c.bestRow);
    EXPECT_FALSE(run.app->GetLog().Contains("Prefs: cannot"));
  }
}

TEST(Result, LengthOfTheStoredBestAsTheRuntimeWritesIt) {
  struct Case {
    float value;
    const char* text;
  };
  for (const Case& c : {Case{9999, "9999"}, Case{23.456789f, "23.45679"}, Case{42.7f, "42.7"}, Case{0.4f, "0.4"},
                        Case{8.5f, "8.5"}, Case{0, "0"}, Case{12345678, "1.234568E+07"}, Case{1e-6f, "1E-06"}}) {
    EXPECT_EQ(game::NumberText::General7(c.value), c.text) << c.value;
  }
}

TEST(Result, ShareTextOfEachMode) {
  struct Case {
    int mode;
    float score;
    char mark;
    const char* group;
    const char* text;
  };
  const Case cases[] = {
      {3, 8.5f, '.', ",", "ミトカロのもじめくり【カタカナ 10もん】を8.50秒でクリア！ #ミトカロ #mitokaro #MitokaroMekuri"},
      {1, 23.456f, '.', ",", "ミトカロのもじめくり【ひらがな 10もん】を23.46秒でクリア！ #ミトカロ #mitokaro #MitokaroMekuri"},
      {0, 2.675f, '.', ",", "ミトカロのもじめくり【ひらがな 5もん】を2.68秒でクリア！ #ミトカロ #mitokaro #MitokaroMekuri"},
      {2, 12345.5f, ',', ".", "ミトカロのもじめくり【カタカナ 5もん】を12.345,50秒でクリア！ #ミトカロ #mitokaro #MitokaroMekuri"},
      {7, 0.125f, '.', ",", "ミトカロのもじめくり【】を0.13秒でクリア！ #ミトカロ #mitokaro #MitokaroMekuri"},
  };
  for (const Case& c : cases) EXPECT_EQ(game::ResultMenu::ShareText(c.mode, c.score, c.mark, c.group), c.text);
}

TEST(Result, ShareButtonCapturesTheScreenWithTheStampAndHandsOverTextLinkAndImage) {
  TempDir dir;
  Launch run(dir, 540, 960, {{"share.link", "https://example.org/m"}}, {}, true);
  run.ToTitle();
  ShowResult(run, 3, 8.5f);
  eng::Object* stamp = run.Find("ShareStamp");
  EXPECT_FALSE(stamp->Get<eng::SpriteRenderer>().Enabled());
  run.Tap("ShareBtn");
  run.Seconds(0.3);
  EXPECT_TRUE(run.share->calls.empty());  // the capture gets half a second to be written
  run.Seconds(0.4);
  const std::string shot = run.app->GetDevice().DataFolder() + "/screenshotR.png";
  ASSERT_EQ(run.share->calls.size(), 1u);
  EXPECT_EQ(run.share->calls[0],
            (eng::ScriptedShareSheet::Call{
                "ミトカロのもじめくり【カタカナ 10もん】を8.50秒でクリア！ #ミトカロ #mitokaro #MitokaroMekuri",
                "https://example.org/m", shot}));
  EXPECT_TRUE(std::filesystem::exists(shot));
  EXPECT_TRUE(stamp->Get<eng::SpriteRenderer>().Enabled());  // and it stays

  // A second tap shares again.
  run.Tap("ShareBtn");
  run.Seconds(0.7);
  EXPECT_EQ(run.share->calls.size(), 2u);
}

TEST(Result, AFailedCaptureIsLoggedAndSharesNoImage) {
  TempDir dir;
  auto capture = std::make_shared<eng::ScriptedScreenCapture>();
  capture->outcome = false;
  eng::ServicesDef own;
  own.capture = [&](eng::Context&) { return capture; };
  Launch run(dir, 1080, 1920, {}, {}, false, false, own);
  run.ToTitle();
  ShowResult(run, 0, 30.0f);
  run.Tap("ShareBtn");
  run.Seconds(0.7);
  const std::string shot = run.app->GetDevice().DataFolder() + "/screenshotR.png";
  ASSERT_EQ(capture->paths.size(), 1u);
  EXPECT_EQ(capture->paths[0], shot);
  EXPECT_TRUE(run.app->GetLog().Contains("Screen capture failed: " + shot));
  ASSERT_EQ(run.share->calls.size(), 1u);
  EXPECT_EQ(run.share->calls[0].imagePath, "");
  EXPECT_FALSE(run.share->calls[0].text.empty());
  EXPECT_FALSE(run.share->calls[0].link.empty());
}

TEST(Result, OnAnotherPlatformNothingIsCaptured) {
  TempDir dir;
  auto capture = std::make_shared<eng::ScriptedScreenCapture>();
  eng::ServicesDef own;
  own.capture = [&](eng::Context&) { return capture; };
  Launch run(dir, 1080, 1920, {{"platform.kind", "Desktop"}}, {}, false, false, own);
  run.ToTitle();
  ShowResult(run, 0, 30.0f);
  run.Tap("ShareBtn");
  run.Seconds(0.7);
  EXPECT_TRUE(capture->paths.empty());
  ASSERT_EQ(run.share->calls.size(), 1u);
  EXPECT_EQ(run.share->calls[0].imagePath, "");
}

TEST(Result, TopButtonUncoversTheTitleAndRestartsTheMusicWithSoundOn) {
  TempDir dir;
  Launch run(dir);
  run.ToTitle();
  eng::AudioSource* music = run.Session().data.mainBgm;
  music->SetVolume(0);  // as the game's closing fade leaves it
  ShowResult(run, 1, 50.0f);
  run.Tap("TopBtn");
  run.Seconds(0.1);
  EXPECT_EQ(run.Find("ResultScene"), nullptr);
  EXPECT_TRUE(music->IsPlaying());
  EXPECT_EQ(music->Volume(), 1.0f);
}

TEST(Result, WithTheSoundOffNoResultSoundAndTheMusicStaysStopped) {
  TempDir dir;
  Launch run(dir, 1080, 1920, {}, [](eng::App& app) { app.GetPrefs().SetInt("setBgmFlag", 1); });
  run.ToTitle();
  game::ResultMng& r = ShowResult(run, 1, 50.0f);
  EXPECT_FALSE(r.Owner().Get<eng::AudioSource>().IsPlaying());
  run.Tap("TopBtn");
  run.Seconds(0.1);
  EXPECT_FALSE(run.Session().data.mainBgm->IsPlaying());
  // Switching the sound on at the title starts it again.
  run.Tap("SoundBtn");
  run.Seconds(0.1);
  EXPECT_TRUE(run.Session().data.mainBgm->IsPlaying());
}

TEST(Result, WithTheSoundOnTheResultSoundPlays) {
  TempDir dir;
  Launch run(dir);
  run.ToTitle();
  game::ResultMng& r = ShowResult(run, 1, 50.0f);
  auto& sound = r.Owner().Get<eng::AudioSource>();
  ASSERT_TRUE(sound.clip);
  ASSERT_GT(sound.clip->length, 0.0f);
  EXPECT_TRUE(sound.IsPlaying());
}

}  // namespace
}  // namespace screens_test

namespace screens_test {
namespace {

TEST(ShareSheet, TheDesktopStandInLogsWhatItCannotCopy) {
  eng::Log log;
  log.echo = false;
  eng::DesktopShareSheet sheet(log);
  sheet.Share("text", "https://example.org/m", "/data/screenshotR.png");
  sheet.Share("text", "https://example.org/m", "");
  EXPECT_TRUE(log.Contains("Share: image: /data/screenshotR.png"));
  EXPECT_TRUE(log.Contains("Share: image: (none)"));
  EXPECT_TRUE(log.Contains("Share: link: https://example.org/m"));
}

}  // namespace
}  // namespace screens_test
