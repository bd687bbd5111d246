// The admin page's preview against what devices do: over many generated published states, the
// notice the preview names equals the one a device reaches from the answers the service really
// sends (read with the protocol's own steps), and, for a few of them, the one the game itself
// shows when its start-up requests run headless against that service.
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/io/Device.hpp"
#include "protocol/Notice.hpp"
#include "protocol/Wire.hpp"
#include "tests/house/HouseRun.hpp"
#include "tests/server/ServerFixture.hpp"

namespace servertest {
namespace {

using house::Change;
namespace wire = protocol::wire;

const std::string kBundle = "test.bundle";  // the headless game's app key
const std::string kOther = "other.bundle";

struct State {
  std::string name;
  std::vector<Change> changes;
};

Change Version(const std::string& bundle, const std::string& os, const std::string& v) {
  Change c;
  c.kind = Change::Kind::PutVersion;
  c.bundle = bundle;
  c.os = os;
  c.storeId = "jp.mitokaro." + os + "." + v;
  c.version = v;
  return c;
}
Change App(const std::string& bundle, bool maintenance) {
  Change c;
  c.kind = Change::Kind::PutApp;
  c.bundle = bundle;
  c.flag = maintenance;
  c.reviewVer = "1.0.0";
  return c;
}
Change Service(bool maintenance) {
  Change c;
  c.kind = Change::Kind::ServiceMaintenance;
  c.flag = maintenance;
  return c;
}
Change News(int n, const std::string& bundle, const std::string& os, bool link) {
  Change c;
  c.kind = Change::Kind::AddNews;
  c.bundle = bundle;
  c.os = os;
  c.jp = "おしらせ " + std::to_string(n);
  c.en = "News " + std::to_string(n);
  if (link) c.link = "https://mitokaro.example/news/" + std::to_string(n);
  return c;
}

// The published states: a linear congruential sequence picks each part, so every run checks the
// same states. The first one is the case operators ran into: a version for iPhone only, with the
// app's maintenance on.
std::vector<State> Generate(int count) {
  std::vector<State> states;
  states.push_back({"version for iPhone only, app maintenance on",
                    {Version(kBundle, wire::kIPhone, "1.0.0"), App(kBundle, true)}});
  std::uint32_t x = 20240401;
  auto pick = [&x](std::uint32_t n) {
    x = x * 1664525u + 1013904223u;
    return (x >> 8) % n;
  };
  // Published versions around the device's own ones: newer, older, equal, more or fewer parts,
  // a leading zero, the largest part the service takes.
  const std::vector<std::string> versions = {"", "1.0.0", "1.0.10", "0.9.9", "1.0.0.1", "1.1", "2", "1.0.01", "999999999.0"};
  const std::vector<std::string> bundles = {"", kBundle, kOther};
  const std::vector<std::string> oses = {"", wire::kAndroid, wire::kIPhone};
  for (int i = 1; i < count; ++i) {
    State s;
    const std::uint32_t service = pick(4);  // off, on, on then off, untouched
    if (service == 1) s.changes.push_back(Service(true));
    if (service == 2) {
      s.changes.push_back(Service(true));
      s.changes.push_back(Service(false));
    }
    s.name += "service " + std::to_string(service);
    for (const std::string& os : {std::string(wire::kAndroid), std::string(wire::kIPhone)}) {
      const std::string& v = versions[pick(static_cast<std::uint32_t>(versions.size()))];
      if (!v.empty()) s.changes.push_back(Version(kBundle, os, v));
      s.name += ", " + os + " " + (v.empty() ? "-" : v);
    }
    const std::uint32_t app = pick(3);  // no record of its own, maintenance off, on
    if (app > 0) s.changes.push_back(App(kBundle, app == 2));
    s.name += ", app " + std::to_string(app);
    if (pick(3) == 0) {
      s.changes.push_back(Version(kOther, wire::kAndroid, "9.0.0"));
      s.changes.push_back(App(kOther, true));
      s.name += ", other app";
    }
    const std::uint32_t news = pick(4);
    for (std::uint32_t n = 0; n < news; ++n) {
      const std::string& bundle = bundles[pick(3)];
      const std::string& os = oses[pick(3)];
      const bool link = pick(2) == 0;
      s.changes.push_back(News(static_cast<int>(n), bundle, os, link));
      s.name += ", news " + (bundle.empty() ? "*" : bundle) + "/" + (os.empty() ? "*" : os) + (link ? " link" : "");
    }
    states.push_back(std::move(s));
  }
  return states;
}

struct Held {
  std::unique_ptr<FreshStore> db;
  std::unique_ptr<house::Service> service;
};

// A started service holding `state`; with `cache` off it answers from the store at each request.
Held Serve(const State& state, bool cache) {
  Held h;
  h.db = std::make_unique<FreshStore>("sqlite");
  house::Config cfg = TestConfig(h.db->Address(), h.db->Dir().Path());
  cfg.cache = cache;
  cfg.ratePerSecond = 0;
  h.service = std::make_unique<house::Service>(cfg);
  for (const Change& c : state.changes) EXPECT_EQ(h.service->Publish(c, "test"), "") << house::Describe(c);
  h.service->Start();
  return h;
}

std::optional<std::string> Ask(httplib::Client& c, const std::string& form) {
  const auto r = c.Post(wire::kDataPath, form, "application/x-www-form-urlencoded");
  if (!r || r->status != 200) return std::nullopt;
  return r->body;
}

void ExpectSame(const house::NoticePreview& preview, const std::string& notice, const std::string& newsText,
                const std::string& link) {
  EXPECT_EQ(preview.notice, notice);
  if (notice == "news") {
    EXPECT_EQ(preview.newsText, newsText);
    EXPECT_EQ(preview.newsLink, link);
  }
}

TEST(NoticeContract, ThePreviewNamesWhatTheServedAnswersLeadTo) {
  const std::vector<State> states = Generate(150);
  std::map<std::string, int> seen;
  for (std::size_t i = 0; i < states.size(); ++i) {
    const State& state = states[i];
    SCOPED_TRACE("state " + std::to_string(i) + ": " + state.name);
    Held h = Serve(state, i % 2 == 0);
    const house::Published published = h.service->GetStore().Load();
    httplib::Client c(h.service->HouseUrl());
    const auto common = Ask(c, "Mode=CommonInfo");
    const auto property = Ask(c, "Mode=Property&Bundle=" + kBundle);
    for (const char* os : {wire::kAndroid, wire::kIPhone}) {
      const auto notification = Ask(c, std::string("Mode=Nortification&OS=") + os + "&Bundle=" + kBundle);
      ASSERT_TRUE(common && property && notification);
      // The device's own versions: equal, older, shorter, unreadable, a part past 32 bits.
      for (const std::string version : {"1.0.0", "0.0.1", "1.0", "1.x", "", "99999999999.0"}) {
        for (const bool japanese : {true, false}) {
          SCOPED_TRACE(std::string(os) + " " + version + (japanese ? " ja" : " en"));
          const protocol::Decision device =
              protocol::DecideStartUp({common, property, notification}, {os, version, japanese});
          ExpectSame(house::PreviewNotice(published, kBundle, os, version, japanese),
                     std::string(protocol::NoticeName(device.notice)), device.state.newsText.value_or(""),
                     device.state.newsLink ? device.state.link : "");
          ++seen[std::string(protocol::NoticeName(device.notice))];
        }
      }
    }
  }
  // The states reach every notice the service can lead to.
  for (const char* notice : {"none", "update", "maintenance", "news"}) EXPECT_GT(seen[notice], 0) << notice;
}

// The notice the headless game shows, by its panels, with the news box's text and link.
struct Shown {
  std::string notice, newsText, link;
};
Shown GameShows(housetest::HouseRun& run) {
  game::Tesmir& t = run.Tesmir();
  Shown s;
  if (run.Active(t.AlertNetwork)) s.notice = "network";
  else if (run.Active(t.AlertUpdate)) s.notice = "update";
  else if (run.Active(t.AlertMaintenance)) s.notice = "maintenance";
  else if (run.Active(t.AlertNews)) s.notice = "news";
  else if (run.StartShown()) s.notice = "none";
  s.newsText = t.NewsDiscript->text;
  if (t.NewsLinkFlag && run.Active(t.NewsCheckObj)) s.link = t.LinkURL;
  return s;
}

TEST(NoticeContract, TheHeadlessGameShowsWhatThePreviewNames) {
  // The first state, then the first generated state that leads to each notice, in one language
  // or the other: a handful of real runs.
  const std::vector<State> states = Generate(150);
  std::vector<std::size_t> chosen = {0};
  std::map<std::string, bool> taken;
  for (std::size_t i = 1; i < states.size(); ++i) {
    Held h = Serve(states[i], true);
    const std::string n = house::PreviewNotice(h.service->GetStore().Load(), kBundle, wire::kAndroid, "1.0.0", true).notice;
    if (!taken[n]) {
      taken[n] = true;
      chosen.push_back(i);
    }
  }
  for (const char* notice : {"none", "update", "maintenance", "news"}) EXPECT_TRUE(taken[notice]) << notice;
  for (std::size_t k = 0; k < chosen.size(); ++k) {
    const State& state = states[chosen[k]];
    const bool japanese = k % 2 == 0;
    SCOPED_TRACE("state " + std::to_string(chosen[k]) + ": " + state.name + (japanese ? " (ja)" : " (en)"));
    Held h = Serve(state, k % 2 == 1);
    housetest::Options o;
    o.baseUrl = h.service->HouseUrl();
    o.lang = japanese ? "ja" : "en";
    housetest::HouseRun run(o);
    const std::string own = run.App().Ctx().device->AppVersion();
    const house::NoticePreview preview =
        house::PreviewNotice(h.service->GetStore().Load(), kBundle, wire::kAndroid, own, japanese);
    ASSERT_TRUE(run.RunChain());
    if (preview.notice == "news") {
      ASSERT_TRUE(run.Until([&] { return run.Active(run.Tesmir().NewsCloseObj); }));
    }
    const Shown shown = GameShows(run);
    ExpectSame(preview, shown.notice, shown.newsText, shown.link);
  }
}

}  // namespace
}  // namespace servertest
