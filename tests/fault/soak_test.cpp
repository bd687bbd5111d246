// A soak of the whole game: a hundred games by the autoplay road (all four modes, many seeds),
// each launch against another of the fault server's outcomes. Built with the sanitizer preset it
// runs the sanitized binary, and any report of theirs fails it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fault/GameProcess.hpp"
#include "tests/support/FaultServer.hpp"
#include "tests/support/TempDir.hpp"

namespace {

namespace fs = std::filesystem;
using eng::testsupport::FaultServer;
using Kind = FaultServer::Kind;

using faulttest::ReadFile;

struct Outcome {
  std::string name;
  std::function<void(FaultServer&)> script;
};

// Outcomes after which the road goes on to the title: nothing to show, a news notice (the road
// closes it) or any failure (the offline permission lets start-up go on).
std::vector<Outcome> Outcomes() {
  const std::string news = R"([{"DiscriptJP":"おしらせ","DiscriptEN":"News","LinkURL":"https://news.example/1"}])";
  return {
      {"nothing to show", [](FaultServer&) {}},
      {"news", [=](FaultServer& s) { s.Set("Nortification", FaultServer::Ok(news)); }},
      {"500", [](FaultServer& s) { s.SetAll(FaultServer::Status(500, "down")); }},
      {"captive portal",
       [](FaultServer& s) {
         s.SetAll(FaultServer::Redirect("/portal"));
         s.Set("/portal", FaultServer::Ok("<html><body>Sign in</body></html>"));
       }},
      {"malformed JSON", [](FaultServer& s) { s.SetAll(FaultServer::Ok("[{\"Kind\":")); }},
      {"gzip bomb", [](FaultServer& s) { s.SetAll(FaultServer::Gzip(std::string(16 * 1024 * 1024, ' '))); }},
      {"reset mid-body", [=](FaultServer& s) { s.SetAll(FaultServer::Of(Kind::ResetMidBody, news)); }},
      {"deep nesting", [](FaultServer& s) { s.SetAll(FaultServer::Ok(std::string(100000, '[') + std::string(100000, ']'))); }},
      {"invalid UTF-8 and NUL bytes",
       [](FaultServer& s) {
         s.SetAll(FaultServer::Ok(std::string("[\"\xff\0\"]", 6)));
         s.Set("country", FaultServer::Ok("\xc3"));
       }},
      {"unexpected fields",
       [](FaultServer& s) {
         s.Set("CommonInfo", FaultServer::Ok(R"([{"Kind":"iPadModel","Data":7},{"Data":1},{"Kind":"iPhoneSize","Data":"1,x"}])"));
         s.Set("Property", FaultServer::Ok(R"([{"Bundle":"All","Maintenance":false},{"Bundle":"test.bundle","AndroidVer":"1.0.0"}])"));
       }},
      {"redirect to file:", [](FaultServer& s) { s.SetAll(FaultServer::Redirect("file:///etc/passwd")); }},
      {"redirect loop",
       [](FaultServer& s) {
         s.SetAll(FaultServer::Redirect("/loop"));
         s.Set("/loop", FaultServer::Redirect("/loop"));
       }},
      {"one request hanging", [](FaultServer& s) { s.Set("Property", FaultServer::Of(Kind::Hang)); }},
  };
}

TEST(Soak, AHundredGamesAgainstTheFaultServerWithoutAFinding) {
  TempDir dir;
  const auto outcomes = Outcomes();
  constexpr int kLaunches = 25;  // four games each
  int games = 0;
  for (int i = 0; i < kLaunches; ++i) {
    const Outcome& o = outcomes[i % outcomes.size()];
    const int seed = 500 + 37 * i;
    SCOPED_TRACE("launch " + std::to_string(i) + ": " + o.name + ", seed " + std::to_string(seed));
    FaultServer server;
    o.script(server);
    // A few data folders, so that later launches start from stored bests.
    const fs::path home = fs::path(dir.Path()) / ("home" + std::to_string(i % 3));
    const std::vector<std::string> args = {"--headless", "--autoplay", "all", "--seed", std::to_string(seed),
                                           "--data-dir", (home / "data").string(), "--cache-dir",
                                           (home / "cache").string(), "--lang", i % 2 ? "en" : "ja",
                                           "--set", "house.base_url=" + server.BaseUrl(), "--set", "house.timeout=1"};
    const fs::path err = fs::path(dir.Path()) / "stderr.txt";
    faulttest::GameProcess game(MOJI_BINARY, args, err.string());
    ASSERT_TRUE(game.Started());
    const faulttest::Finished f = game.Run(std::nullopt, 300);
    const std::string log = ReadFile(err);
    EXPECT_FALSE(f.killed) << "the launch did not end in time";
    EXPECT_EQ(f.code, 0) << log;
    int lines = 0;
    for (const auto& l : f.lines) lines += !l.text.empty() && l.text[0] == '{';
    EXPECT_EQ(lines, 4) << log;
    games += lines;
    for (const char* finding : {"runtime error", "AddressSanitizer", "LeakSanitizer", "UndefinedBehaviorSanitizer"}) {
      EXPECT_EQ(log.find(finding), std::string::npos) << finding << "\n" << log;
    }
    if (HasFailure()) break;
  }
  EXPECT_EQ(games, 4 * kLaunches);
}

}  // namespace
