#include "game/screens/StartMenu.hpp"

#include "engine/core/Context.hpp"
#include "engine/core/Scene.hpp"
#include "engine/io/Prefs.hpp"
#include "game/common/Session.hpp"
#include "game/common/PrefKeys.hpp"
#include "game/play/GmMng.hpp"
#include "game/screens/StartMng.hpp"
#include "game/screens/UiMng.hpp"

namespace game {

void StartMenu::OnRelease() {
  const std::string& name = Owner().name;
  if (name.find("StageBtn") != std::string::npos) {
    Session::Of(Ctx()).gm.StgNo = No;
    CreateScreen();
  }
  if (name == "SoundBtn") {
    eng::Prefs& prefs = Ctx().Prefs();
    prefs.SetInt(pref::kSetBgmFlag, prefs.GetInt(pref::kSetBgmFlag) == 0 ? 1 : 0);
    if (startMng) startMng->SoundCtr();
  }
  if (name == "HowtoBtn") CreateScreen();
}

void StartMenu::CreateScreen() {
  if (!InstGameObj) {
    Ctx().log.Error("StartMenu: '" + Owner().name + "' has no screen to create");
    return;
  }
  eng::Object& screen = GetScene().Instantiate(InstGameObj);
  UiMng::PlaceBars(screen);
}

}  // namespace game
