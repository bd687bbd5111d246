#pragma once
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Input.hpp"
#include "engine/core/Log.hpp"
#include "engine/platform/ScreenCapture.hpp"
#include "engine/platform/ShareSheet.hpp"
#include "engine/platform/Tracking.hpp"
#include "engine/platform/UrlOpener.hpp"
#include "engine/platform/WebView.hpp"

// The headless platform's outside facilities, for tests: each records what it was asked and
// answers as the test sets it. A test hands them to the app through AppOptions::services.

namespace eng {

// Records every call for tests.
class ScriptedShareSheet : public ShareSheet {
 public:
  struct Call {
    std::string text;
    std::string link;
    std::string imagePath;
    bool operator==(const Call&) const = default;
  };
  std::vector<Call> calls;

  void Share(const std::string& text, const std::string& link, const std::string& imagePath) override {
    calls.push_back({text, link, imagePath});
  }
};


// Records the addresses it would have opened, and refuses like the desktop one.
class ScriptedUrlOpener : public UrlOpener {
 public:
  explicit ScriptedUrlOpener(Log& log) : log_(log) {}
  std::vector<std::string> opened;
  std::vector<std::string> refused;
  bool Open(const std::string& url) override;

 private:
  Log& log_;
};


// Records every call, in order, as text ("create", "frame", "spinner on", "back off",
// "load <url>", "show", "destroy"), for tests.
class ScriptedWebViewFactory : public WebViewFactory {
 public:
  ScriptedWebViewFactory() : calls_(std::make_shared<std::vector<std::string>>()) {}
  WebView& Create(Scene& scene) override;
  void Destroy(WebView& view) override;

  const std::vector<std::string>& Calls() const { return *calls_; }
  int Count(const std::string& call) const;
  int CountPrefix(const std::string& prefix) const;

 private:
  std::shared_ptr<std::vector<std::string>> calls_;  // shared with the views, which may outlive us
};


// A facility that exists, with a status and an answer set by the test.
class ScriptedTracking : public TrackingAuthorization {
 public:
  explicit ScriptedTracking(const Time& time) : time_(time) {}
  bool available = true;
  TrackingStatus status = TrackingStatus::Denied;
  TrackingStatus answer = TrackingStatus::Authorized;
  int requests = 0;

  bool IsAvailable() const override { return available; }
  TrackingStatus CurrentStatus() const override { return available ? status : TrackingStatus::NotSupported; }
  std::shared_ptr<TrackingRequestOp> RequestAuthorization() override;

 private:
  const Time& time_;
};


// Records the paths and answers as told; writes no file.
class ScriptedScreenCapture : public ScreenCapture {
 public:
  std::vector<std::string> paths;
  bool outcome = true;
  bool Capture(const std::string& path) override {
    paths.push_back(path);
    return outcome;
  }
};


}  // namespace eng
