#pragma once

namespace eng {

class ShareSheet;
class UrlOpener;
class WebViewFactory;
class ConsentService;
class AdPlatform;
class TrackingAuthorization;
class StoreReview;
class ScreenCapture;

// The outside facilities of a phone, each an interface with a desktop stand-in and a scripted one
// for tests. Reached through Context::services; any entry may be null where nothing stands behind it.
class Services {
 public:
  ShareSheet* share = nullptr;
  UrlOpener* urls = nullptr;
  WebViewFactory* webViews = nullptr;
  ConsentService* consent = nullptr;
  AdPlatform* ads = nullptr;
  TrackingAuthorization* tracking = nullptr;
  StoreReview* review = nullptr;
  ScreenCapture* capture = nullptr;
};

}  // namespace eng
