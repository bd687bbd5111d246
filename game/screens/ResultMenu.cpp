#include "game/screens/ResultMenu.hpp"

#include <optional>

#include "engine/core/Context.hpp"
#include "engine/core/Object.hpp"
#include "engine/gfx/SpriteRenderer.hpp"
#include "engine/io/Device.hpp"
#include "engine/io/Settings.hpp"
#include "engine/platform/ScreenCapture.hpp"
#include "engine/platform/Services.hpp"
#include "engine/platform/ShareSheet.hpp"
#include "game/common/Session.hpp"
#include "game/common/GameSettings.hpp"
#include "game/common/Platform.hpp"
#include "game/play/GmMng.hpp"
#include "game/screens/NumberText.hpp"

namespace game {

namespace {
constexpr const char* kShotName = "/screenshotR.png";
}  // namespace

void ResultMenu::OnRelease() {
  const std::string& name = Owner().name;
  if (name == "ShareBtn") StartSequence(ShareCtr());
  if (name == "TopBtn" && InstGmObj) InstGmObj->Destroy();
}

std::string ResultMenu::ModeLabel(int stgNo, ModeTable modes) {
  const Mode* mode = FindMode(modes, stgNo);
  return mode ? std::string(mode->label) : std::string();
}

std::string ResultMenu::ShareText(int stgNo, float score, char decimalMark, std::string_view groupSeparator,
                                  ModeTable modes) {
  return "ミトカロのもじめくり【" + ModeLabel(stgNo, modes) + "】を" + NumberText::N2(score, decimalMark, groupSeparator) +
         "秒でクリア！ #ミトカロ #mitokaro #MitokaroMekuri";
}

eng::Task ResultMenu::ShareCtr() {
  eng::Context& ctx = Ctx();
  if (InstGmObj) {
    if (auto* stamp = InstGmObj->Find<eng::SpriteRenderer>()) stamp->SetEnabled(true);
  }
  const eng::Device& device = ctx.Device();
  const Session& session = Session::Of(ctx);
  const std::string text = ShareText(session.gm.StgNo, session.gm.Score, device.DecimalMark(), device.GroupSeparator(),
                                     session.modes);

  std::string imagePath;
  const std::optional<Platform> platform = PlatformOf(device);
  if (platform == Platform::Android) {
    imagePath = device.DataFolder() + kShotName;
  } else if (platform == Platform::iPhone) {
    imagePath = device.CacheFolder() + kShotName;
  }
  if (!imagePath.empty()) {
    // Captured once this frame is drawn, so the stamp shown above is on the picture.
    co_await eng::EndOfFrame();
    if (!ctx.Services().capture->Capture(imagePath)) {
      // A stale or missing file must not go out as this game's screenshot.
      ctx.log.Error("Screen capture failed: " + imagePath);
      imagePath.clear();
    }
  }
  co_await eng::Wait(0.5);

  const std::string link = setting::kShareLink.Read(ctx.Settings());
  ctx.Services().share->Share(text, link, imagePath);
}

}  // namespace game
