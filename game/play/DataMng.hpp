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
  // mng, Area, mainBgm, mainBgmObj and voices are the session's (DataState).

  ~DataMng() override;

  void OnEnable() override;

  // Entry of the start-up consent step.
  void AdSetting();

  // The sound switch: the preference "setBgmFlag" reads 0.
  static bool SoundOn(const eng::Context& ctx);
};

}  // namespace game
