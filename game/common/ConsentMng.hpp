#pragma once
#include <memory>
#include <optional>
#include <string>

#include "engine/core/Component.hpp"
#include "engine/platform/Consent.hpp"

namespace eng {
class AdInitOp;
}

namespace game {

// The last stage of start-up: the consent-management service brings the user's consent up to
// date and shows its form when one is required; then the advertising platform is initialized
// and the loading screen is told to offer its start control.
class ConsentMng : public eng::Component {
  ENG_COMPONENT(ConsentMng)
 public:
  // mng is the session's (ConsentState).

  ~ConsentMng() override;

  void OnEnable() override;
  void Init();
  void OnConsentInfoUpdated(const std::optional<eng::ConsentError>& consentError);

  const eng::ConsentRequestParameters& RequestParameters() const { return request_; }

 private:
  eng::Task AwaitUpdate(std::shared_ptr<eng::ConsentOp> op);
  eng::Task AwaitForm(std::shared_ptr<eng::ConsentOp> op);
  eng::Task AwaitAds(std::shared_ptr<eng::AdInitOp> op);
  void OnFormDismissed(const std::optional<eng::ConsentError>& formError);
  void HandOver();

  eng::ConsentRequestParameters request_;
};

}  // namespace game
