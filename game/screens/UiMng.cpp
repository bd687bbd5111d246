#include "game/screens/UiMng.hpp"

#include <algorithm>
#include <cmath>

#include "engine/core/Context.hpp"
#include "engine/core/Object.hpp"
#include "engine/core/Scene.hpp"
#include "engine/gfx/Camera.hpp"
#include "engine/io/Device.hpp"
#include "engine/ui/Ui.hpp"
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
void ForEachNamed(eng::Object& o, const std::string& name, void (*f)(eng::Object&)) {
  if (o.name == name) f(o);
  for (auto& c : o.Children()) ForEachNamed(*c, name, f);
}

void ToTop(eng::Object& o) { MoveY(o, UiMng::TopY()); }
void ToBottom(eng::Object& o) { MoveY(o, UiMng::BottomY()); }
void ContentLow(eng::Object& o) {
  if (UiMng::howtoContentLow) MoveY(o, -0.48f);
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
  if (mng == this) mng = nullptr;
}

float UiMng::TopY() { return scrnHeight - addTop / 100.0f; }
float UiMng::BottomY() { return addBot / 100.0f - scrnHeight; }

float UiMng::CameraSize(int width, int height) {
  const float h = static_cast<float>(targetWidth) / static_cast<float>(width) * static_cast<float>(height);
  return RoundHalfEven(h) / 100.0f * 0.5f;
}

void UiMng::Awake() {
  eng::Context& ctx = Ctx();
  mng = this;
  cmnNums = CmnNums;
  // A launch starts without the tall-screen inset; the first UIControl decides it.
  addTop = addBot = 0;
  safeArea = false;
  barsPlaced = false;

  const int width = ctx.screenWidth;
  const int height = ctx.screenHeight;
  if (ctx.mainCamera) {
    ctx.mainCamera->orthographicSize = CameraSize(width, height);
  } else {
    ctx.log.Error("UiMng: the scene has no camera");
  }
  DispS = static_cast<float>(std::min(width, height)) / (targetWidth * 0.5f);
  screenH = static_cast<float>(height) / DispS * 2;
  scrnHeight = static_cast<float>(height) / DispS / pixelsToUnits;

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
  if (scrnHeight > 6.4f) {
    safeArea = true;
    addTop = static_cast<int>((screenH - 1280) * 0.5f);
    addBot = addTop;
  }
  howtoContentLow =
      Ctx().screenHeight < 1136 || Ctx().Device().DeviceModel().find("iPad") != std::string::npos;
  barsPlaced = true;

  if (StartTop) ToTop(*StartTop);
  if (StartCopy) ToBottom(*StartCopy);
  // Screens of the templates that happen to be up now.
  for (auto& root : GetScene().Roots()) PlaceBars(*root);

  // House client: the web page viewer lays out its panel for this screen.
  if (Tesmir::webviewMng) Tesmir::webviewMng->Init();
}

void UiMng::PlaceBars(eng::Object& root) {
  if (!barsPlaced || !mng) return;
  ForEachNamed(root, mng->HowtoTop, ToTop);
  ForEachNamed(root, mng->HowtoContent, ContentLow);
  ForEachNamed(root, mng->GameTop, ToTop);
  ForEachNamed(root, mng->GameStgs[0], ToBottom);
  ForEachNamed(root, mng->GameStgs[1], ToTop);
}

}  // namespace game
