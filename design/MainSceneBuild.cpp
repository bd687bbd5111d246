#include "design/MainSceneBuild.hpp"

#include <memory>
#include <string>

#include "design/Parts.hpp"
#include "design/Screens.hpp"
#include "engine/audio/Audio.hpp"
#include "engine/core/Scene.hpp"
#include "engine/gfx/BoxCollider2D.hpp"
#include "engine/gfx/Camera.hpp"
#include "engine/io/Prefs.hpp"
#include "engine/io/Resources.hpp"
#include "game/common/CmnMng.hpp"
#include "game/common/PrefKeys.hpp"
#include "game/play/DataMng.hpp"
#include "game/screens/UiMng.hpp"

namespace design {

namespace {
// z of the world: the title screen at 0, screens created on top nearer, the common manager's
// tap area nearest of all until the loading screen has gone.
constexpr float kCmnBlockerZ = -10;
}  // namespace

void BuildGameMainScene(eng::Scene& scene) {
  // Reading the loading screen's background is most of the first frame's work: it starts now and
  // runs beside the set-up below (held here until the loading screen holds it).
  const eng::PictureRef loadingBack = parts::Pic(scene, "Bg/Loading");
  if (eng::Resources* resources = scene.Ctx().resources) resources->ReadAhead(loadingBack);

  eng::Object& camera = scene.CreateObject("Main Camera");
  camera.localPosition = {0, 0, -10};
  camera.Add<eng::Camera>().background = {1, 0.98f, 0.92f, 1};

  auto cmn = scene.NewObject("CmnMng");
  cmn->localPosition = {0, 0, kCmnBlockerZ};
  cmn->Add<game::CmnMng>();
  cmn->Add<eng::BoxCollider2D>().size = {40, 40};
  scene.Adopt(std::move(cmn));

  auto music = scene.NewObject("MainBgm");
  auto& bgm = music->Add<eng::AudioSource>();
  bgm.clip = parts::Clip(scene, "Sound/Bgm");
  bgm.loop = true;
  bgm.playOnEnable = true;
  // The music starts with the app; a child whose sound is off must not hear it before the title
  // screen's sound control runs.
  if (scene.Ctx().Prefs().GetInt(game::pref::kSetBgmFlag) != 0) bgm.SetVolume(0);
  music->Add<game::DataMng>();
  scene.Adopt(std::move(music));

  auto uiObj = scene.NewObject("UiMng");
  auto& ui = uiObj->Add<game::UiMng>();
  for (int d = 0; d < 10; ++d) ui.CmnNums[d] = parts::Pic(scene, "Num/" + std::to_string(d));

  auto title = BuildTitleScreen(scene, ui);
  auto loading = BuildLoadingScreen(scene, *title, ui);
  scene.Adopt(std::move(title));

  // The house client's object lives for the whole run beside the loading screen (not below it:
  // the loading screen is switched off for good after its fade).
  auto tesmir = scene.NewObject("Tesmir");
  ui.TesmirObject = tesmir.get();
  // HOUSE CLIENT: the house overlay builder fills `tesmir` here and adds its canvas to ui.Cnvs.
  BuildHouseOverlay(scene, *tesmir, ui);

  scene.Adopt(std::move(loading));
  scene.Adopt(std::move(tesmir));
  // Last: its launch steps size the camera and start the house client.
  scene.Adopt(std::move(uiObj));
}

}  // namespace design
