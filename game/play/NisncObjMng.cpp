#include "game/play/NisncObjMng.hpp"

#include "engine/core/Context.hpp"
#include "engine/core/Object.hpp"
#include "engine/gfx/Camera.hpp"

namespace game {

void NisncObjMng::Start() { StartSequence(Begin()); }

eng::Task NisncObjMng::Begin() {
  co_await eng::Wait(0.1);
  posi = Owner().Position();
  clickFlag = false;
}

void NisncObjMng::OnPress() {
  clickFlag = true;
  // The cover follows the pointer that pressed it, whatever other fingers do meanwhile.
  const eng::PointerEvent* e = Ctx().input.current;
  pointer_ = e ? e->pointer : 0;
}

// Hidden, not destroyed: the layout destroys its covers when it is put away.
void NisncObjMng::OnRelease() { Owner().SetActive(false); }

void NisncObjMng::Update() {
  if (!clickFlag) return;
  const eng::Camera* camera = Ctx().mainCamera;
  if (!camera) return;
  const eng::Vec2 at = camera->ScreenToWorld(Ctx().input.PointerPosition(pointer_));
  Owner().SetPosition({at.x, at.y, posi.z});
}

}  // namespace game
