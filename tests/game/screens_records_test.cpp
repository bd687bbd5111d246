// Records on a data folder that fills up: the title still shows every best, a new time is not
// marked as a record it could not keep, and the next launch with space reads the same file.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "screens_harness.hpp"
#include "design/Templates.hpp"
#include "game/play/GmMng.hpp"
#include "game/screens/ResultMng.hpp"
#include "game/screens/StartMng.hpp"
#include "tests/support/SmallDisk.hpp"

namespace screens_test {
namespace {

using Rows = std::array<std::string, 4>;

Rows TitleRows(Launch& run) {
  auto* m = run.Session().start.mng;
  return {RowText(m->BestDigs[0]), RowText(m->BestDigs[1]), RowText(m->BestDigs[2]), RowText(m->BestDigs[3])};
}

bool AnythingMovedAside(const std::string& folder) {
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename().string().find(".corrupt-") != std::string::npos) return true;
  }
  return false;
}

TEST(Records, AFullDataFolderKeepsEveryBestOnTheTitleAndForTheNextLaunch) {
  TempDir dir;
  SmallDisk disk(dir.Path("data"));  // the harness's data folder
  if (!disk.Mounted()) GTEST_SKIP() << disk.WhyNot();
  const Rows bests = {"  31", "  42", "9999", "   8"};
  {
    Launch first(dir, 1080, 1920, {}, [](eng::App& app) {
      eng::Prefs& p = app.GetPrefs();
      p.SetFloat("recBestScr0", 31.5f);
      p.SetFloat("recBestScr1", 42.7f);
      p.SetFloat("recBestScr3", 8.25f);
    });
    first.ToTitle();
    ASSERT_EQ(TitleRows(first), bests);
  }

  disk.Fill();
  {
    Launch full(dir);
    full.ToTitle();
    EXPECT_TRUE(full.Prefs().InMemory());
    EXPECT_EQ(TitleRows(full), bests);
    EXPECT_TRUE(full.app->GetLog().Contains("only for this run"));
    // A better time in this run is not marked: it will be gone on the next launch.
    full.Session().gm.StgNo = 2;
    full.Session().gm.Score = 20.0f;
    eng::Object& screen = full.Scene().Instantiate(design::ResultScreen());
    full.app->RunFrames(1);
    EXPECT_FALSE(screen.Get<game::ResultMng>().NewRec->Enabled());
  }
  EXPECT_FALSE(AnythingMovedAside(dir.Path("data")));

  disk.Free();
  Launch again(dir);
  again.ToTitle();
  EXPECT_FALSE(again.Prefs().InMemory());
  EXPECT_EQ(TitleRows(again), bests);
}

}  // namespace
}  // namespace screens_test
