#include "game/screens/UiMng.hpp"

#include <algorithm>
#include <cmath>

#include "engine/core/Context.hpp"
#include "engine/core/Object.hpp"
#include "engine/core/Scene.hpp"
#include "engine/gfx/Camera.hpp"
#include "engine/io/Device.hpp"
#include "engine/ui/Ui.hpp"
#include "game/common/Session.hpp"
#include "game/house/Tesmir.hpp"
#include "game/house/TesmirWebViewMng.hpp"
#include "game/screens/LoadMng.hpp"

namespace game {

namespace {

void MoveY(eng::Object& o, float y) {
  eng::Vec3 p = o.Position();
  p.y = y;
  o.SetPosition(p);
}

// Every object below (and including) `o` with this name.
template <class F>
void ForEachNamed(eng::Object& o, const std::string& name, const F& f) {
  if (o.name == name) f(o);
  for (auto& c : o.Children()) ForEachNamed(*c, name, f);
}

// Halves to the even neighbour, whatever rounding mode the process runs in.
float RoundHalfEven(float v) {
  const float f = std::floor(v);
  const float d = v - f;
  if (d > 0.5f) return f + 1;
  if (d < 0.5f) return f;
  return std::fmod(f, 2.0f) == 0 ? f : f + 1;
}

}  // namespace

UiMng::~UiMng() {
  // The scene goes before the session, so the session is still there.
  UiState& ui = Session::Of(Ctx()).ui;
  if (ui.mng == this) ui.mng = nullptr;
}

float UiMng::TopY(const UiState& ui) { return ui.scrnHeight - ui.addTop / 100.0f; }
float UiMng::BottomY(const UiState& ui) { return ui.addBot / 100.0f - ui.scrnHeight; }

float UiMng::CameraSize(int width, int height) {
  const float h = static_cast<float>(targetWidth) / static_cast<float>(width) * static_cast<float>(height);
  return RoundHalfEven(h) / 100.0f * 0.5f;
}

void UiMng::Awake() {
  eng::Context& ctx = Ctx();
  UiState& ui = Session::Of(ctx).ui;
  ui.mng = this;
  ui.cmnNums = CmnNums;
  // A launch starts without the tall-screen inset; the first UIControl decides it.
  ui.addTop = ui.addBot = 0;
  ui.safeArea = false;
  ui.barsPlaced = false;

  const int width = ctx.screenWidth;
  const int height = ctx.screenHeight;
  if (ctx.mainCamera) {
    ctx.mainCamera->orthographicSize = CameraSize(width, height);
  } else {
    ctx.log.Error("UiMng: the scene has no camera");
  }
  ui.DispS = static_cast<float>(std::min(width, height)) / (targetWidth * 0.5f);
  ui.screenH = static_cast<float>(height) / ui.DispS * 2;
  ui.scrnHeight = static_cast<float>(height) / ui.DispS / pixelsToUnits;

  for (eng::Canvas* c : Cnvs) {
    if (c) c->referenceResolution = {static_cast<float>(targetWidth), 960};
  }

  // House client: starts its chain of start-up requests.
  if (Tesmir* tesmir = TesmirObject ? TesmirObject->Find<Tesmir>() : nullptr) {
    tesmir->Init();
  } else {
    ctx.log.Error("UiMng: no house client on TesmirObject");
  }
}

void UiMng::UIControl() {
  UiState& ui = Session::Of(Ctx()).ui;
  if (ui.scrnHeight > 6.4f) {
    ui.safeArea = true;
    ui.addTop = static_cast<int>((ui.screenH - 1280) * 0.5f);
    ui.addBot = ui.addTop;
  }
  ui.howtoContentLow =
      Ctx().screenHeight < 1136 || Ctx().Device().DeviceModel().find("iPad") != std::string::npos;
  ui.barsPlaced = true;

  if (StartTop) MoveY(*StartTop, TopY(ui));
  if (StartCopy) MoveY(*StartCopy, BottomY(ui));
  // Screens of the templates that happen to be up now.
  for (auto& root : GetScene().Roots()) PlaceBars(*root);

  // House client: the web page viewer lays out its panel for this screen.
  if (TesmirWebViewMng* viewer = Session::Of(Ctx()).tesmir.webviewMng) viewer->Init();
}

void UiMng::PlaceBars(eng::Object& root) {
  const UiState& ui = Session::Of(root.GetScene().Ctx()).ui;
  const UiMng* mng = ui.mng;
  if (!ui.barsPlaced || !mng) return;
  const auto toTop = [&ui](eng::Object& o) { MoveY(o, TopY(ui)); };
  const auto toBottom = [&ui](eng::Object& o) { MoveY(o, BottomY(ui)); };
  ForEachNamed(root, mng->HowtoTop, toTop);
  ForEachNamed(root, mng->HowtoContent, [&ui](eng::Object& o) {
    if (ui.howtoContentLow) MoveY(o, -0.48f);
  });
  ForEachNamed(root, mng->GameTop, toTop);
  ForEachNamed(root, mng->GameStgs[0], toBottom);
  ForEachNamed(root, mng->GameStgs[1], toTop);
}

}  // namespace game
