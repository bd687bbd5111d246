#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/Component.hpp"

namespace eng {
class Object;
class Text;
}  // namespace eng

namespace game {

// What a button of the loading screen does (LoadMng::MenuCtr).
enum class LoadMenu { Start, Privacy, Contact };
// The text by which a button names its action: "start", "privacy", "contact", exact and
// case-sensitive.
std::optional<LoadMenu> LoadMenuNamed(std::string_view type);

// The loading screen: covers everything while the house client starts up, shows the version and
// offers start, privacy and contact. Start fades it out over the title screen for good.
class LoadMng : public eng::Component {
  ENG_COMPONENT(LoadMng)
 public:
  // mng is the session's (LoadState).

  eng::Object* StartScene = nullptr;
  eng::Object* LoadingTextObj = nullptr;
  eng::Object* StartButton = nullptr;
  eng::Object* PrivacyButton = nullptr;
  eng::Object* ContactButton = nullptr;
  eng::Text* VersionText = nullptr;

  ~LoadMng() override;
  void OnEnable() override;

  void Init() {}  // kept only because the design has it: empty
  void ChangeStart();
  // A type that names no action does nothing.
  void MenuCtr(std::string_view type);
  void MenuCtr(LoadMenu action);
  void ChangeColor(float trans);
  void DisableEnd();

  // The support mail link of the contact button.
  static std::string ContactMailLink(std::string_view address, std::string_view appVersion);

 private:
  bool handedOver_ = false;
  bool started_ = false;
};

}  // namespace game
