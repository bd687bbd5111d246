// The app as a whole: what survives a restart, the back key, the clean-up at quit, bad files.
#include <gtest/gtest.h>

#include <filesystem>
#include <cctype>
#include <fstream>

#include "screens_harness.hpp"
#include "design/Templates.hpp"
#include "engine/io/Device.hpp"
#include "game/common/CmnMng.hpp"
#include "game/play/GmMng.hpp"

namespace screens_test {
namespace {

void WriteFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(Lifecycle, ASecondLaunchKeepsEveryStoredValue) {
  TempDir dir;
  std::string id;
  {
    Launch first(dir);
    first.ToTitle();
    first.Tap("SoundBtn");
    first.Seconds(0.1);
    first.Prefs().SetFloat("recBestScr1", 31.5f);
    id = first.Prefs().GetString("setUUIDmock");
    ASSERT_EQ(id.size(), 10u);
  }
  Launch second(dir);
  second.ToTitle();
  eng::Prefs& p = second.Prefs();
  EXPECT_EQ(p.GetString("setUUIDmock"), id);
  EXPECT_EQ(second.Session().cmn.UUID, id);
  EXPECT_EQ(p.GetInt("setBgmFlag"), 1);
  EXPECT_EQ(p.GetFloat("recBestScr1"), 31.5f);
  EXPECT_EQ(p.GetFloat("recBestScr0"), 9999.0f);
}

// The first launch's defaults (best times, review counters, identifier, sound switch), written by
// three components during the set-up and the first frame's start-ups, reach the file in one
// commit, flushed; a second launch writes none of them again.
TEST(Lifecycle, TheFirstLaunchsDefaultsReachTheFileInOneCommit) {
  TempDir dir;
  {
    Launch first(dir);
    first.app->RunFrames(2);
    EXPECT_EQ(first.Prefs().Commits(), 1);
    eng::Log log;
    log.echo = false;
    const std::string path = first.Prefs().FilePath();
    EXPECT_EQ(std::filesystem::file_size(path + "-wal"), 0u);  // the identifier's flush came after it
    eng::Prefs other(path, log);
    for (int mode = 0; mode < 4; ++mode) EXPECT_EQ(other.GetFloat("recBestScr" + std::to_string(mode)), 9999.0f);
    EXPECT_EQ(other.GetInt("recReviewCnt"), 1);
    EXPECT_EQ(other.GetInt("recReviewPlayCnt"), 5);
    EXPECT_EQ(other.GetString("setUUIDmock").size(), 10u);
    EXPECT_TRUE(other.HasKey("setBgmFlag"));
  }
  Launch second(dir);
  second.app->RunFrames(2);
  EXPECT_EQ(second.Prefs().Commits(), 0);
}

TEST(Lifecycle, TheIdentifierDrawnAtFirstLaunchIsFlushedAtOnce) {
  TempDir dir;
  std::string id;
  {
    Launch first(dir);
    first.app->RunFrames(2);
    id = first.Session().cmn.UUID;
    // Read back through a second store on the same file while the app still runs.
    eng::Log log;
    log.echo = false;
    eng::Prefs other(first.Prefs().FilePath(), log);
    EXPECT_EQ(other.GetString("setUUIDmock"), id);
  }
  EXPECT_EQ(id.size(), 10u);
  for (char c : id) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << id;
}

enum class Where { Loading, Title, Game, Result, Howto };

void PrintTo(Where w, std::ostream* os) { *os << static_cast<int>(w); }

class BackKey : public ::testing::TestWithParam<Where> {};

TEST_P(BackKey, QuitsAtOnceAndRemovesTheCachedScreenshot) {
  TempDir dir;
  Launch run(dir);
  eng::Device& device = run.app->GetDevice();
  const std::string cached = device.CacheFolder() + "/screenshotR.png";
  const std::string kept = device.DataFolder() + "/screenshotR.png";
  WriteFile(cached, "png");
  WriteFile(kept, "png");

  switch (GetParam()) {
    case Where::Loading:
      run.app->RunFrames(2);
      break;
    case Where::Title:
      run.ToTitle();
      break;
    case Where::Game:
      run.ToTitle();
      run.Tap("StageBtn1");
      run.Seconds(0.5);
      ASSERT_NE(run.FindActive("GameScene"), nullptr);
      break;
    case Where::Result:
      run.ToTitle();
      run.Session().gm.StgNo = 0;
      run.Session().gm.Score = 20;
      run.Scene().Instantiate(design::ResultScreen());
      run.Seconds(0.5);
      break;
    case Where::Howto:
      run.ToTitle();
      run.Tap("HowtoBtn");
      run.Seconds(0.5);
      ASSERT_NE(run.FindActive("HowtoScene"), nullptr);
      break;
  }
  EXPECT_FALSE(device.QuitRequested());
  run.app->PressEscape();
  EXPECT_EQ(run.app->Run(5), 0);
  EXPECT_TRUE(device.QuitRequested());
  EXPECT_FALSE(std::filesystem::exists(cached));
  EXPECT_TRUE(std::filesystem::exists(kept));
}

std::string WhereName(const ::testing::TestParamInfo<Where>& info) {
  static const char* const kNames[] = {"Loading", "Title", "Game", "Result", "Howto"};
  return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Screens, BackKey,
                         ::testing::Values(Where::Loading, Where::Title, Where::Game, Where::Result, Where::Howto),
                         WhereName);

TEST(Lifecycle, TheBackKeyIsAPhoneKeyOnly) {
  TempDir dir;
  Launch run(dir, 1080, 1920, {{"platform.kind", "iPhone"}});
  run.ToTitle();
  run.app->PressEscape();
  run.app->RunFrames(3);
  EXPECT_FALSE(run.app->GetDevice().QuitRequested());
}

TEST(Lifecycle, EndingTheRunAnyOtherWayAlsoCleansUp) {
  TempDir dir;
  std::string cached;
  {
    Launch run(dir);
    cached = run.app->GetDevice().CacheFolder() + "/screenshotR.png";
    run.app->RunFrames(3);
    WriteFile(cached, "png");
  }  // the app is torn down as main() does after its last frame
  EXPECT_FALSE(std::filesystem::exists(cached));
}

TEST(Lifecycle, AfterAShareOnlyTheAndroidScreenshotOutlivesTheRun) {
  struct Case {
    const char* platform;
    bool inCache;  // where the share sequence writes it
    bool kept;
  };
  for (const Case& c : {Case{"Android", false, true}, Case{"iPhone", true, false}}) {
    SCOPED_TRACE(c.platform);
    TempDir dir;
    std::string shot;
    {
      Launch run(dir, 540, 960, {{"platform.kind", c.platform}}, {}, true);
      run.ToTitle();
      const eng::Device& device = run.app->GetDevice();
      shot = (c.inCache ? device.CacheFolder() : device.DataFolder()) + "/screenshotR.png";
      run.Session().gm.StgNo = 1;
      run.Session().gm.Score = 20;
      run.Scene().Instantiate(design::ResultScreen());
      run.app->RunFrames(1);
      run.Tap("ShareBtn");
      run.Seconds(0.7);
      ASSERT_EQ(run.share->calls.size(), 1u);
      EXPECT_EQ(run.share->calls[0].imagePath, shot);
      ASSERT_TRUE(std::filesystem::exists(shot));
    }  // the app quits
    EXPECT_EQ(std::filesystem::exists(shot), c.kept);
  }
}

TEST(Lifecycle, ACorruptPreferenceFileNeverStopsTheApp) {
  for (const std::string& bytes : {std::string("this is not a database"), std::string("SQLite format 3\0garbage", 23)}) {
    TempDir dir;
    WriteFile(dir.Path("data") + "/prefs.sqlite3", bytes);
    Launch run(dir);
    run.ToTitle();
    EXPECT_NE(run.FindActive("StartScene"), nullptr);
    EXPECT_EQ(run.Prefs().GetFloat("recBestScr0"), 9999.0f);
    EXPECT_EQ(run.Prefs().GetInt("setBgmFlag"), 0);
  }
}

}  // namespace
}  // namespace screens_test
