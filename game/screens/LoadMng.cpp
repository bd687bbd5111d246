#include "game/screens/LoadMng.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/core/Context.hpp"
#include "engine/core/Object.hpp"
#include "engine/core/Tween.hpp"
#include "engine/gfx/BoxCollider2D.hpp"
#include "engine/io/Device.hpp"
#include "engine/io/Settings.hpp"
#include "engine/net/Url.hpp"
#include "engine/platform/Services.hpp"
#include "engine/platform/UrlOpener.hpp"
#include "engine/ui/Ui.hpp"
#include "game/common/CmnMng.hpp"
#include "game/common/GameSettings.hpp"
#include "game/common/Named.hpp"
#include "game/common/Platform.hpp"
#include "game/common/Session.hpp"
#include "game/house/Tesmir.hpp"
#include "game/house/TesmirWebViewMng.hpp"

namespace game {

namespace {
void Show(eng::Object* o, bool on) {
  if (o) o->SetActive(on);
}

float Channel8(float c) { return std::round(std::clamp(c, 0.0f, 1.0f) * 255.0f) / 255.0f; }

constexpr std::array<Named<LoadMenu>, 3> kMenuNames{{
    {"start", LoadMenu::Start},
    {"privacy", LoadMenu::Privacy},
    {"contact", LoadMenu::Contact},
}};
}  // namespace

std::optional<LoadMenu> LoadMenuNamed(std::string_view type) { return ValueNamed<LoadMenu>(kMenuNames, type); }

LoadMng::~LoadMng() {
  // The scene goes before the session, so the session is still there.
  LoadMng*& mng = Session::Of(Ctx()).load.mng;
  if (mng == this) mng = nullptr;
}

void LoadMng::OnEnable() {
  Session::Of(Ctx()).load.mng = this;
  if (VersionText) {
    VersionText->text = "Ver " + Ctx().Device().AppVersion();
    VersionText->Owner().SetActive(true);
  }
}

void LoadMng::ChangeStart() {
  if (handedOver_) return;
  handedOver_ = true;
  Show(LoadingTextObj, false);
  Show(StartButton, true);
}

void LoadMng::MenuCtr(std::string_view type) {
  if (const std::optional<LoadMenu> action = LoadMenuNamed(type)) MenuCtr(*action);
}

void LoadMng::MenuCtr(LoadMenu action) {
  if (action == LoadMenu::Start) {
    // The start button exists for the player only after the hand-over, and only once.
    if (!handedOver_ || started_) return;
    started_ = true;
    Show(StartButton, false);
    Show(PrivacyButton, false);
    Show(ContactButton, false);
    if (VersionText) VersionText->Owner().SetActive(false);
    Show(StartScene, true);
    eng::tween::Value(Owner(), 255, 0, 2.0f)
        .Delay(0.5f)
        .OnStep([this](float v) { ChangeColor(v); })
        .OnComplete([this] { DisableEnd(); });
  } else if (action == LoadMenu::Privacy) {
    Session& session = Session::Of(Ctx());
    session.webview.type = "privacy";
    if (Tesmir* house = session.tesmir.mng) {
      if (house->canvas) house->canvas->SetEnabled(true);
      if (house->WebViewObj) house->WebViewObj->SetActive(true);
    } else {
      Ctx().log.Error("Privacy page: no house client to show it");
    }
  } else if (action == LoadMenu::Contact) {
    eng::Context& ctx = Ctx();
    const std::string address = setting::kSupportMail.Read(ctx.Settings());
    ctx.Services().urls->Open(ContactMailLink(address, ctx.Device().AppVersion()));
  }
}

std::string LoadMng::ContactMailLink(std::string_view address, std::string_view appVersion) {
  // The platform word stays "Android" on every platform: support sorts mails by it.
  const std::string subject = "ミトカロもじめくり_" + std::string(WireName(Platform::Android)) + "_" + std::string(appVersion);
  const std::string body = "表示に不具合等がある場合は、スクリーンショットの提供をお願いいたします。\n\n";
  return "mailto:" + std::string(address) + "?subject=" + eng::UrlEscape(subject) + "&body=" + eng::UrlEscape(body);
}

void LoadMng::ChangeColor(float trans) {
  auto* picture = Owner().Find<eng::Image>();
  if (!picture) return;
  float alpha = std::fmod(std::trunc(std::isfinite(trans) ? trans : 0.0f), 256.0f);
  if (alpha < 0) alpha += 256.0f;
  eng::Color c = picture->color;
  c.r = Channel8(c.r);
  c.g = Channel8(c.g);
  c.b = Channel8(c.b);
  c.a = alpha / 255.0f;
  picture->color = c;
}

void LoadMng::DisableEnd() {
  if (CmnMng* cmn = Session::Of(Ctx()).cmn.mng) {
    if (auto* blocker = cmn->Owner().Find<eng::BoxCollider2D>()) blocker->SetEnabled(false);
  }
  Owner().SetActive(false);
}

}  // namespace game
