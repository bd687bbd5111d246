// The title screen: the logo, a button for each mode with the mode's best time, the sound and
// how-to buttons, and flowers along the bottom edge.
#include <array>
#include <string>

#include "design/Parts.hpp"
#include "design/Screens.hpp"
#include "design/Templates.hpp"
#include "engine/core/Scene.hpp"
#include "engine/gfx/ReadsAhead.hpp"
#include "engine/gfx/SpriteRenderer.hpp"
#include "game/common/Session.hpp"
#include "game/screens/StartMenu.hpp"
#include "game/screens/StartMng.hpp"
#include "game/screens/UiMng.hpp"

namespace design {

using namespace parts;
using eng::Object;

std::unique_ptr<Object> BuildTitleScreen(eng::Scene& scene, game::UiMng& ui) {
  constexpr int o = kTitleOrder;
  auto root = scene.NewObject("StartScene");
  root->SetActive(false);
  auto& mng = root->Add<game::StartMng>();
  Background(*root, "Bg/Title", o - 10, 5);

  Object& top = root->AddChild("StartTop");
  top.localPosition = {0, 4.8f, 0};
  Sprite(top, "Logo", "Ui/Logo", {0, -1.0f, 0}, o + 1);

  const eng::Template game = GameScreen();
  // Rows 1.34 apart from y 2 down: the 104-pixel mode buttons keep 30 design px between their tap
  // areas. More than four rows share the four rows' height, their buttons shrunk to keep the gaps.
  const game::ModeTable modes = game::Session::Of(scene.Ctx()).modes;
  const int count = static_cast<int>(modes.size());
  const double step = count > 4 ? 1.34 * 3 / (count - 1) : 1.34;
  const float btnScale = static_cast<float>(step / 1.34);
  mng.BestDigs.assign(modes.size(), {});
  for (int m = 0; m < count; ++m) {
    const std::string n = std::to_string(m);
    const float rowY = static_cast<float>(2.0 - step * m);
    // The kana badge and the dots tell the mode to a child who cannot read the label yet.
    Object& btn = Sprite(*root, "StageBtn" + n, std::string(modes[m].art), {-1.45f, rowY, 0}, o + 2, btnScale);
    TapArea(btn);
    auto& menu = btn.Add<game::StartMenu>();
    menu.No = m;
    menu.InstGameObj = game;
    // The game screen is made on the release; its background is read from the press.
    btn.Add<eng::ReadsAhead>().pictures = {"Bg/Game"};

    Object& best = root->AddChild("BestRow" + n);
    best.localPosition = {0, rowY, 0};
    Sprite(best, "LabelBest", "Ui/LabelBest", {1.3f, 0.33f, 0}, o + 1, 0.7f);
    mng.BestDigs[m] = DigitRow(best, "BestDigs" + n, 1.9f, -0.12f, 0.4f, o + 2);
    Sprite(best, "LabelSec", "Ui/LabelSec", {2.6f, -0.2f, 0}, o + 1, 0.6f);
  }

  Object& sound = Sprite(*root, "SoundBtn", "Ui/BtnSound", {-2.1f, -3.42f, 0}, o + 2);
  TapArea(sound);
  sound.Add<game::StartMenu>().startMng = &mng;
  Object& off = Sprite(sound, "SoundOff", "Ui/SoundOff", {0, 0, -0.01f}, o + 3);
  off.Get<eng::SpriteRenderer>().SetEnabled(false);
  mng.SoundBtn = &off.Get<eng::SpriteRenderer>();

  Object& howto = Sprite(*root, "HowtoBtn", "Ui/BtnHowto", {0.9f, -3.42f, 0}, o + 2);
  TapArea(howto);
  howto.Add<game::StartMenu>().InstGameObj = HowtoScreen();
  howto.Add<eng::ReadsAhead>().pictures = {"Bg/Howto", "Howto/1", "Howto/2", "Howto/3"};
  mng.HowtoBtn = &howto;

  // Buttons of the design that the start sequence hides at once.
  Object& rank = root->AddChild("RankBtn");
  rank.localPosition = {1.6f, -3.42f, 0};
  Object& tesmir = root->AddChild("TesmirBtn");
  tesmir.localPosition = {2.5f, -3.42f, 0};
  mng.RankBtn = &rank;
  mng.TesmirBtn = &tesmir;

  // Bottom line: decoration only, nothing to tap at the edge.
  Object& copy = root->AddChild("StartCopy");
  copy.localPosition = {0, -4.8f, 0};
  const float flowerX[4] = {-2.6f, -1.3f, 1.3f, 2.6f};
  for (int i = 0; i < 4; ++i) {
    Sprite(copy, "Flower" + std::to_string(i), "Deco/Flower", {flowerX[i], 0.45f, 1}, o + 1, i % 2 ? 0.8f : 1.0f);
  }

  ui.StartTop = &top;
  ui.StartCopy = &copy;
  return root;
}

}  // namespace design
