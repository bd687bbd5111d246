// A mode is a row of the mode table: a fifth row is drawn on the title, played and recorded.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/autoplay/AutoplayRoad.hpp"
#include "game/common/Session.hpp"
#include "game/play/GmMng.hpp"
#include "game/screens/ResultMenu.hpp"
#include "game/screens/StartMng.hpp"
#include "screens_harness.hpp"

namespace screens_test {
namespace {

// The game's modes and one more, with three questions and the first mode's button picture.
std::vector<game::Mode> FiveModes() {
  std::vector<game::Mode> modes(std::begin(game::kModes), std::end(game::kModes));
  modes.push_back({game::Script::Hiragana, 3, "ひらがな 3もん", "Ui/ModeBtn0", "#DE558A"});
  return modes;
}

struct Drawn {
  float left, top, right, bottom;
  bool Overlaps(const Drawn& o) const { return left < o.right && o.left < right && top < o.bottom && o.top < bottom; }
};

// Where the last frame drew the picture of `o`, if it drew it.
std::optional<Drawn> DrawnAt(eng::App& app, const eng::Object* o) {
  for (const auto& d : app.LastWorldDraws()) {
    if (d.object == o) return Drawn{d.left, d.top, d.left + d.width, d.top + d.height};
  }
  return std::nullopt;
}

TEST(Modes, AFifthRowIsOnTheTitlePlayedAndRecorded) {
  TempDir dir;
  Launch run(dir, 540, 960, {}, [](eng::App& app) { game::Session::Of(app.Ctx()).modes = FiveModes(); },
             /*render=*/true);
  eng::Prefs& prefs = run.Prefs();

  // Played: the road from the loading screen taps its button, and a game of its three questions
  // runs to the result screen and back to the title.
  ::testing::internal::CaptureStdout();
  const int code = autoplay::RunAutoplayRoad(*run.app, {4}, "");
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(code, 0) << out;
  EXPECT_NE(out.find("{\"mode\":4,\"questions\":3,"), std::string::npos) << out;
  EXPECT_NE(out.find("\"newRecord\":true"), std::string::npos) << out;
  EXPECT_EQ(game::ResultMenu::ModeLabel(4, game::Session::Of(run.Ctx()).modes), "ひらがな 3もん");

  // Recorded under its own key; the other modes keep their defaults.
  const float time = run.Session().gm.Score;
  EXPECT_GT(time, 1.0f);
  EXPECT_EQ(prefs.GetFloat("recBestScr4"), time);
  for (int m = 0; m < 4; ++m) EXPECT_EQ(prefs.GetFloat("recBestScr" + std::to_string(m)), 9999.0f) << m;

  // On the title: five buttons drawn inside the screen without touching each other, and the fifth
  // best row drawn with the new time.
  run.Frames(1);
  std::vector<Drawn> buttons;
  for (int m = 0; m < 5; ++m) {
    const eng::Object* btn = run.FindActive("StageBtn" + std::to_string(m));
    ASSERT_NE(btn, nullptr) << m;
    const auto at = DrawnAt(*run.app, btn);
    ASSERT_TRUE(at) << "StageBtn" << m << " not drawn";
    EXPECT_GE(at->left, 0);
    EXPECT_GE(at->top, 0);
    EXPECT_LE(at->right, 540);
    EXPECT_LE(at->bottom, 960);
    for (const Drawn& above : buttons) EXPECT_FALSE(at->Overlaps(above)) << "StageBtn" << m;
    buttons.push_back(*at);
  }
  const game::StartMng* title = run.Session().start.mng;
  ASSERT_EQ(title->BestDigs.size(), 5u);
  char whole[8];
  std::snprintf(whole, sizeof whole, "%4d", static_cast<int>(time));
  EXPECT_EQ(RowText(title->BestDigs[4]), whole);
  EXPECT_EQ(RowText(title->BestDigs[3]), "9999");
  for (const eng::SpriteRenderer* digit : title->BestDigs[4]) {
    if (digit->sprite) {
      EXPECT_TRUE(DrawnAt(*run.app, &digit->Owner())) << "a digit of the fifth row is not drawn";
    }
  }
}

}  // namespace
}  // namespace screens_test
