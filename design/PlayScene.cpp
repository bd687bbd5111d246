#include "design/PlayScene.hpp"

#include <cfenv>
#include <cmath>
#include <string>

#include "design/Templates.hpp"
#include "engine/audio/Audio.hpp"
#include "engine/core/Scene.hpp"
#include "engine/gfx/Camera.hpp"
#include "engine/io/Resources.hpp"
#include "game/common/Session.hpp"
#include "game/play/DataMng.hpp"
#include "game/play/GmMng.hpp"

namespace design {

float PlayCameraSize(int width, int height) {
  if (width <= 0) return 5;
  const float designHeight = 640.0f / static_cast<float>(width) * static_cast<float>(height);
  // nearbyint follows the rounding mode, which is to-nearest-even unless someone changed it.
  const int previous = std::fegetround();
  std::fesetround(FE_TONEAREST);
  const float rounded = std::nearbyint(designHeight);
  std::fesetround(previous);
  return rounded / 100.0f * 0.5f;
}

void BuildPlayScene(eng::Scene& scene, int mode) {
  eng::Context& ctx = scene.Ctx();
  if (!game::FindMode(game::Session::Of(ctx).modes, mode)) {
    ctx.log.Error("No game mode " + std::to_string(mode) + "; playing mode 0");
    mode = 0;
  }

  auto camera = scene.NewObject("Main Camera");
  camera->localPosition = {0, 0, -10};
  camera->Add<eng::Camera>().orthographicSize = PlayCameraSize(ctx.screenWidth, ctx.screenHeight);
  scene.Adopt(std::move(camera));

  // Filled before it enters the scene: the source plays on enable and DataMng finds it then.
  auto music = scene.NewObject("MainBgm");
  auto& bgm = music->Add<eng::AudioSource>();
  bgm.clip = ctx.Resources().LoadClip("Sound/Bgm");
  bgm.loop = true;
  bgm.playOnEnable = true;
  music->Add<game::DataMng>();
  scene.Adopt(std::move(music));

  game::Session::Of(ctx).gm.StgNo = mode;
  scene.Instantiate(GameScreen());
}

}  // namespace design
