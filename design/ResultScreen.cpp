// The result screen: this game's time, the best time (with the new-record badge), back to the
// title and sharing. Created by the game screen after the last answer.
#include "design/Celebration.hpp"
#include "design/Parts.hpp"
#include "design/Templates.hpp"
#include "engine/audio/Audio.hpp"
#include "engine/core/Context.hpp"
#include "engine/core/Scene.hpp"
#include "engine/gfx/Camera.hpp"
#include "engine/gfx/ReadsAhead.hpp"
#include "engine/gfx/SpriteRenderer.hpp"
#include "game/screens/ResultMenu.hpp"
#include "game/screens/ResultMng.hpp"

namespace design {

namespace {
constexpr float kDigitScale = 1.4f;
constexpr float kDigitPitch = 0.58f;
}  // namespace

eng::Template ResultScreen() {
  return [](eng::Scene& scene) {
    using namespace parts;
    constexpr int o = kResultOrder;
    auto root = scene.NewObject("ResultScene");
    root->localPosition = {0, 0, -4};
    Blocker(*root, 0.5f);
    Background(*root, "Bg/Result", o, 1);

    Sprite(*root, "Logo", "Ui/Logo", {0, 3.55f, 0}, o + 1, 0.7f);
    eng::Object& stamp = Sprite(*root, "ShareStamp", "Ui/ShareStamp", {0, 2.6f, 0}, o + 1);
    stamp.Get<eng::SpriteRenderer>().SetEnabled(false);

    // This game's time.
    Sprite(*root, "LabelTime", "Ui/LabelTime", {-2.1f, 1.55f, 0}, o + 1);
    eng::Object& scrRow = root->AddChild("ScrDigObj");
    const auto scrDigs = DigitRow(scrRow, "ScrDigs", 0.75f, 1.55f, kDigitPitch, o + 1, kDigitScale);
    Sprite(scrRow, "LabelSec", "Ui/LabelSec", {1.75f, 1.45f, 0}, o + 1, 0.8f);

    // The best time; its holder is moved right by the length of the previous best, so it stands a
    // little left of the time row in the design.
    Sprite(*root, "LabelBest", "Ui/LabelBest", {-2.1f, -0.05f, 0}, o + 1);
    eng::Object& bestRow = root->AddChild("BestDigObj");
    bestRow.localPosition = {-0.3f, 0, 0};
    const auto bestDigs = DigitRow(bestRow, "BestDigs", 0.75f, -0.05f, kDigitPitch, o + 1, kDigitScale);
    Sprite(bestRow, "LabelSec", "Ui/LabelSec", {1.75f, -0.15f, 0}, o + 1, 0.8f);

    eng::Object& newRec = Sprite(*root, "NewRec", "Mark/NewRec", {1.75f, 0.78f, -0.1f}, o + 3);
    newRec.localRotation = 8;
    newRec.Get<eng::SpriteRenderer>().SetEnabled(false);

    eng::Object& topBtn = Sprite(*root, "TopBtn", "Ui/BtnTop", {1.4f, -1.9f, 0}, o + 2);
    TapArea(topBtn);
    topBtn.Add<game::ResultMenu>().InstGmObj = root.get();
  // The title screen comes back on the release; its background is read again from the press.
  topBtn.Add<eng::ReadsAhead>().pictures = {"Bg/Title"};

    eng::Object& shareBtn = Sprite(*root, "ShareBtn", "Ui/BtnShare", {0, -3.25f, 0}, o + 2);
    TapArea(shareBtn);
    shareBtn.Add<game::ResultMenu>().InstGmObj = &stamp;

    // Buttons of the design that the screen hides at once.
    eng::Object& rank = root->AddChild("RankBtn");
    rank.localPosition = {-2.0f, -1.9f, 0};
    eng::Object& tesmir = root->AddChild("TesmirBtn");
    tesmir.localPosition = {2.0f, -3.25f, 0};

    auto& sound = root->Add<eng::AudioSource>();
    sound.clip = Clip(scene, "Sound/Fanfare");

    // Confetti between the background and the rows, stars at the corners of the rows; both
    // start with the screen's first frame, once the creation steps have shown or hidden NewRec.
    auto& party = root->Add<Celebration>();
    party.NewRec = &newRec.Get<eng::SpriteRenderer>();
    for (int i = 0; i < 5; ++i) party.Confetti.push_back(Pic(scene, "Deco/Confetti" + std::to_string(i)));
    party.Star = Pic(scene, "Deco/Star");
    party.StarPlaces = {{-2.7f, 2.5f}, {2.7f, 2.5f}, {-2.6f, -1.9f}, {2.6f, -1.9f}, {-2.6f, -3.25f}, {2.6f, -3.25f}};
    const eng::Camera* camera = scene.Ctx().mainCamera;
    party.top = (camera ? camera->orthographicSize : 7.2f) + 0.4f;
    party.sortingOrder = o;
    party.localZ = 0.8f;  // in front of the background (z 1)

    auto& mng = root->Add<game::ResultMng>();
    mng.NewRec = &newRec.Get<eng::SpriteRenderer>();
    mng.BestDigObj = &bestRow;
    mng.BestDigs = bestDigs;
    mng.ScrDigs = scrDigs;
    mng.RankBtn = &rank;
    mng.TopBtn = &topBtn;
    mng.TesmirBtn = &tesmir;
    return root;
  };
}

}  // namespace design
