#pragma once
#include <functional>
#include <memory>

namespace eng {

struct Context;
class ShareSheet;
class UrlOpener;
class WebViewFactory;
class ConsentService;
class AdPlatform;
class TrackingAuthorization;
class StoreReview;
class ScreenCapture;

// The outside facilities of a phone, each an interface with a desktop stand-in and a scripted one
// for tests. The app holds them for its whole run and fills every entry: Context::services is
// never null in a running app, and neither is any entry of it.
class Services {
 public:
  std::shared_ptr<ShareSheet> share;
  std::shared_ptr<UrlOpener> urls;
  std::shared_ptr<WebViewFactory> webViews;
  std::shared_ptr<ConsentService> consent;
  std::shared_ptr<AdPlatform> ads;
  std::shared_ptr<TrackingAuthorization> tracking;
  std::shared_ptr<StoreReview> review;
  std::shared_ptr<ScreenCapture> capture;
};

// What a run brings of its own (tests bring recorders): for each facility, how to make it once the
// app's clock, log and settings exist. An entry left empty gets the platform's own.
struct ServicesDef {
  template <class T>
  using Make = std::function<std::shared_ptr<T>(Context&)>;
  Make<ShareSheet> share;
  Make<UrlOpener> urls;
  Make<WebViewFactory> webViews;
  Make<ConsentService> consent;
  Make<AdPlatform> ads;
  Make<TrackingAuthorization> tracking;
  Make<StoreReview> review;
  Make<ScreenCapture> capture;
};

}  // namespace eng
