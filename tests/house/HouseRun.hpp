#pragma once
#include "tests/support/TempDir.hpp"
// The main scene in the headless app, with the house client pointed at a test server on
// 127.0.0.1 and the platform's openers replaced by recording ones.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "design/MainSceneBuild.hpp"
#include "engine/app/App.hpp"
#include "engine/core/Scene.hpp"
#include "engine/gfx/BoxCollider2D.hpp"
#include "engine/io/Prefs.hpp"
#include "engine/platform/Services.hpp"
#include "engine/platform/UrlOpener.hpp"
#include "engine/platform/WebView.hpp"
#include "engine/ui/Ui.hpp"
#include "engine/ui/UiSystem.hpp"
#include "engine/platform/headless/ScriptedFacilities.hpp"
#include "game/common/CmnMng.hpp"
#include "game/house/Tesmir.hpp"
#include "game/play/DataMng.hpp"
#include "game/screens/LoadMng.hpp"
#include "tests/support/HouseTestServer.hpp"
#include "tests/support/RefusingPort.hpp"

namespace housetest {

using Server = eng::testsupport::HouseTestServer;

using ::TempDir;

using eng::testsupport::RefusingPort;

struct Options {
  std::string baseUrl;               // the house web service
  std::string lang = "ja";
  int utcOffsetHours = 9;
  int timeout = 5;
  std::string consent = "not_required";
  std::string review = "completed";
  int width = 540, height = 960;
  bool render = false;
  bool desktopWebView = false;       // the desktop's own web view instead of the recording one
  std::vector<std::pair<std::string, std::string>> more;  // further settings
  eng::ServicesDef services;         // further facilities of the run's own
};

class HouseRun {
 public:
  explicit HouseRun(const Options& o) {
    ResetSharedFields();
    eng::AppOptions a;
    a.headless = true;
    a.render = o.render;
    a.audio = false;
    a.echoLog = std::getenv("HOUSE_TEST_ECHO") != nullptr;
    a.width = o.width;
    a.height = o.height;
    a.seed = 7;
#ifdef MOJI_TEST_ASSETS
    a.assetsDir = MOJI_TEST_ASSETS;
#endif
    a.settingOverrides = {{"data_dir", data_.Path() + "/data"},
                          {"cache_dir", data_.Path() + "/cache"},
                          {"lang", o.lang},
                          {"clock.utc_offset_hours", std::to_string(o.utcOffsetHours)},
                          {"house.base_url", o.baseUrl},
                          {"house.timeout", std::to_string(o.timeout)},
                          {"house.site_url", "https://www.mitokaro.example"},
                          {"store.url", "https://play.google.com"},
                          {"social.url", "https://mitokaro.example/official-twitter"},
                          {"house.bundle", "test.bundle"},
                          {"consent.outcome", o.consent},
                          {"review.outcome", o.review}};
    for (const auto& kv : o.more) a.settingOverrides.push_back(kv);
    // The openers record what they were asked; the web view records its calls unless the test
    // wants the desktop's, which hands its page to the recording URL opener.
    a.services = o.services;
    a.services.urls = [this](eng::Context& c) { return urls_ = std::make_shared<eng::ScriptedUrlOpener>(c.log); };
    if (!o.desktopWebView) a.services.webViews = [this](eng::Context&) { return webViews_; };
    app_ = std::make_unique<eng::App>(a);
    design::BuildGameMainScene(app_->GetScene());
  }

  // The house client's shared fields as a fresh process has them, for several runs in one test.
  static void ResetSharedFields() {
    game::Tesmir::iPadModelList = {"iPad8", "iPad13", "iPad14"};
    game::Tesmir::iPhoneList = {{1125, 2436}, {828, 1792}, {1242, 2688}, {1080, 2340},
                                {1170, 2532}, {1284, 2778}, {1080, 2338}};
    game::Tesmir::AppID.clear();
    game::Tesmir::Version.clear();
    game::Tesmir::ReviewVer = "0.0.0";
    game::Tesmir::OfflinePermission = false;
    game::Tesmir::MaintenanceFlag = false;
    game::DataMng::Area.clear();
    game::CmnMng::processFlag = false;
  }

  eng::App& App() { return *app_; }
  eng::Scene& Scene() { return app_->GetScene(); }
  eng::Log& Log() { return app_->GetLog(); }
  eng::Prefs& Prefs() { return app_->GetPrefs(); }
  eng::ScriptedUrlOpener& Urls() { return *urls_; }
  eng::ScriptedWebViewFactory& WebViews() { return *webViews_; }
  game::Tesmir& Tesmir() { return *game::Tesmir::mng; }

  // Frames (with a short sleep, so the network gets real time) until pred() holds, for at most
  // `wallSeconds` of real time.
  bool Until(const std::function<bool()>& pred, double wallSeconds = 20) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(wallSeconds);
    while (!pred()) {
      if (std::chrono::steady_clock::now() >= end) return false;
      app_->Frame();
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    return true;
  }
  // Game time.
  void Seconds(double s) {
    const double until = app_->Ctx().time.time + s;
    while (app_->Ctx().time.time + 1e-9 < until) app_->Frame();
  }

  bool ChainDone() { return game::Tesmir::mng && !game::Tesmir::mng->ChainRunning(); }
  bool StartShown() {
    game::LoadMng* m = game::LoadMng::mng;
    return m && m->StartButton && m->StartButton->ActiveInHierarchy();
  }
  bool Active(const eng::Object* o) { return o && o->ActiveInHierarchy(); }
  bool OverlayOn() { return Tesmir().canvas && Tesmir().canvas->Enabled(); }
  bool BlockerOn() { return Tesmir().boxCollider && Tesmir().boxCollider->Enabled(); }

  // Runs the chain to its end and a little beyond (the consent step takes a few frames).
  bool RunChain() {
    if (!Until([&] { return ChainDone(); })) return false;
    Seconds(0.3);
    return true;
  }

  // A tap on a user-interface element where it is drawn now.
  bool Tap(const eng::Object& o) {
    const eng::Vec2 at = eng::UiScreenCenter(Scene(), o);
    if (at.x < 0 && at.y < 0) return false;
    app_->TapScreen(at);
    return true;
  }
  eng::Object* Find(const std::string& name) { return Scene().FindAny(name); }

  int LogCount(const std::string& fragment) {
    int n = 0;
    for (const auto& e : Log().Entries()) n += e.text.find(fragment) != std::string::npos;
    return n;
  }

 private:
  TempDir data_;
  std::shared_ptr<eng::ScriptedWebViewFactory> webViews_ = std::make_shared<eng::ScriptedWebViewFactory>();
  std::shared_ptr<eng::ScriptedUrlOpener> urls_;
  std::unique_ptr<eng::App> app_;
};

}  // namespace housetest
