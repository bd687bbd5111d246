// The loading screen: a canvas over everything, and on it the screen's root carrying the
// full-screen picture that fades. The picture keeps its proportions and covers the whole screen,
// so the screen's controls stand around its centre, inside what a 3:4 tablet shows.
#include <algorithm>

#include "design/Parts.hpp"
#include "design/Screens.hpp"
#include "engine/core/Context.hpp"
#include "engine/core/Scene.hpp"
#include "engine/ui/Ui.hpp"
#include "game/screens/LoadMng.hpp"
#include "game/screens/UiMng.hpp"

namespace design {

namespace {
constexpr int kLoadingCanvasOrder = 100;
}  // namespace

std::unique_ptr<eng::Object> BuildLoadingScreen(eng::Scene& scene, eng::Object& title, game::UiMng& ui) {
  using namespace parts;
  auto layer = scene.NewObject("LoadCanvas");
  auto& canvas = layer->Add<eng::Canvas>();
  canvas.sortOrder = kLoadingCanvasOrder;
  ui.Cnvs.push_back(&canvas);
  Stretch(*layer);

  const eng::Context& ctx = scene.Ctx();
  const float canvasHeight = 640.0f / static_cast<float>(std::max(1, ctx.screenWidth)) * static_cast<float>(ctx.screenHeight);
  const float cover = std::max(1.0f, canvasHeight / 1280.0f);
  eng::Object& root = layer->AddChild("LoadScene");
  Centered(root, {0, 0}, {640 * cover, 1280 * cover});
  UiPicture(root, "Bg/Loading", true);
  auto& mng = root.Add<game::LoadMng>();
  mng.StartScene = &title;

  game::LoadMng* m = &mng;
  eng::Object& loading = root.AddChild("LoadingText");
  Centered(loading, {0, -100}, {360, 60});
  UiPicture(loading, "Ui/Loading", false);
  mng.LoadingTextObj = &loading;

  ButtonDef start;
  start.name = "StartButton";
  start.picture = "Ui/BtnStart";
  start.position = {0, -100};
  start.tapSize = {320, 130};
  start.pictureSize = {300, 110};
  start.onClick = [m] { m->MenuCtr(game::LoadMenu::Start); };
  mng.StartButton = MakeButton(root, start).object;
  mng.StartButton->SetActive(false);

  // The two links share a row, 30 apart between their tap areas.
  ButtonDef link;
  link.tapSize = {260, 110};
  link.pictureSize = {220, 80};

  link.name = "PrivacyButton";
  link.picture = "Ui/BtnPrivacy";
  link.position = {-145, -265};
  link.onClick = [m] { m->MenuCtr(game::LoadMenu::Privacy); };
  mng.PrivacyButton = MakeButton(root, link).object;

  link.name = "ContactButton";
  link.picture = "Ui/BtnContact";
  link.position = {145, -265};
  link.onClick = [m] { m->MenuCtr(game::LoadMenu::Contact); };
  mng.ContactButton = MakeButton(root, link).object;

  eng::Object& version = root.AddChild("VersionText");
  Centered(version, {0, -375}, {400, 40});
  auto& text = version.Add<eng::Text>();
  text.fontSize = 24;
  mng.VersionText = &text;
  return layer;
}

}  // namespace design
