#pragma once
// The main scene in the headless app, with the house client pointed at a test server on
// 127.0.0.1 and the platform's openers replaced by recording ones.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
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
#include "tests/support/HeadlessApp.hpp"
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
  // Wall-clock seconds, long enough for a loaded machine running sanitized tests side by side:
  // the test server answers at once, and tests that let a request time out set their own.
  int timeout = 20;
  std::string consent = "not_required";
  std::string review = "completed";
  int width = 540, height = 960;
  bool render = false;
  bool desktopWebView = false;       // the desktop's own web view instead of the recording one
  std::vector<std::pair<std::string, std::string>> more;  // further settings
  eng::ServicesDef services;         // further facilities of the run's own
};

// The main scene on a fresh headless app (so a fresh session), with the house client's settings.
class HouseRun : public eng::testsupport::HeadlessApp {
 public:
  explicit HouseRun(const Options& o) : HeadlessApp(Def(o)) {
    design::BuildGameMainScene(Scene());
  }

  static eng::testsupport::HeadlessAppDef Def(const Options& o) {
    eng::testsupport::HeadlessAppDef d;
    d.render = o.render;
    d.echoLog = std::getenv("HOUSE_TEST_ECHO") != nullptr;
    d.width = o.width;
    d.height = o.height;
    d.seed = 7;
    d.settings = {{"lang", o.lang},
                  {"clock.utc_offset_hours", std::to_string(o.utcOffsetHours)},
                  {"house.base_url", o.baseUrl},
                  {"house.timeout", std::to_string(o.timeout)},
                  {"house.site_url", "https://www.mitokaro.example"},
                  {"store.url", "https://play.google.com"},
                  {"social.url", "https://mitokaro.example/official-twitter"},
                  {"house.bundle", "test.bundle"},
                  {"consent.outcome", o.consent},
                  {"review.outcome", o.review}};
    for (const auto& kv : o.more) d.settings.push_back(kv);
    // The openers record what they were asked; the web view records its calls unless the test
    // wants the desktop's, which hands its page to the recording URL opener.
    d.services = o.services;
    d.recordUrls = true;
    d.recordWebViews = !o.desktopWebView;
    return d;
  }

  game::Tesmir& Tesmir() { return *Session().tesmir.mng; }

  // Frames (with a short sleep, so the network gets real time) until pred() holds, for at most
  // `wallSeconds` of real time.
  bool Until(const std::function<bool()>& pred, double wallSeconds = 20) {
    return UntilWall(pred, wallSeconds, {std::chrono::microseconds(300), true});
  }

  bool ChainDone() {
    const game::Tesmir* house = Session().tesmir.mng;
    return house && !house->ChainRunning();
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
  bool Tap(const eng::Object& o) { return TapUi(o); }
};

}  // namespace housetest
