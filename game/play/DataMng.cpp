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
  // The session must not point into the music object after it; the clips go with the mixer.
  // The scene goes before the session, so the session is still there.
  DataState& data = Session::Of(Ctx()).data;
  if (data.mng != this) return;
  data.mng = nullptr;
  data.mainBgm = nullptr;
  data.mainBgmObj = nullptr;
  data.voices.fill(nullptr);
}

void DataMng::OnEnable() {
  eng::Context& ctx = Ctx();
  Session& session = Session::Of(ctx);
  DataState& data = session.data;
  data.mng = this;
  data.mainBgm = Owner().Find<eng::AudioSource>();
  data.mainBgmObj = &Owner();

  std::vector<std::string> paths;
  for (std::size_t k = 0; k < data.voices.size(); ++k) paths.push_back("Voice/" + std::to_string(k));
  ctx.Resources().LoadClips(paths);
  for (std::size_t k = 0; k < data.voices.size(); ++k) data.voices[k] = ctx.Resources().LoadClip(paths[k]);

  eng::Prefs& prefs = ctx.Prefs();
  const int modes = static_cast<int>(session.modes.size());
  for (int m = 0; m < modes; ++m) {
    const std::string key = BestKey(m);
    if (!prefs.HasKey(key)) prefs.SetFloat(key, 9999.0f);  // 9999: no recorded time
  }

  session.tesmir.OfflinePermission = true;
}

void DataMng::AdSetting() {
  // House client: the consent step's entry.
  if (CmnMng* cmn = Session::Of(Ctx()).cmn.mng) cmn->AdInit();
}

bool DataMng::SoundOn(const eng::Context& ctx) { return ctx.Prefs().GetInt(pref::kSetBgmFlag) == 0; }

}  // namespace game
