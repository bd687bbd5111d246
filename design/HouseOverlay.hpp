#pragma once
#include <memory>

#include "engine/core/Component.hpp"

namespace eng {
class AdPlatform;
class App;
class ConsentService;
class Object;
class StoreReview;
class TrackingAuthorization;
class WebViewFactory;
}  // namespace eng

namespace design {

// Owns the desktop stand-ins of the house client's outside facilities (web view, consent
// service, ad platform, tracking authorization, store review) and puts them into
// Context::services. Outcomes come from the settings consent.outcome, review.outcome and
// ads.init_frames.
class HouseServices : public eng::Component {
  ENG_COMPONENT(HouseServices)
 public:
  ~HouseServices() override;

  std::unique_ptr<eng::WebViewFactory> webViews;
  std::unique_ptr<eng::ConsentService> consent;
  std::unique_ptr<eng::AdPlatform> ads;
  std::unique_ptr<eng::TrackingAuthorization> tracking;
  std::unique_ptr<eng::StoreReview> review;

 private:
  friend HouseServices& InstallHouseServices(eng::App& app, eng::Object& platform);
  eng::Context* ctx_ = nullptr;
};

HouseServices& InstallHouseServices(eng::App& app, eng::Object& platform);

}  // namespace design
