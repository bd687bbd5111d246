// Hostile networks as a suite: the start-up chain of the main scene against a loopback server
// that misbehaves in every way a real network or a captive portal does. Whatever it does, the
// chain reaches its decision (the start button, or the notice its answers call for) within four
// time-outs, and nothing is opened on the device's behalf.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/house/HouseRun.hpp"
#include "tests/support/FaultServer.hpp"

namespace {

using eng::testsupport::FaultServer;
using housetest::HouseRun;
using housetest::Options;
using Kind = FaultServer::Kind;

constexpr int kTimeout = 2;  // seconds, the house.timeout of these runs
// The chain's four requests may each take the whole time-out; reading the answers and running
// the frames get a few seconds more (the sanitizers on a busy two-core machine are slow).
constexpr double kBound = 4 * kTimeout + 3.0;

const std::string kNews = R"([{"DiscriptJP":"おしらせ","DiscriptEN":"News"}])";

std::string Deep(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

struct Case {
  std::string name;
  std::function<void(FaultServer&)> script;  // null: nobody listens at all
  std::string decision;  // "start", "news" or "network" (the no-network notice)
  bool nonNetwork;       // the no-network flag is raised
  std::string unread = {};  // a local file whose text must not reach the client
};

std::vector<Case> Cases() {
  const std::string tenMegabytes = "[\"" + std::string(10 * 1024 * 1024, 'x') + "\"]";
  std::vector<Case> cases = {
      {"refused", nullptr, "start", true},
      {"accept and hang", [](FaultServer& s) { s.SetAll(FaultServer::Of(Kind::Hang)); }, "start", true},
      {"500", [](FaultServer& s) { s.SetAll(FaultServer::Status(500, "Internal Server Error")); }, "start", true},
      {"captive portal",
       [](FaultServer& s) {
         s.SetAll(FaultServer::Redirect("/portal"));
         FaultServer::Fault page = FaultServer::Ok("<!DOCTYPE html><html><body>Sign in to the Wi-Fi</body></html>");
         page.headers = {{"Content-Type", "text/html"}};
         s.Set("/portal", page);
       },
       "start", true},
      {"malformed JSON", [](FaultServer& s) { s.SetAll(FaultServer::Ok(R"([{"Kind":"iPadModel","Data":)")); }, "start",
       true},
      {"10 MB with a length", [=](FaultServer& s) { s.SetAll(FaultServer::Ok(tenMegabytes)); }, "start", true},
      {"10 MB without a length",
       [=](FaultServer& s) {
         FaultServer::Fault f = FaultServer::Ok(tenMegabytes);
         f.withLength = false;
         s.SetAll(f);
       },
       "start", true},
      {"gzip bomb",
       [](FaultServer& s) { s.SetAll(FaultServer::Gzip("[\"" + std::string(64 * 1024 * 1024, ' ') + "\"]")); },
       "start", true},
      // Text nested that deep is no answer at all (answers are a few levels deep).
      {"100k-deep nesting", [](FaultServer& s) { s.SetAll(FaultServer::Ok(Deep(100000))); }, "start", true},
      {"100k-deep nesting in maps",
       [](FaultServer& s) {
         std::string deep;
         for (int i = 0; i < 100000; ++i) deep += "{\"a\":";
         deep += "1" + std::string(100000, '}');
         s.SetAll(FaultServer::Ok(deep));
       },
       "start", true},
      {"1 byte a second", [](FaultServer& s) { s.SetAll(FaultServer::Of(Kind::Drip, kNews)); }, "start", true},
      {"reset mid-body", [](FaultServer& s) { s.SetAll(FaultServer::Of(Kind::ResetMidBody, kNews)); }, "start", true},
      {"garbage instead of HTTP", [](FaultServer& s) { s.SetAll(FaultServer::Of(Kind::Raw, "\x16\x03\x01\x02\x00garbage")); },
       "start", true},
      {"redirect loop",
       [](FaultServer& s) {
         s.SetAll(FaultServer::Redirect("/loop"));
         s.Set("/loop", FaultServer::Redirect("/loop"));
       },
       "start", true},
      {"invalid UTF-8",
       [](FaultServer& s) {
         s.Set("country", FaultServer::Ok("\xff\xfe"));
         s.Set("CommonInfo", FaultServer::Ok("[{\"Kind\":\"iPadModel\",\"Data\":\"\xc0\xaf\"}]"));
         s.Set("Property", FaultServer::Ok("[{\"Bundle\":\"All\",\"Maintenance\":\"\xed\xa0\x80\"}]"));
         s.Set("Nortification", FaultServer::Ok("[{\"DiscriptJP\":\"\xe3\x81\",\"DiscriptEN\":\"x\"}]"));
       },
       "start", true},
      {"NUL bytes",
       [](FaultServer& s) {
         s.SetAll(FaultServer::Ok(std::string("[\0]", 3)));
         s.Set("country", FaultServer::Ok(std::string("J\0", 2)));
       },
       "start", true},
  };
  for (const char* scheme : {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://127.0.0.1/", "data:text/plain,JP",
                             "javascript:alert(1)", "dict://127.0.0.1/"}) {
    cases.push_back({std::string("redirect to ") + scheme,
                     [=](FaultServer& s) { s.SetAll(FaultServer::Redirect(scheme)); }, "start", true,
                     std::string(scheme).rfind("file:", 0) == 0 ? "/etc/passwd" : ""});
  }
  // Each request failing alone, with news due: the country lookup never raises the flag; a
  // failed data request raises it, and the no-network notice comes before the news.
  for (const char* what : {"country", "CommonInfo", "Property", "Nortification"}) {
    const std::string w = what;
    cases.push_back({w + " failing alone",
                     [=](FaultServer& s) {
                       s.Set("Nortification", FaultServer::Ok(kNews));
                       s.Set(w, FaultServer::Status(503, "down"));
                     },
                     w == "country" ? "news" : w == "Nortification" ? "start" : "network", w != "country"});
    cases.push_back({w + " hanging alone",
                     [=](FaultServer& s) {
                       s.Set("Nortification", FaultServer::Ok(kNews));
                       s.Set(w, FaultServer::Of(Kind::Hang));
                     },
                     w == "country" ? "news" : w == "Nortification" ? "start" : "network", w != "country"});
  }
  return cases;
}

// Test names carry the case's name instead of its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class NetworkFaults : public ::testing::TestWithParam<Case> {};

TEST_P(NetworkFaults, ReachADecisionInFourTimeOutsAndOpenNothing) {
  const Case& c = GetParam();
  FaultServer server;
  housetest::RefusingPort nobody;
  if (c.script) c.script(server);
  Options o;
  o.baseUrl = c.script ? server.BaseUrl() : nobody.BaseUrl();
  o.timeout = kTimeout;
  const auto began = std::chrono::steady_clock::now();
  HouseRun run(o);
  ASSERT_TRUE(run.Until([&] { return run.ChainDone(); }, kBound)) << "no decision within " << kBound << " s";
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  EXPECT_LE(took, kBound);

  game::Tesmir& house = run.Tesmir();
  EXPECT_EQ(house.NonNetworkFlag, c.nonNetwork);
  if (c.decision == "start") {
    EXPECT_TRUE(run.Until([&] { return run.StartShown(); }, 5));
    EXPECT_FALSE(run.OverlayOn());
    EXPECT_FALSE(run.BlockerOn());
  } else {
    EXPECT_TRUE(run.OverlayOn());
    EXPECT_FALSE(run.StartShown());
    EXPECT_EQ(run.Active(house.AlertNetwork), c.decision == "network");
    EXPECT_EQ(run.Active(house.AlertNews), c.decision == "news");
    if (c.decision == "news") {
      EXPECT_TRUE(run.Until([&] { return run.Active(house.NewsCloseObj); }, 5));
    }
  }
  EXPECT_FALSE(run.Active(house.AlertUpdate));
  EXPECT_FALSE(run.Active(house.AlertMaintenance));
  EXPECT_FALSE(run.Session().tesmir.MaintenanceFlag);
  EXPECT_FALSE(house.UpdateFlag);
  // A redirect to a local file read nothing from it.
  if (!c.unread.empty()) {
    std::ifstream in(c.unread);
    std::string first;
    std::getline(in, first);
    ASSERT_FALSE(first.empty()) << c.unread;
    EXPECT_FALSE(run.Log().Contains(first));
  }
  // Nothing was opened on the device's behalf: no address, no page.
  EXPECT_TRUE(run.Urls().opened.empty());
  EXPECT_TRUE(run.WebViews().Calls().empty());
  // Every request of the chain was tried, each once (redirects aside).
  if (c.script) {
    int chain = 0;
    for (const std::string& r : server.Requests()) {
      chain += r == "country" || r == "CommonInfo" || r == "Property" || r == "Nortification";
    }
    EXPECT_EQ(chain, 4);
  }
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  std::string n;
  for (const char c : info.param.name) n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(Table, NetworkFaults, ::testing::ValuesIn(Cases()), CaseName);

}  // namespace
