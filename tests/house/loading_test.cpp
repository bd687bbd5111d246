// A child on the loading screen is never stuck: whatever is tapped while the start-up requests
// run, and whatever the server answers, start-up ends on the start button or on a notice the
// child can see and tap.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/net/Http.hpp"
#include "engine/platform/Consent.hpp"
#include "engine/platform/desktop/DesktopFacilities.hpp"
#include "game/house/TesmirWebViewMng.hpp"
#include "tests/house/HouseRun.hpp"

namespace housetest {
namespace {

using Clock = std::chrono::steady_clock;

// Holds every request at the server until the test lets it through, so that taps land at chosen
// points of the chain whatever the speed of the machine. The state is shared with the server's
// handler threads, which may still run it after the gate has gone.
class RequestGate {
 public:
  explicit RequestGate(Server& server) : server_(server), state_(std::make_shared<State>()) {
    server.OnRequest([s = state_](const Server::Request&) {
      std::unique_lock lock(s->mutex);
      const int mine = s->arrived++;
      s->cv.notify_all();
      s->cv.wait(lock, [&] { return s->open || s->released > mine; });
    });
  }
  ~RequestGate() {
    server_.OnRequest(nullptr);
    Open();
  }
  RequestGate(const RequestGate&) = delete;
  RequestGate& operator=(const RequestGate&) = delete;

  // A request waits at the gate.
  bool Holding() const {
    std::lock_guard lock(state_->mutex);
    return !state_->open && state_->arrived > state_->released;
  }
  void ReleaseOne() {
    std::lock_guard lock(state_->mutex);
    if (state_->released < state_->arrived) ++state_->released;
    state_->cv.notify_all();
  }
  void Open() {
    std::lock_guard lock(state_->mutex);
    state_->open = true;
    state_->cv.notify_all();
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable cv;
    int arrived = 0;
    int released = 0;
    bool open = false;
  };
  Server& server_;
  std::shared_ptr<State> state_;
};

// The controls a child can reach during start-up, by object name.
const std::vector<std::string>& ControlNames() {
  static const std::vector<std::string> names = {
      "StartButton",   "PrivacyButton",     "ContactButton", "CloseButton",  "NetworkButton",
      "UpdateButton",  "MaintenanceButton", "NewsCheckObj",  "NewsCloseObj", eng::StandInConsentService::kAgreeName};
  return names;
}

// The notices that can end start-up, each with the control that must answer a tap.
struct NoticeControl {
  eng::Object* game::Tesmir::*panel;
  const char* control;
};
const std::vector<NoticeControl>& Notices() {
  static const std::vector<NoticeControl> notices = {{&game::Tesmir::AlertNetwork, "NetworkButton"},
                                                     {&game::Tesmir::AlertUpdate, "UpdateButton"},
                                                     {&game::Tesmir::AlertMaintenance, "MaintenanceButton"},
                                                     {&game::Tesmir::AlertNews, "NewsCloseObj"}};
  return notices;
}

// A launch with the house client behind a gate, the loading screen's controls counted as they
// are clicked, and the frame loop stepped so that the network never decides when a step lands.
class Launch {
 public:
  explicit Launch(Options o, const std::function<void(Server&)>& answers) : gate_(server_) {
    answers(server_);
    o.baseUrl = server_.BaseUrl();
    o.timeout = 30;  // never reached: the gate lets each request through within the walk
    run_ = std::make_unique<HouseRun>(o);
    for (const std::string& name : ControlNames()) Count(name);
    SettleNetwork();
  }
  ~Launch() {
    run_.reset();  // cancels what is in flight before the gate lets the server answer it
  }

  HouseRun& Run() { return *run_; }
  RequestGate& Gate() { return gate_; }
  int Clicks(const std::string& name) { return clicks_[name]; }

  // After every frame: a request the chain has sent is either finished or waiting at the gate.
  void SettleNetwork() {
    eng::HttpClient* http = run_->App().Ctx().http;
    if (!http) return;
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (http->Running() > 0 && !gate_.Holding() && Clock::now() < end) {
      http->Poll();
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  }
  // Lets the held request through and waits, between frames, until its answer is in.
  void ReleaseOne() {
    if (!gate_.Holding()) return;
    gate_.ReleaseOne();
    SettleNetwork();
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) {
      run_->App().Frame();
      SettleNetwork();
    }
  }
  // A real pointer press and release, a frame each, `hold` frames apart.
  void Press(eng::Vec2 at, eng::Vec2 releaseAt, int hold) {
    run_->App().PointerPress(at);
    Frames(1);
    if (hold > 0) Frames(hold);
    run_->App().PointerRelease(releaseAt);
    Frames(1);
  }
  void Tap(eng::Vec2 at) { Press(at, at, 0); }

  // Where a control is drawn now, if it is.
  std::optional<eng::Vec2> DrawnAt(const std::string& name) {
    eng::Object* o = run_->Find(name);
    if (!o || !o->ActiveInHierarchy()) return std::nullopt;
    const eng::Vec2 at = eng::UiScreenCenter(run_->Scene(), *o);
    if (!OnScreen(at)) return std::nullopt;
    return at;
  }
  bool OnScreen(eng::Vec2 at) const {
    const eng::Context& ctx = run_->App().Ctx();
    return at.x >= 0 && at.y >= 0 && at.x < static_cast<float>(ctx.screenWidth) &&
           at.y < static_cast<float>(ctx.screenHeight);
  }

  // A press at the control's centre would press its button: it is drawn, nothing lies over it.
  bool Reachable(const std::string& name) {
    const auto at = DrawnAt(name);
    if (!at) return false;
    eng::Object* o = run_->Find(name);
    const eng::UiDispatch probe(run_->Scene());
    return o && eng::UiDispatch::ButtonFor(probe.HitTest(*at)) == o->Find<eng::Button>();
  }
  // A real tap on the control reaches its button.
  bool TapReaches(const std::string& name) {
    const auto at = DrawnAt(name);
    if (!at) return false;
    const int before = Clicks(name);
    const bool agree = name == eng::StandInConsentService::kAgreeName;
    Tap(*at);
    return agree ? run_->Find(eng::StandInConsentService::kFormName) == nullptr ||
                       !run_->Find(eng::StandInConsentService::kFormName)->ActiveInHierarchy()
                 : Clicks(name) > before;
  }

  // The notice's panel is on an enabled overlay that is drawn, and nothing covers its centre.
  bool NoticeVisible(eng::Object* panel) {
    game::Tesmir& t = run_->Tesmir();
    if (!panel || !panel->ActiveInHierarchy() || !t.canvas || !t.canvas->Enabled()) return false;
    bool drawn = false;
    for (eng::Canvas* c : eng::CanvasesInOrder(run_->Scene())) drawn = drawn || c == t.canvas;
    if (!drawn) return false;
    for (const eng::UiElement& e : eng::UiElements(*t.canvas)) {
      if (e.object != panel) continue;
      const eng::Image* picture = panel->Find<eng::Image>();
      if (e.width <= 0 || e.height <= 0 || !picture || !picture->Enabled()) return false;
      if (!picture->sprite && picture->color.a <= 0) return false;
      const eng::Vec2 at = eng::CanvasToScreen(*t.canvas, e.Center());
      if (!OnScreen(at)) return false;
      const eng::UiDispatch probe(run_->Scene());
      for (eng::Object* hit = probe.HitTest(at); hit; hit = hit->Parent()) {
        if (hit == panel) return true;
      }
      return false;
    }
    return false;
  }

 private:
  // Counts the clicks of a control of the design; the consent form's control is made later.
  void Count(const std::string& name) {
    eng::Object* o = run_->Find(name);
    eng::Button* b = o ? o->Find<eng::Button>() : nullptr;
    if (!b) return;
    b->onClick = [this, name, inner = b->onClick] {
      ++clicks_[name];
      if (inner) inner();
    };
  }

  Server server_;
  RequestGate gate_;
  std::unique_ptr<HouseRun> run_;
  std::map<std::string, int> clicks_;
};

const char* kNews = R"([{"DiscriptJP":"あたらしい ステージが ふえたよ","DiscriptEN":"New stages"}])";
const char* kNewsWithLink =
    R"([{"DiscriptJP":"あたらしい ステージが ふえたよ","DiscriptEN":"New stages","LinkURL":"https://mitokaro.example/news"}])";
const char* kNewer =
    R"([{"Bundle":"All","Maintenance":"False"},)"
    R"({"Bundle":"test.bundle","Maintenance":"False","ReviewVer":"0.0.0","AndroidID":"jp.mojimekuri.app","AndroidVer":"9.0.0"}])";
const char* kMaintenance = R"([{"Bundle":"All","Maintenance":"True"}])";

// The reported case: the privacy page is opened while the requests run, the chain ends on a
// notice beneath the page, and the page is closed. Opened before the common information has
// come, the page is laid out again by its arrival, and must stay where it is.
TEST(HouseLoading, APageClosedOverAStartUpNoticeLeavesTheNoticeUsable) {
  struct Case {
    std::string name;
    std::string what, body;
    eng::Object* game::Tesmir::*panel;
    std::string control;
    int answeredBefore;  // requests answered when the page opens
  };
  const std::vector<Case> cases = {
      {"news", "Nortification", kNews, &game::Tesmir::AlertNews, "NewsCloseObj", 2},
      {"update", "Property", kNewer, &game::Tesmir::AlertUpdate, "UpdateButton", 2},
      {"news, page opened at the country request", "Nortification", kNews, &game::Tesmir::AlertNews, "NewsCloseObj", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Launch launch(Options{}, [&](Server& s) { s.Set(c.what, 200, c.body); });
    HouseRun& run = launch.Run();
    for (int i = 0; i < c.answeredBefore; ++i) {
      launch.Frames(2);
      ASSERT_TRUE(launch.Gate().Holding());
      launch.ReleaseOne();
    }
    launch.Frames(2);
    ASSERT_TRUE(launch.Gate().Holding());
    const auto privacy = launch.DrawnAt("PrivacyButton");
    ASSERT_TRUE(privacy);
    launch.Tap(*privacy);
    launch.Frames(30);
    ASSERT_TRUE(run.Active(run.Tesmir().WebViewObj));

    launch.Gate().Open();
    ASSERT_TRUE(run.Until([&] { return run.ChainDone(); }));
    launch.Frames(60);
    eng::Object* panel = run.Tesmir().*c.panel;
    ASSERT_TRUE(run.Active(panel));
    EXPECT_FALSE(launch.NoticeVisible(panel));  // the page lies over it
    ASSERT_TRUE(launch.Reachable("CloseButton"));
    launch.Tap(*launch.DrawnAt("CloseButton"));
    launch.Frames(30);
    EXPECT_FALSE(run.Active(run.Tesmir().WebViewObj));
    EXPECT_TRUE(run.OverlayOn());
    EXPECT_TRUE(launch.NoticeVisible(panel));
    EXPECT_TRUE(launch.Reachable(c.control));
    EXPECT_TRUE(launch.TapReaches(c.control));
  }
}

// What the server answers in a walk, and how the launch is set.
struct Outcome {
  const char* name;
  std::function<void(Server&, std::mt19937&)> answers;
  std::string consent = "not_required";
};

const std::vector<Outcome>& Outcomes() {
  static const std::vector<Outcome> outcomes = {
      // Every request fails: the failed-request path a missing network takes.
      {"no network",
       [](Server& s, std::mt19937&) {
         for (const char* what : {"country", "CommonInfo", "Property", "Nortification"}) s.Set(what, 503, "");
       }},
      {"news",
       [](Server& s, std::mt19937& rng) { s.Set("Nortification", 200, rng() % 2 ? kNews : kNewsWithLink); }},
      {"update", [](Server& s, std::mt19937&) { s.Set("Property", 200, kNewer); }},
      {"maintenance", [](Server& s, std::mt19937&) { s.Set("Property", 200, kMaintenance); }},
      {"nothing to show", [](Server&, std::mt19937&) {}},
      {"consent form", [](Server&, std::mt19937&) {}, "form_required"},
      // The consent step's failures hand over as well.
      {"consent update error", [](Server&, std::mt19937&) {}, "update_error"},
      {"consent form error", [](Server&, std::mt19937&) {}, "form_error"},
      {"consent not permitted", [](Server&, std::mt19937&) {}, "not_permitted"},
      // A failed request with news due: the no-network notice, whose only control retries.
      {"no network with news due",
       [](Server& s, std::mt19937&) {
         s.Set("CommonInfo", 503, "");
         s.Set("Nortification", 200, kNews);
       }},
  };
  return outcomes;
}

// One walk: random taps, presses and waits on the loading screen's controls while the chain
// advances request by request at random points; then the server answers the rest at once, the
// child closes what covers the screen (the page, the consent form), and must be left on the start
// button or on a notice that is drawn and answers a tap. Returns the failure, or empty.
std::string Walk(const Outcome& outcome, unsigned seed) {
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::ostringstream trail;
  Options o;
  o.consent = outcome.consent;
  Launch launch(o, [&](Server& s) { outcome.answers(s, rng); });
  HouseRun& run = launch.Run();
  std::map<std::string, eng::Vec2> seen;  // where each control was last drawn
  const eng::Context& ctx = run.App().Ctx();
  auto anyPoint = [&] {
    return eng::Vec2{static_cast<float>(pick(ctx.screenWidth)), static_cast<float>(pick(ctx.screenHeight))};
  };
  // A control where it is drawn, else where it was last drawn, else anywhere.
  auto place = [&](const std::string& name) {
    if (const auto at = launch.DrawnAt(name)) seen[name] = *at;
    const auto it = seen.find(name);
    return it != seen.end() ? it->second : anyPoint();
  };
  auto remember = [&] {
    for (const std::string& name : ControlNames()) {
      if (const auto at = launch.DrawnAt(name)) seen[name] = *at;
    }
  };

  const int steps = 10 + pick(50);
  for (int i = 0; i < steps; ++i) {
    remember();
    const int kind = pick(12);
    if (kind < 3) {
      trail << " release";
      launch.ReleaseOne();
      launch.Frames(1);
    } else if (kind < 6) {
      static const int waits[] = {1, 2, 3, 5, 8, 13, 15, 20, 40};
      const int n = waits[pick(9)];
      trail << " wait" << n;
      launch.Frames(n);
    } else if (kind < 10) {
      const std::string& name = ControlNames()[pick(static_cast<int>(ControlNames().size()))];
      trail << " tap:" << name;
      launch.Tap(place(name));
    } else if (kind < 11) {
      const std::string& from = ControlNames()[pick(static_cast<int>(ControlNames().size()))];
      const std::string& to = ControlNames()[pick(static_cast<int>(ControlNames().size()))];
      const int hold = pick(30);
      trail << " press:" << from << ">" << to << "/" << hold;
      launch.Press(place(from), place(to), hold);
    } else {
      trail << " tap:anywhere";
      launch.Tap(anyPoint());
    }
  }

  // The server answers everything from now on; start-up reaches its decision.
  trail << " | open";
  launch.Gate().Open();
  const auto end = Clock::now() + std::chrono::seconds(20);
  while (!run.ChainDone() && Clock::now() < end) launch.Frames(1);
  if (!run.ChainDone()) return "the chain never decided;" + trail.str();
  launch.Frames(90);

  // The child closes what lies over the loading screen; each must be drawn and answer a tap.
  for (int round = 0; round < 3; ++round) {
    // The consent form lies over everything, the page over the loading screen and the notices.
    if (eng::Object* form = run.Find(eng::StandInConsentService::kFormName); form && form->ActiveInHierarchy()) {
      trail << " agree";
      if (!launch.TapReaches(eng::StandInConsentService::kAgreeName)) return "the consent form cannot be agreed;" + trail.str();
      launch.Frames(30);
    } else if (run.Active(run.Tesmir().WebViewObj)) {
      trail << " close-page";
      if (!launch.Reachable("CloseButton")) return "the open page's close cannot be tapped;" + trail.str();
      launch.Tap(*launch.DrawnAt("CloseButton"));
      launch.Frames(30);
    } else {
      break;
    }
  }

  // Start was tapped during the walk: the title screen is on its way.
  if (launch.Clicks("StartButton") > 0 && run.Active(run.Find("StartScene"))) return "";
  if (run.StartShown()) {
    if (!launch.Reachable("StartButton")) return "the start button is shown but a tap does not reach it;" + trail.str();
    launch.Tap(*launch.DrawnAt("StartButton"));
    if (!run.Active(run.Find("StartScene"))) return "a tap on start did not start;" + trail.str();
    return "";
  }
  for (const NoticeControl& n : Notices()) {
    eng::Object* panel = run.Tesmir().*n.panel;
    if (!run.Active(panel)) continue;
    if (!launch.NoticeVisible(panel)) return std::string("a notice is up but not drawn: ") + n.control + ";" + trail.str();
    if (!launch.Reachable(n.control)) return std::string("a notice's control cannot be tapped: ") + n.control + ";" + trail.str();
    if (!launch.TapReaches(n.control)) return std::string("a tap on a notice's control did nothing: ") + n.control + ";" + trail.str();
    return "";
  }
  return "neither the start button nor a notice;" + trail.str();
}

// Walks per outcome; HOUSE_WALK_SEED reruns one seed of each outcome.
void Walks(const Outcome& outcome, unsigned firstSeed, int count) {
  if (const char* only = std::getenv("HOUSE_WALK_SEED")) {
    firstSeed = static_cast<unsigned>(std::strtoul(only, nullptr, 10));
    count = 1;
  }
  int failures = 0;
  for (int i = 0; i < count && failures < 3; ++i) {
    const unsigned seed = firstSeed + static_cast<unsigned>(i);
    const std::string failure = Walk(outcome, seed);
    if (!failure.empty()) {
      ++failures;
      ADD_FAILURE() << outcome.name << ", seed " << seed << " (HOUSE_WALK_SEED=" << seed << "): " << failure;
    }
  }
}

constexpr int kWalksPerOutcome = 40;

class HouseLoadingWalk : public ::testing::TestWithParam<int> {};

TEST_P(HouseLoadingWalk, RandomTapsNeverLeaveTheChildStuck) {
  const int index = GetParam();
  Walks(Outcomes()[static_cast<std::size_t>(index)], 1000u * static_cast<unsigned>(index + 1), kWalksPerOutcome);
}

INSTANTIATE_TEST_SUITE_P(Outcomes, HouseLoadingWalk, ::testing::Range(0, static_cast<int>(Outcomes().size())),
                         [](const ::testing::TestParamInfo<int>& info) {
                           std::string name = Outcomes()[static_cast<std::size_t>(info.param)].name;
                           for (char& ch : name) {
                             if (ch == ' ') ch = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace housetest
