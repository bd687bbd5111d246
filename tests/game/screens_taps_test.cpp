// Every screen at a phone's and a tablet's size, read from the scene dump: neighbouring tap
// targets keep a gap a small fingertip can hit between them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/SceneDump.hpp"
#include "screens_harness.hpp"
#include "design/Templates.hpp"
#include "game/house/Tesmir.hpp"
#include "game/play/GmMng.hpp"

namespace screens_test {
namespace {

// 28 design pixels: 3 mm on a 6-inch 1080x1920 phone.
constexpr float kMinGap = 28;

struct Size {
  int width, height;
};

class TapGaps : public ::testing::TestWithParam<Size> {
 protected:
  void Check(Launch& run, const std::string& screen, const std::string& root) {
    run.app->RunFrames(1);
    const Json dump = Json::parse(run.app->DumpSceneJson());
    const Json* node = FindInDump(dump, root);
    ASSERT_NE(node, nullptr) << root;
    const std::vector<Box> targets = TapTargets(*node);
    EXPECT_FALSE(targets.empty()) << screen;
    for (std::size_t i = 0; i < targets.size(); ++i) {
      for (std::size_t j = i + 1; j < targets.size(); ++j) {
        EXPECT_GE(Gap(targets[i], targets[j]), kMinGap)
            << screen << ": " << targets[i].name << " and " << targets[j].name;
      }
    }
    ++checked;
  }
  int checked = 0;
};

TEST_P(TapGaps, EveryScreenAndLayout) {
  const Size s = GetParam();
  TempDir dir;
  Launch run(dir, s.width, s.height);
  ASSERT_TRUE(run.WaitForStart());
  Check(run, "loading", "LoadScene");

  // The notices and the privacy page, each panel with all its controls shown.
  game::Tesmir& t = run.Find("Tesmir")->Get<game::Tesmir>();
  t.canvas->SetEnabled(true);
  t.AlertObj->SetActive(true);
  for (eng::Object* panel : {t.AlertNetwork, t.AlertMaintenance, t.AlertUpdate, t.AlertNews, t.AlertAtt}) {
    panel->SetActive(true);
    t.NewsCheckObj->SetActive(true);
    t.NewsCloseObj->SetActive(true);
    Check(run, panel->name, "AlertObj");
    panel->SetActive(false);
  }
  t.AlertObj->SetActive(false);
  t.WebViewObj->SetActive(true);
  Check(run, "privacy page", "WebViewObj");
  t.WebViewObj->SetActive(false);
  t.canvas->SetEnabled(false);

  run.TapUi("StartButton");
  ASSERT_TRUE(run.Until([&] { return !run.Find("LoadScene")->ActiveSelf(); }));
  run.Seconds(1.2);
  Check(run, "title", "StartScene");

  run.Tap("HowtoBtn");
  Check(run, "how-to", "HowtoScene");
  run.Tap(*run.FindActive("HowtoScene")->FindChild("HowtoTop")->FindChild("BackBtn"));
  run.app->RunFrames(2);

  run.Tap("StageBtn1");
  run.app->RunFrames(2);
  eng::Object* game = run.FindActive("GameScene");
  ASSERT_NE(game, nullptr);
  // Each stage layout on its own, as the game shows them.
  auto& gm = game->Get<game::GmMng>();
  for (eng::Object* stage : gm.Stages) stage->SetActive(false);
  for (eng::Object* stage : gm.Stages) {
    stage->SetActive(true);
    Check(run, stage->name, "GameScene");
    stage->SetActive(false);
  }

  run.Session().gm.StgNo = 1;
  run.Session().gm.Score = 30;
  run.Scene().Instantiate(design::ResultScreen());
  Check(run, "result", "ResultScene");
  EXPECT_EQ(checked, 15);
}

INSTANTIATE_TEST_SUITE_P(PhoneAndTablet, TapGaps, ::testing::Values(Size{1080, 1920}, Size{1536, 2048}),
                         [](const auto& info) {
                           return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

}  // namespace
}  // namespace screens_test
