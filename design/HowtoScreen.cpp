// The how-to screen: three pictures a child who cannot read yet can follow (drag the covers off,
// tap the matching kana, see the ○), a voice that says what they show, and the back button.
#include "design/Parts.hpp"
#include "design/Templates.hpp"
#include "engine/audio/Audio.hpp"
#include "engine/core/Context.hpp"
#include "engine/core/Scene.hpp"
#include "game/play/DataMng.hpp"
#include "game/screens/HowtoMenu.hpp"

namespace design {

eng::Template HowtoScreen() {
  return [](eng::Scene& scene) {
    using namespace parts;
    auto root = scene.NewObject("HowtoScene");
    root->localPosition = {0, 0, -2};
    Blocker(*root, 0.5f);
    Background(*root, "Bg/Howto", kHowtoOrder, 1);

    // Top bar: its origin is the top edge of the screen.
    eng::Object& top = root->AddChild("HowtoTop");
    top.localPosition = {0, 4.8f, 0};
    eng::Object& back = Sprite(top, "BackBtn", "Ui/BtnBack", {-2.2f, -0.62f, 0}, kHowtoOrder + 2);
    TapArea(back);
    back.Add<game::HowtoMenu>().TargetObj = root.get();

    // The pictures carry their step numbers 1 2 3. They stand below the back button on a 3:4
    // tablet (4.27 units up to the top edge), and still fit when the content moves down 0.48.
    eng::Object& content = root->AddChild("HowtoContent");
    const float ys[3] = {2.01f, -0.22f, -2.45f};
    for (int i = 0; i < 3; ++i) {
      const std::string n = std::to_string(i + 1);
      Sprite(content, "Step" + n, "Howto/" + n, {0, ys[i], 0}, kHowtoOrder + 1, 0.8f);
    }

    // The narration starts with the screen (with the sound on) and ends with it: the source stops
    // when the screen is destroyed.
    auto& narration = root->Add<eng::AudioSource>();
    narration.clip = Clip(scene, "Sound/Howto");
    narration.playOnEnable = game::DataMng::SoundOn(scene.Ctx());
    return root;
  };
}

}  // namespace design
