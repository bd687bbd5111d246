// The game screen: five stage layouts of a kana card with four round answer buttons under twenty
// covers, the top bar (back button, layout title, remaining-question counter), and decorations.
//
// Depth (world z; smaller is nearer): the title screen beneath stands at 0; this screen's tap
// blocker at -0.5 keeps taps off it. The layouts stand at -1, where an answered layout is put back
// when it is disabled, so it never comes in front of anything. Within a layout: card -1, buttons
// -1.1, covers from -1.2 nearer, "?" marks -1.3, the judged mark -1.4; the top bar -1.6.
// Drawing follows sortingOrder first, so a cover dragged at another depth still draws above the
// buttons.
#include <array>
#include <memory>
#include <string>

#include "design/Parts.hpp"
#include "design/Templates.hpp"
#include "engine/audio/Audio.hpp"
#include "engine/core/Scene.hpp"
#include "engine/gfx/BoxCollider2D.hpp"
#include "engine/gfx/ReadsAhead.hpp"
#include "engine/gfx/SpriteRenderer.hpp"
#include "game/play/AnimeMng.hpp"
#include "game/play/GmMenu.hpp"
#include "game/play/GmMng.hpp"
#include "game/play/NisncObjMng.hpp"
#include "game/play/StageBtn.hpp"
#include "game/play/StageMng.hpp"

namespace design {

namespace {

using namespace parts;
using eng::Object;
using eng::Vec2;

// Drawing order above the title screen (0) and below the how-to (200) and result (300) screens.
constexpr int kBgOrder = 100;
constexpr int kDecoOrder = 101;
constexpr int kFieldOrder = 102;
constexpr int kCoverOrder = 103;
constexpr int kHatenaOrder = 104;
constexpr int kMarkOrder = 105;
constexpr int kBarOrder = 106;

constexpr float kBlockerZ = -0.5f;
constexpr float kBgZ = -0.4f;
constexpr float kDecoZ = -0.6f;
constexpr float kLayoutZ = -1.0f;
constexpr float kCoverZ = -1.2f;
constexpr float kBarZ = -1.6f;

constexpr float kButtonTap = 1.3f;  // 130 design px: a child's fingertip with room to spare
constexpr int kSpace = 140;         // cover margin around the card, hundredths of a unit
constexpr float kCoverScale = 1.25f;

// One stage layout: where its card, buttons and "?" marks stand, relative to the card.
struct LayoutPlan {
  float cardY;
  std::array<Vec2, 4> buttons;
  std::array<Vec2, 2> hatenas;
  std::array<float, 2> hatenaAngles;  // starting angles; they rock towards -90 and 0
  Vec2 mark;  // the ○ and × beside the card, so the kana stays in sight while it speaks
};

// The buttons lie within, or just past, the card widened by kSpace on every side (half 1.5 + 1.4 =
// 2.9), so the covers hide them as well as the card. Neighbouring buttons stand 1.6 apart: 30 design px
// between their tap areas, which a small finger tells apart.
constexpr float kNear = 2.2f;
const std::array<LayoutPlan, 5> kLayouts{{
    // 0: a row under the card
    {-0.15f, {{{-2.4f, -2.25f}, {-0.8f, -2.25f}, {0.8f, -2.25f}, {2.4f, -2.25f}}}, {{{1.9f, 1.75f}, {-1.9f, 1.75f}}},
     {{0, 25}}, {1.95f, 1.95f}},
    // 1: the four corners
    {-0.8f, {{{-kNear, kNear}, {kNear, kNear}, {-kNear, -kNear}, {kNear, -kNear}}}, {{{2.35f, 0.3f}, {-2.35f, 0.3f}}},
     {{0, 25}}, {2.4f, 0}},
    // 2: two on each side
    {-0.8f, {{{-2.25f, 0.8f}, {-2.25f, -0.8f}, {2.25f, 0.8f}, {2.25f, -0.8f}}}, {{{1.1f, 2.2f}, {-1.1f, 2.2f}}},
     {{0, 25}}, {0, 2.35f}},
    // 3: a diamond around the card
    {-0.8f, {{{0, 2.25f}, {-2.25f, 0}, {2.25f, 0}, {0, -2.25f}}}, {{{2.1f, 2.1f}, {-2.1f, -2.1f}}}, {{0, 25}}, {1.95f, 1.95f}},
    // 4: pairs above and below
    {-0.8f, {{{-0.8f, 2.25f}, {0.8f, 2.25f}, {-0.8f, -2.25f}, {0.8f, -2.25f}}}, {{{2.3f, 1.0f}, {-2.3f, -1.0f}}},
     {{0, 25}}, {2.3f, 0}},
}};

eng::Template CoverTemplate(int layout) {
  return [layout](eng::Scene& scene) {
    auto cover = scene.NewObject("Nuisance" + std::to_string(layout));
    cover->localPosition = {0, 0, kCoverZ};
    cover->localScale = {kCoverScale, kCoverScale, 1};
    cover->Add<game::NisncObjMng>();
    cover->Add<eng::SpriteRenderer>().sortingOrder = kCoverOrder;
    return cover;
  };
}

constexpr float kMarkScale = 0.55f;  // 143 design px: large enough to cheer, clear of the kana

Object& Mark(Object& layout, eng::Scene& scene, const std::string& name, const std::string& picture,
             const std::string& sound, Vec2 at) {
  Object& mark = Sprite(layout, name, picture, {at.x, at.y, -0.4f}, kMarkOrder, kMarkScale);
  auto& voice = mark.Add<eng::AudioSource>();
  voice.clip = Clip(scene, sound);
  voice.playOnEnable = true;
  voice.SetVolume(0);  // silent until a layout is shown with the sound on
  mark.SetActive(false);
  return mark;
}

Object& BuildLayout(Object& root, eng::Scene& scene, game::GmMng& gm, int n) {
  const LayoutPlan& plan = kLayouts[n];
  Object& layout = root.AddChild("Stage" + std::to_string(n));
  layout.localPosition = {0, 0, kLayoutZ};

  auto& stage = layout.Add<game::StageMng>();
  stage.Space = kSpace;
  stage.gmMng = &gm;
  stage.Nuisance = CoverTemplate(n);

  // The card and the buttons get their pictures with each question.
  stage.QueObj = &Sprite(layout, "QueObj", eng::PictureRef(), {0, plan.cardY, 0}, kFieldOrder);

  for (int b = 0; b < 4; ++b) {
    const Vec2 at = plan.buttons[b];
    Object& btn = Sprite(layout, "Btn" + std::to_string(b), eng::PictureRef(), {at.x, plan.cardY + at.y, -0.1f}, kFieldOrder);
    btn.Add<eng::AudioSource>();
    btn.Add<game::StageBtn>().stageMng = &stage;
    btn.Add<eng::BoxCollider2D>().size = {kButtonTap, kButtonTap};
    stage.Btns[b] = &btn;
  }

  const eng::PictureRef hatena = Pic(scene, "Mark/Hatena");
  for (int h = 0; h < 2; ++h) {
    const Vec2 at = plan.hatenas[h];
    Object& mark = Sprite(layout, "Hatena" + std::to_string(h), hatena, {at.x, plan.cardY + at.y, -0.3f}, kHatenaOrder);
    mark.localRotation = plan.hatenaAngles[h];
    stage.Hatenas[h] = &mark;
  }

  const Vec2 markAt{plan.mark.x, plan.cardY + plan.mark.y};
  stage.Crcts[0] = &Mark(layout, scene, "Correct", "Mark/Correct", "Sound/Correct", markAt);
  stage.Crcts[1] = &Mark(layout, scene, "Wrong", "Mark/Wrong", "Sound/Wrong", markAt);

  layout.SetActive(false);  // shown by Init
  return layout;
}

void Decorate(Object& root, eng::Scene& scene) {
  const eng::PictureRef cloud = Pic(scene, "Deco/Cloud");
  const eng::PictureRef bubble = Pic(scene, "Deco/Bubble");
  const eng::PictureRef flower = Pic(scene, "Deco/Flower");

  struct Deco {
    Vec2 at;
    float speed;
    float scale;
  };
  // Clouds: units per second. The highest one drifts behind the top bar, in the open on tall
  // phones where the bar moves up.
  for (const Deco& d : {Deco{{0.6f, 3.05f}, 0.22f, 0.8f}, Deco{{2.7f, 4.4f}, 0.3f, 1.0f}, Deco{{-1.9f, -3.6f}, 0.16f, 0.7f}}) {
    Object& o = Sprite(root, "Cloud", cloud, {d.at.x, d.at.y, kDecoZ}, kDecoOrder, d.scale);
    o.Add<game::AnimeMng>().speed = d.speed;
  }
  // Bubbles: the wait before each rise.
  for (const Deco& d : {Deco{{-2.75f, -4.35f}, 0.5f, 0.5f}, Deco{{2.8f, -4.0f}, 1.6f, 0.5f}, Deco{{0.15f, -4.65f}, 2.7f, 0.5f}}) {
    Object& o = Sprite(root, "Bubble", bubble, {d.at.x, d.at.y, kDecoZ}, kDecoOrder, d.scale);
    o.Add<game::AnimeMng>().speed = d.speed;
  }

  // The bottom part, pinned to the bottom edge: flowers along the ground. Flowers only rock, so
  // they may move with their part.
  Object& bottom = root.AddChild("GameStgBottom");
  bottom.localPosition = {0, -4.8f, kDecoZ};
  for (const Deco& d : {Deco{{-2.8f, 0.45f}, 0.0f, 0.8f}, Deco{{-1.35f, 0.3f}, 0.7f, 0.6f}, Deco{{1.45f, 0.35f}, 1.3f, 0.65f},
                        Deco{{2.75f, 0.5f}, 0.4f, 0.85f}}) {
    Object& o = Sprite(bottom, "Flower", flower, {d.at.x, d.at.y, 0}, kDecoOrder, d.scale);
    o.Add<game::AnimeMng>().speed = d.speed;
  }

  // The top part, pinned to the top edge: a flower pair framing the title.
  Object& top = root.AddChild("GameStgTop");
  top.localPosition = {0, 4.8f, kDecoZ};
  Sprite(top, "TopFlowerL", flower, {-1.55f, -0.35f, 0}, kDecoOrder, 0.4f);
  Sprite(top, "TopFlowerR", flower, {1.65f, -0.35f, 0}, kDecoOrder, 0.4f);
}

}  // namespace

eng::Template GameScreen() {
  return [](eng::Scene& scene) {
    auto root = scene.NewObject("GameScene");

    // The controller's set-up runs as soon as the screen is created, so its designer fields are
    // filled before the tree goes into the scene.
    auto& gm = root->Add<game::GmMng>();
    gm.ResultScene = ResultScreen();
    // Read when the last answer is right, a second before the result screen is made.
    root->Add<eng::ReadsAhead>().pictures = {"Bg/Result", "Ui/Logo", "Ui/LabelTime", "Ui/BtnTop", "Ui/BtnShare"};

    Background(*root, "Bg/Game", kBgOrder, kBgZ);
    Blocker(*root, kBlockerZ);

    Decorate(*root, scene);

    for (int n = 0; n < 5; ++n) {
      gm.Stages[n] = &BuildLayout(*root, scene, gm, n);
      gm.Texts[n] = Pic(scene, "Title/" + std::to_string(n));
    }

    // The top bar, pinned to the top edge: back button, layout title, remaining questions.
    Object& top = root->AddChild("GameTop");
    top.localPosition = {0, 4.8f, kBarZ};
    Object& back = Sprite(top, "BackBtn", "Ui/BtnBack", {-2.35f, -0.6f, 0}, kBarOrder);
    back.Add<eng::BoxCollider2D>().size = {1.5f, 1.0f};
    back.Add<game::GmMenu>().gameScene = root.get();

    gm.TopText = &Sprite(top, "TopText", eng::PictureRef(), {0.15f, -0.6f, 0}, kBarOrder).Get<eng::SpriteRenderer>();
    gm.QueDig = &Sprite(top, "QueDig", eng::PictureRef(), {2.55f, -0.55f, 0}, kBarOrder).Get<eng::SpriteRenderer>();
    gm.QueObj = &Sprite(top, "QueObj", eng::PictureRef(), {2.55f, -1.2f, 0}, kBarOrder, 0.8f).Get<eng::SpriteRenderer>();
    gm.QueObjs = {Pic(scene, "Que5"), Pic(scene, "Que10")};
    for (int q = 0; q <= 10; ++q) gm.QueNums.push_back(Pic(scene, "Que/" + std::to_string(q)));

    return root;
  };
}

}  // namespace design
