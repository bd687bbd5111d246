#pragma once
#include <string>

#include "engine/core/Component.hpp"

namespace game {

// The application-wide manager: device identifier and sound default at start-up, the back key,
// the consent step's two ends and the clean-up at quit. Its object also carries the full-screen
// tap area that keeps taps off the title screen until the loading screen has faded out.
class CmnMng : public eng::Component {
  ENG_COMPONENT(CmnMng)
 public:
  // mng, UUID and processFlag are the session's (CmnState).

  ~CmnMng() override;

  void OnEnable() override;
  void Start() override;  // the start-up steps, before the first frame update
  void Update() override;
  void OnDestroy() override;

  void makeUUIDmock();

  // Consent step (the house client's consent component drives these).
  void AdInit();
  void InitializedAds();

  // Deletes the cached screenshot; runs once however the app ends.
  void QuitCleanUp();

 private:
  bool cleanedUp_ = false;
  bool decoderInstalled_ = false;
  std::string cachedShot_;  // kept so the clean-up still works while the platform goes away
};

}  // namespace game
