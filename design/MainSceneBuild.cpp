#include "design/MainSceneBuild.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "design/HouseOverlay.hpp"
#include "design/ScreenParts.hpp"
#include "design/Templates.hpp"
#include "engine/audio/Audio.hpp"
#include "engine/backend/App.hpp"
#include "engine/core/Context.hpp"
#include "engine/core/Scene.hpp"
#include "engine/gfx/BoxCollider2D.hpp"
#include "engine/gfx/Camera.hpp"
#include "engine/gfx/SpriteRenderer.hpp"
#include "engine/io/Prefs.hpp"
#include "engine/io/Resources.hpp"
#include "engine/ui/Ui.hpp"
#include "game/common/CmnMng.hpp"
#include "game/play/DataMng.hpp"
#include "game/screens/LoadMng.hpp"
#include "game/screens/StartMenu.hpp"
#include "game/screens/StartMng.hpp"
#include "game/screens/UiMng.hpp"

namespace design {

namespace {

using namespace parts;
using eng::Object;
using eng::Vec2;
using eng::Vec3;

// z of the world: the title screen at 0, screens created on top nearer, the common manager's
// tap area nearest of all until the loading screen has gone.
constexpr float kCmnBlockerZ = -10;
constexpr int kLoadingCanvasOrder = 100;

eng::RectTransform& Rect(Object& o, Vec2 anchor, Vec2 pos, Vec2 size) {
  auto& r = o.Add<eng::RectTransform>();
  r.anchorMin = anchor;
  r.anchorMax = anchor;
  r.anchoredPosition = pos;
  r.sizeDelta = size;
  return r;
}

void Stretch(Object& o) {
  auto& r = o.Add<eng::RectTransform>();
  r.anchorMin = {0, 0};
  r.anchorMax = {1, 1};
  r.sizeDelta = {0, 0};
}

eng::Image& UiPicture(Object& o, eng::Scene& scene, const std::string& path, bool takesTaps) {
  auto& img = o.Add<eng::Image>();
  img.sprite = Pic(scene, path);
  img.raycastTarget = takesTaps;
  return img;
}

// A button whose tap area is larger than its picture: an invisible rectangle around it.
Object& UiButton(Object& parent, eng::Scene& scene, const std::string& name, const std::string& path, Vec2 pos,
                 Vec2 hitSize, Vec2 pictureSize, std::function<void()> onClick) {
  Object& b = parent.AddChild(name);
  Rect(b, {0.5f, 0.5f}, pos, hitSize);
  b.Add<eng::Image>().color = {1, 1, 1, 0};
  b.Add<eng::Button>().onClick = std::move(onClick);
  Object& pic = b.AddChild("Picture");
  Rect(pic, {0.5f, 0.5f}, {0, 0}, pictureSize);
  UiPicture(pic, scene, path, false);
  return b;
}

// The title screen "StartScene", inactive until the loading screen's start.
std::unique_ptr<Object> BuildTitle(eng::Scene& scene, game::UiMng& ui) {
  constexpr int o = kTitleOrder;
  auto root = scene.NewObject("StartScene");
  root->SetActive(false);
  auto& mng = root->Add<game::StartMng>();
  Background(*root, "Bg/Title", o - 10, 5);

  Object& top = root->AddChild("StartTop");
  top.localPosition = {0, 4.8f, 0};
  Sprite(top, "Logo", "Ui/Logo", {0, -1.0f, 0}, o + 1);

  const eng::Template game = GameScreen();
  // Rows 1.34 apart: the 104-pixel mode buttons keep 30 design px between their tap areas.
  const float rowY[4] = {2.0f, 0.66f, -0.68f, -2.02f};
  std::array<std::array<eng::SpriteRenderer*, 4>*, 4> rows{&mng.BestDigs0, &mng.BestDigs1, &mng.BestDigs2,
                                                           &mng.BestDigs3};
  for (int m = 0; m < 4; ++m) {
    const std::string n = std::to_string(m);
    // The kana badge and the dots tell the mode to a child who cannot read the label yet.
    Object& btn = Sprite(*root, "StageBtn" + n, "Ui/ModeBtn" + n, {-1.45f, rowY[m], 0}, o + 2);
    TapArea(btn);
    auto& menu = btn.Add<game::StartMenu>();
    menu.No = m;
    menu.InstGameObj = game;

    Object& best = root->AddChild("BestRow" + n);
    best.localPosition = {0, rowY[m], 0};
    Sprite(best, "LabelBest", "Ui/LabelBest", {1.3f, 0.33f, 0}, o + 1, 0.7f);
    *rows[m] = DigitRow(best, "BestDigs" + n, 1.9f, -0.12f, 0.4f, o + 2);
    Sprite(best, "LabelSec", "Ui/LabelSec", {2.6f, -0.2f, 0}, o + 1, 0.6f);
  }

  Object& sound = Sprite(*root, "SoundBtn", "Ui/BtnSound", {-2.1f, -3.42f, 0}, o + 2);
  TapArea(sound);
  sound.Add<game::StartMenu>().startMng = &mng;
  Object& off = Sprite(sound, "SoundOff", "Ui/SoundOff", {0, 0, -0.01f}, o + 3);
  off.Get<eng::SpriteRenderer>().SetEnabled(false);
  mng.SoundBtn = &off.Get<eng::SpriteRenderer>();

  Object& howto = Sprite(*root, "HowtoBtn", "Ui/BtnHowto", {0.9f, -3.42f, 0}, o + 2);
  TapArea(howto);
  howto.Add<game::StartMenu>().InstGameObj = HowtoScreen();
  mng.HowtoBtn = &howto;

  // Buttons of the design that the start sequence hides at once.
  Object& rank = root->AddChild("RankBtn");
  rank.localPosition = {1.6f, -3.42f, 0};
  Object& tesmir = root->AddChild("TesmirBtn");
  tesmir.localPosition = {2.5f, -3.42f, 0};
  mng.RankBtn = &rank;
  mng.TesmirBtn = &tesmir;

  // Bottom line: decoration only, nothing to tap at the edge.
  Object& copy = root->AddChild("StartCopy");
  copy.localPosition = {0, -4.8f, 0};
  const float flowerX[4] = {-2.6f, -1.3f, 1.3f, 2.6f};
  for (int i = 0; i < 4; ++i) {
    Sprite(copy, "Flower" + std::to_string(i), "Deco/Flower", {flowerX[i], 0.45f, 1}, o + 1, i % 2 ? 0.8f : 1.0f);
  }

  ui.StartTop = &top;
  ui.StartCopy = &copy;
  return root;
}

// The loading screen: a canvas over everything, and on it the screen's root carrying the
// full-screen picture that fades. The picture keeps its proportions and covers the whole screen,
// so the screen's controls stand around its centre, inside what a 3:4 tablet shows.
std::unique_ptr<Object> BuildLoading(eng::Scene& scene, Object& title, eng::Canvas*& canvasOut) {
  auto layer = scene.NewObject("LoadCanvas");
  auto& canvas = layer->Add<eng::Canvas>();
  canvas.sortOrder = kLoadingCanvasOrder;
  canvasOut = &canvas;
  Stretch(*layer);

  const eng::Context& ctx = scene.Ctx();
  const float canvasHeight = 640.0f / static_cast<float>(std::max(1, ctx.screenWidth)) * static_cast<float>(ctx.screenHeight);
  const float cover = std::max(1.0f, canvasHeight / 1280.0f);
  Object& root = layer->AddChild("LoadScene");
  Rect(root, {0.5f, 0.5f}, {0, 0}, {640 * cover, 1280 * cover});
  UiPicture(root, scene, "Bg/Loading", true);
  auto& mng = root.Add<game::LoadMng>();
  mng.StartScene = &title;

  game::LoadMng* m = &mng;
  Object& loading = root.AddChild("LoadingText");
  Rect(loading, {0.5f, 0.5f}, {0, -100}, {360, 60});
  UiPicture(loading, scene, "Ui/Loading", false);
  mng.LoadingTextObj = &loading;

  Object& start = UiButton(root, scene, "StartButton", "Ui/BtnStart", {0, -100}, {320, 130}, {300, 110},
                           [m] { m->MenuCtr("start"); });
  start.SetActive(false);
  mng.StartButton = &start;
  mng.PrivacyButton = &UiButton(root, scene, "PrivacyButton", "Ui/BtnPrivacy", {-145, -265}, {260, 110},
                                {220, 80}, [m] { m->MenuCtr("privacy"); });
  mng.ContactButton = &UiButton(root, scene, "ContactButton", "Ui/BtnContact", {145, -265}, {260, 110},
                                {220, 80}, [m] { m->MenuCtr("contact"); });

  Object& version = root.AddChild("VersionText");
  Rect(version, {0.5f, 0.5f}, {0, -375}, {400, 40});
  auto& text = version.Add<eng::Text>();
  text.fontSize = 24;
  mng.VersionText = &text;
  return layer;
}

}  // namespace

void BuildGameMainScene(eng::App& app) {
  eng::Scene& scene = app.GetScene();

  Object& camera = scene.CreateObject("Main Camera");
  camera.localPosition = {0, 0, -10};
  camera.Add<eng::Camera>().background = {1, 0.98f, 0.92f, 1};

  auto cmn = scene.NewObject("CmnMng");
  cmn->localPosition = {0, 0, kCmnBlockerZ};
  cmn->Add<game::CmnMng>();
  cmn->Add<eng::BoxCollider2D>().size = {40, 40};
  scene.Adopt(std::move(cmn));

  auto music = scene.NewObject("MainBgm");
  auto& bgm = music->Add<eng::AudioSource>();
  if (eng::Resources* res = app.Ctx().resources) bgm.clip = res->LoadClip("Sound/Bgm");
  bgm.loop = true;
  bgm.playOnEnable = true;
  // The music starts with the app; a child whose sound is off must not hear it before the title
  // screen's sound control runs.
  if (app.GetPrefs().GetInt("setBgmFlag") != 0) bgm.SetVolume(0);
  music->Add<game::DataMng>();
  scene.Adopt(std::move(music));

  auto uiObj = scene.NewObject("UiMng");
  auto& ui = uiObj->Add<game::UiMng>();
  for (int d = 0; d < 10; ++d) ui.CmnNums[d] = Pic(scene, "Num/" + std::to_string(d));

  auto title = BuildTitle(scene, ui);
  Object& titleRef = *title;
  eng::Canvas* loadingCanvas = nullptr;
  auto loading = BuildLoading(scene, titleRef, loadingCanvas);
  ui.Cnvs.push_back(loadingCanvas);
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
