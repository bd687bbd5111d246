#include "game/common/CmnMng.hpp"

#include <filesystem>
#include <system_error>

#include "engine/core/Context.hpp"
#include "engine/io/Device.hpp"
#include "engine/io/Prefs.hpp"
#include "engine/io/Resources.hpp"
#include "game/common/ConsentMng.hpp"
#include "game/common/Platform.hpp"
#include "game/common/PrefKeys.hpp"
#include "game/common/Session.hpp"
#include "game/play/Functions.hpp"
#include "game/screens/LoadMng.hpp"

namespace game {

namespace {
constexpr const char* kShotName = "/screenshotR.png";
}

CmnMng::~CmnMng() {
  // Last resort for a run that ends without the quit hooks (the scene torn down directly).
  if (!cleanedUp_ && !cachedShot_.empty()) {
    std::error_code ec;
    std::filesystem::remove(cachedShot_, ec);
  }
  // The scene goes before the session, so the session is still there.
  Session& session = Session::Of(Ctx());
  if (session.cmn.mng == this) session.cmn.mng = nullptr;
  if (decoderInstalled_) session.functions.imageDecoder = nullptr;
}

void CmnMng::OnEnable() {
  Session& session = Session::Of(Ctx());
  session.cmn.mng = this;
  // The platform's picture decoder serves ReadTexture for as long as the app runs.
  session.functions.imageDecoder = [&resources = Ctx().Resources()](std::span<const unsigned char> bytes,
                                                                    eng::Picture& picture) {
    return resources.DecodePicture(bytes, picture);
  };
  decoderInstalled_ = true;
}

void CmnMng::Start() {
  eng::Prefs& prefs = Ctx().Prefs();
  cachedShot_ = Ctx().Device().CacheFolder() + kShotName;
  if (prefs.HasKey(pref::kSetUUIDmock)) {
    Session::Of(Ctx()).cmn.UUID = prefs.GetString(pref::kSetUUIDmock);
  } else {
    makeUUIDmock();
  }
  if (!prefs.HasKey(pref::kSetBgmFlag)) prefs.SetInt(pref::kSetBgmFlag, 0);
}

void CmnMng::makeUUIDmock() {
  std::string& UUID = Session::Of(Ctx()).cmn.UUID;
  Functions::makeUUID(Ctx().random, UUID);
  eng::Prefs& prefs = Ctx().Prefs();
  prefs.SetString(pref::kSetUUIDmock, UUID);
  prefs.Save();
}

void CmnMng::Update() {
  eng::Context& ctx = Ctx();
  eng::Device& device = ctx.Device();
  if (ctx.input.escapeDown && PlatformOf(device) == Platform::Android) device.Quit();
  // Whoever asked for the end (back key, window closed, a driver), the clean-up runs in this frame.
  if (ctx.quit || ctx.input.quitRequested || device.QuitRequested()) QuitCleanUp();
}

void CmnMng::OnDestroy() { QuitCleanUp(); }

void CmnMng::QuitCleanUp() {
  if (cleanedUp_) return;
  cleanedUp_ = true;
  eng::Device& device = Ctx().Device();
  const std::string path = device.CacheFolder() + kShotName;
  if (!device.DeleteFile(path)) Ctx().log.Error("Could not delete " + path);
}

void CmnMng::AdInit() {
  // House client: the consent component runs the step.
  if (ConsentMng* consent = Session::Of(Ctx()).consent.mng) consent->Init();
}

void CmnMng::InitializedAds() {
  if (LoadMng* loading = Session::Of(Ctx()).load.mng) loading->ChangeStart();
}

}  // namespace game
