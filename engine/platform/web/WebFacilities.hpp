#pragma once
#include <functional>
#include <memory>
#include <string>

#include "engine/core/Log.hpp"
#include "engine/platform/ShareSheet.hpp"
#include "engine/platform/UrlOpener.hpp"

// The browser's outside facilities: the Web Share API, a new tab for addresses, web pages in a
// frame over the canvas (WebWebView.hpp), and the desktop's stand-ins for what a browser does not have (consent, ads, tracking, review).

namespace eng {

struct Context;
class Services;
struct ServicesDef;
class ScreenCapture;
class Settings;

// Fills every entry of `services`: the run's own where `own` makes one, the browser's otherwise.
void FillWebFacilities(Services& services, const ServicesDef& own, Context& ctx, const Settings& settings,
                       const std::function<std::shared_ptr<ScreenCapture>()>& capture);

// The Web Share API with the picture as a file where the browser shares files; otherwise the
// picture is downloaded and the text and link copied.
class WebShareSheet : public ShareSheet {
 public:
  explicit WebShareSheet(Log& log) : log_(log) {}
  void Share(const std::string& text, const std::string& link, const std::string& imagePath) override;

 private:
  Log& log_;
};

// Opens http, https and mailto addresses in a new tab that cannot reach back into the game.
class WebUrlOpener : public UrlOpener {
 public:
  explicit WebUrlOpener(Log& log) : log_(log) {}
  bool Open(const std::string& url) override;

 private:
  Log& log_;
};

namespace web {
// A mouse event (0 press, 1 move, 2 release) dispatched on the canvas at a place in CSS pixels,
// as the browser dispatches a real one.
void DispatchMouse(int kind, float x, float y);
}  // namespace web

}  // namespace eng
