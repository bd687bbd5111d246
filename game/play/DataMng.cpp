#include "game/play/DataMng.hpp"

#include "engine/core/Context.hpp"
#include "engine/core/Object.hpp"
#include "engine/io/Prefs.hpp"
#include "engine/io/Resources.hpp"
#include "game/common/CmnMng.hpp"
#include "game/common/Session.hpp"
#include "game/common/PrefKeys.hpp"
#include "game/house/Tesmir.hpp"

namespace game {

DataMng::~DataMng() {
  // The statics must not outlive the music object they point into; the clips go with the mixer.
  if (mng != this) return;
  mng = nullptr;
  mainBgm = nullptr;
  mainBgmObj = nullptr;
  voices.fill(nullptr);
}

void DataMng::OnEnable() {
  mng = this;
  mainBgm = Owner().Find<eng::AudioSource>();
  mainBgmObj = &Owner();

  eng::Context& ctx = Ctx();
  std::vector<std::string> paths;
  for (std::size_t k = 0; k < voices.size(); ++k) paths.push_back("Voice/" + std::to_string(k));
  ctx.Resources().LoadClips(paths);
  for (std::size_t k = 0; k < voices.size(); ++k) voices[k] = ctx.Resources().LoadClip(paths[k]);

  eng::Prefs& prefs = ctx.Prefs();
  const int modes = static_cast<int>(Session::Of(ctx).modes.size());
  for (int m = 0; m < modes; ++m) {
    const std::string key = BestKey(m);
    if (!prefs.HasKey(key)) prefs.SetFloat(key, 9999.0f);  // 9999: no recorded time
  }

  Tesmir::OfflinePermission = true;
}

void DataMng::AdSetting() {
  // House client: the consent step's entry.
  if (CmnMng::mng) CmnMng::mng->AdInit();
}

bool DataMng::SoundOn(const eng::Context& ctx) { return ctx.Prefs().GetInt(pref::kSetBgmFlag) == 0; }

}  // namespace game
