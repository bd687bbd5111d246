#pragma once
#include <array>
#include <string>

#include "engine/audio/Audio.hpp"
#include "engine/core/Component.hpp"

namespace eng {
struct Context;
class Object;
}  // namespace eng

namespace game {

// What several screens share: the background music player, the 46 kana voices and the area code
// the house client learns. Sits on the music object, which lives for the whole run.
class DataMng : public eng::Component {
  ENG_COMPONENT(DataMng)
 public:
  static inline DataMng* mng = nullptr;
  static inline std::string Area;  // empty until the house client's start-up writes it
  static inline eng::AudioSource* mainBgm = nullptr;
  static inline eng::Object* mainBgmObj = nullptr;
  static inline std::array<eng::ClipRef, 46> voices{};  // entry k: the voice of kana k

  ~DataMng() override;

  void OnEnable() override;

  // Entry of the start-up consent step.
  void AdSetting();

  // The sound switch: the preference "setBgmFlag" reads 0.
  static bool SoundOn(const eng::Context& ctx);
};

}  // namespace game
