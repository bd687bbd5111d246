// Runs the game binary the way the README, a parent or CI does, and checks what it prints, the
// pictures it saves and what it keeps between runs.
#include <SDL.h>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/Log.hpp"
#include "engine/io/Prefs.hpp"
#include "tests/support/HouseTestServer.hpp"
#include "tests/support/PictureCheck.hpp"
#include "tests/support/RefusingPort.hpp"
#include "tests/support/TempDir.hpp"

namespace fs = std::filesystem;
using eng::testsupport::RefusingPort;

namespace {

struct Outcome {
  int code = -1;
  std::string out;
  std::string err;
};

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs a command line; standard output and error are captured separately.
Outcome Exec(const std::string& prefix, const std::vector<std::string>& args, const fs::path& work) {
  std::string cmd = prefix + Quote(MOJI_BINARY);
  for (const auto& a : args) cmd += " " + Quote(a);
  const fs::path errFile = work / "stderr.txt";
  cmd += " 2>" + Quote(errFile.string()) + " </dev/null";
  Outcome r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
  const int status = pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.err = ReadFile(errFile);
  return r;
}

std::vector<nlohmann::json> JsonLines(const std::string& out) {
  std::vector<nlohmann::json> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] != '{') continue;
    lines.push_back(nlohmann::json::parse(line, nullptr, false));
  }
  return lines;
}

std::vector<std::string> Common(const TempDir& d, const std::string& baseUrl) {
  return {"--headless", "--data-dir", (d.Root() / "data").string(), "--cache-dir", (d.Root() / "cache").string(),
          "--set", "house.base_url=" + baseUrl};
}

}  // namespace

TEST(EndToEnd, RunsFramesAndExits) {
  TempDir d;
  RefusingPort closed;
  auto args = Common(d, closed.BaseUrl());
  args.insert(args.end(), {"--frames", "10"});
  const Outcome r = Exec("", args, d.Root());
  EXPECT_EQ(r.code, 0) << r.err;
}

TEST(EndToEnd, BadFlagsExitWithTwoAndSayWhy) {
  TempDir d;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--frames", "x"}, {"--no-such-flag"}, {"--play", "7"}, {"--autoplay", "9"}}) {
    const Outcome r = Exec("", args, d.Root());
    EXPECT_EQ(r.code, 2) << args[0];
    EXPECT_FALSE(r.err.empty());
  }
}

TEST(EndToEnd, HeadlessScreenshotAndSceneDump) {
  TempDir d;
  RefusingPort closed;
  auto args = Common(d, closed.BaseUrl());
  const fs::path png = d.Root() / "shot.png", dump = d.Root() / "scene.json";
  args.insert(args.end(), {"--screen", "1080x1920", "--frames", "30", "--screenshot", png.string(), "--dump-scene",
                           dump.string()});
  const Outcome r = Exec("", args, d.Root());
  ASSERT_EQ(r.code, 0) << r.err;
  eng::testsupport::ExpectDrawnPicture(png, 1080, 1920);
  const auto scene = nlohmann::json::parse(ReadFile(dump), nullptr, false);
  ASSERT_FALSE(scene.is_discarded());
  const std::string text = scene.dump();
  EXPECT_NE(text.find("\"StartScene\""), std::string::npos);
  EXPECT_NE(text.find("LoadMng"), std::string::npos);
}

TEST(EndToEnd, WindowedScreenshotUnderXvfb) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
  TempDir d;
  RefusingPort closed;
  std::vector<std::string> args = {"--data-dir", (d.Root() / "data").string(), "--cache-dir",
                                   (d.Root() / "cache").string(), "--set", "house.base_url=" + closed.BaseUrl(),
                                   "--frames", "60", "--screenshot", (d.Root() / "win.png").string()};
  const Outcome r = Exec("SDL_AUDIODRIVER=dummy xvfb-run -a ", args, d.Root());
  ASSERT_EQ(r.code, 0) << r.err;
  eng::testsupport::ExpectDrawnPicture(d.Root() / "win.png", 540, 960);
}

TEST(EndToEnd, AutoplayAllModesThenASecondRunReadsTheBestsBack) {
  TempDir d;
  RefusingPort closed;
  auto args = Common(d, closed.BaseUrl());
  args.insert(args.end(), {"--autoplay", "all", "--seed", "3"});
  auto first = args;
  first.insert(first.end(), {"--screenshots", (d.Root() / "shots").string()});
  const Outcome r1 = Exec("", first, d.Root());
  ASSERT_EQ(r1.code, 0) << r1.err;
  const auto games = JsonLines(r1.out);
  ASSERT_EQ(games.size(), 4u) << r1.out;
  for (int m = 0; m < 4; ++m) {
    const auto& g = games[m];
    EXPECT_EQ(g.value("mode", -1), m);
    EXPECT_EQ(g.value("questions", 0), m % 2 == 0 ? 5 : 10);
    EXPECT_GT(g.value("time", 0.0), 1.0);
    EXPECT_TRUE(g.value("newRecord", false));
    EXPECT_FLOAT_EQ(g.value("best", 0.0f), g.value("time", -1.0f));
  }
  for (const char* name : {"loading.png", "title.png", "howto.png", "result0.png", "result3.png"}) {
    eng::testsupport::ExpectDrawnPicture(d.Root() / "shots" / name, 540, 960);
  }
  eng::testsupport::ExpectDrawnPicture(d.Root() / "shots" / "mode1" / "q10.png", 540, 960);

  // The second run starts from the stored bests: a slower game keeps the old best, a faster one
  // replaces it, and the mark shows only when the whole seconds improve.
  const Outcome r2 = Exec("", args, d.Root());
  ASSERT_EQ(r2.code, 0) << r2.err;
  const auto again = JsonLines(r2.out);
  ASSERT_EQ(again.size(), 4u);
  for (int m = 0; m < 4; ++m) {
    const float old = games[m].value("best", -1.0f), now = again[m].value("time", -1.0f);
    EXPECT_FLOAT_EQ(again[m].value("best", 0.0f), std::min(old, now));
    EXPECT_EQ(again[m].value("newRecord", false), static_cast<int>(now) < static_cast<int>(old));
  }
}

TEST(EndToEnd, AutoplayAgainstTheHouseServiceClosesTheNews) {
  eng::testsupport::HouseTestServer server;
  server.Set("Nortification", 200, R"([{"DiscriptJP":"あたらしい もじ が ふえたよ","DiscriptEN":"News"}])");
  TempDir d;
  auto args = Common(d, server.BaseUrl());
  args.insert(args.end(), {"--autoplay", "0", "--seed", "7", "--lang", "ja"});
  const Outcome r = Exec("", args, d.Root());
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(JsonLines(r.out).size(), 1u);
  const auto country = r.err.find("country_code: JP");
  const auto consent = r.err.find("ConsentMng Init");
  ASSERT_NE(country, std::string::npos) << r.err;
  ASSERT_NE(consent, std::string::npos) << r.err;
  EXPECT_LT(country, consent);
  const auto requests = server.Requests();
  ASSERT_GE(requests.size(), 4u);
}

TEST(EndToEnd, AnUpdateNoticeStopsAutoplayWithCodeThree) {
  eng::testsupport::HouseTestServer server;
  server.Set("Property", 200,
             R"([{"Bundle":"All","Maintenance":"False"},{"Bundle":"test.bundle","Maintenance":"False","ReviewVer":"0.0.0","AndroidID":"jp.mojimekuri.app","AndroidVer":"99.0.0"}])");
  TempDir d;
  auto args = Common(d, server.BaseUrl());
  args.insert(args.end(), {"--autoplay", "0"});
  const Outcome r = Exec("", args, d.Root());
  EXPECT_EQ(r.code, 3) << r.err;
  EXPECT_NE(r.err.find("[error] Autoplay"), std::string::npos) << r.err;
  EXPECT_TRUE(JsonLines(r.out).empty());
}

// Without --seed every launch draws from the operating system's entropy: fresh installs get their
// own identifiers and play their own questions; --seed stays exactly reproducible.
TEST(EndToEnd, LaunchesWithoutASeedDifferAndASeedRepeats) {
  RefusingPort closed;
  auto launch = [&](const std::vector<std::string>& extra) {
    TempDir d;
    auto args = Common(d, closed.BaseUrl());
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {"--frames", "5", "--dump-scene", (d.Root() / "scene.json").string()});
    const Outcome r = Exec("", args, d.Root());
    EXPECT_EQ(r.code, 0) << r.err;
    eng::Log log;
    log.echo = false;
    std::string id;
    {
      eng::Prefs prefs((d.Root() / "data" / "prefs.sqlite3").string(), log);
      id = prefs.GetString("setUUIDmock");
    }
    // The question card of a game started straight away.
    auto play = Common(d, closed.BaseUrl());
    play.insert(play.end(), extra.begin(), extra.end());
    play.insert(play.end(), {"--play", "0", "--frames", "5", "--dump-scene", (d.Root() / "play.json").string()});
    EXPECT_EQ(Exec("", play, d.Root()).code, 0);
    const std::string dump = ReadFile(d.Root() / "play.json");
    const auto at = dump.find("\"TextH/");
    const std::string question = at == std::string::npos ? "" : dump.substr(at, dump.find('"', at + 1) - at);
    EXPECT_EQ(id.size(), 10u);
    EXPECT_FALSE(question.empty());
    return std::make_pair(id, question);
  };
  std::set<std::string> ids, questions;
  for (int i = 0; i < 3; ++i) {
    const auto [id, question] = launch({});
    ids.insert(id);
    questions.insert(question);
  }
  EXPECT_EQ(ids.size(), 3u);
  EXPECT_GE(questions.size(), 2u);  // 46 kana: three launches agree on all with odds of 1 in 2116
  EXPECT_EQ(launch({"--seed", "11"}), launch({"--seed", "11"}));
}

TEST(EndToEnd, HelpAndVersionExitZero) {
  TempDir d;
  for (const char* flag : {"-h", "--help"}) {
    const Outcome r = Exec("", {flag}, d.Root());
    EXPECT_EQ(r.code, 0) << flag;
    EXPECT_NE(r.out.find("--autoplay"), std::string::npos) << flag;
  }
  const Outcome v = Exec("", {"--version"}, d.Root());
  EXPECT_EQ(v.code, 0);
  EXPECT_EQ(v.out, "mojimekuri 1.0.0\n");
}

// Started for play where there is no display, it says in one line what it does and stops cleanly
// on Ctrl+C (SIGINT).
TEST(EndToEnd, WithoutADisplayItSaysItRunsHeadlessAndStopsOnInterrupt) {
  TempDir d;
  RefusingPort closed;
  std::vector<std::string> args = {"--data-dir", (d.Root() / "data").string(), "--cache-dir",
                                   (d.Root() / "cache").string(), "--set", "house.base_url=" + closed.BaseUrl()};
  const Outcome r = Exec("env -u DISPLAY -u WAYLAND_DISPLAY timeout --preserve-status -s INT 2 ", args, d.Root());
  EXPECT_EQ(r.code, 0) << r.err;
  const auto first = r.err.substr(0, r.err.find('\n'));
  EXPECT_NE(first.find("running headless"), std::string::npos) << first;
  EXPECT_NE(first.find("Ctrl+C"), std::string::npos) << first;
}

// Without its pictures or its font the game says what is missing and where it looked, and stops
// with code 2 instead of running blank.
TEST(EndToEnd, WithoutItsAssetsOrItsFontItStopsAtOnceSayingWhat) {
  TempDir d;
  RefusingPort closed;
  const fs::path empty = d.Root() / "empty-assets";
  fs::create_directories(empty);
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--set", "assets.dir=" + (d.Root() / "no-such-folder").string()}, "No game assets in " + (d.Root() / "no-such-folder").string()},
      {{"--set", "assets.dir=" + empty.string()}, "No game assets in " + empty.string()},
      {{"--set", "font.path=/nonexistent/font.ttf"}, "No readable font at /nonexistent/font.ttf"},
  };
  for (const auto& [extra, said] : cases) {
    SCOPED_TRACE(said);
    auto args = Common(d, closed.BaseUrl());
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {"--frames", "5"});
    const Outcome r = Exec("", args, d.Root());
    EXPECT_EQ(r.code, 2);
    const auto lastLine = r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1);
    EXPECT_NE(lastLine.find(said), std::string::npos) << r.err;
  }
  auto args = Common(d, closed.BaseUrl());
  args.insert(args.end(), {"--set", "font.path=/nonexistent/font.ttf", "--frames", "1"});
  EXPECT_NE(Exec("", args, d.Root()).err.find("fonts-motoya-l-maruberi"), std::string::npos);
}

// The desktop platform (here off-screen, with no display) finds the fonts by family through
// fontconfig. On a system without them (here: a fontconfig that knows no font folder) the game
// names the family and the Debian package and stops; the font.path setting still names a file
// directly. The headless platform looks up no family: it takes the files the packages install.
TEST(EndToEnd, FindsItsFontThroughFontconfigAndNamesThePackageWhenItIsMissing) {
  TempDir d;
  RefusingPort closed;
  const fs::path conf = d.Root() / "no-fonts.conf";
  std::ofstream(conf) << "<?xml version=\"1.0\"?>\n<fontconfig><cachedir>" << (d.Root() / "fc-cache").string()
                      << "</cachedir></fontconfig>\n";
  const std::string noDisplay = "env -u DISPLAY -u WAYLAND_DISPLAY ";
  const std::string noFonts = noDisplay + "FONTCONFIG_FILE=" + Quote(conf.string()) + " ";
  auto args = Common(d, closed.BaseUrl());
  args.erase(args.begin());  // the build's platform, not the headless one
  args.insert(args.end(), {"--frames", "5"});
  const Outcome missing = Exec(noFonts, args, d.Root());
  EXPECT_EQ(missing.code, 2);
  const auto lastLine = missing.err.substr(missing.err.rfind('\n', missing.err.size() - 2) + 1);
  EXPECT_NE(lastLine.find("No font of the family MotoyaLMaru is installed"), std::string::npos) << missing.err;
  EXPECT_NE(lastLine.find("fonts-motoya-l-maruberi"), std::string::npos) << missing.err;

  const fs::path shot = d.Root() / "shot.png";
  auto given = args;
  given.insert(given.end(), {"--set", "font.path=/usr/share/fonts/truetype/motoya-l-maruberi/MTLmr3m.ttf",
                             "--screenshot", shot.string()});
  const Outcome named = Exec(noFonts, given, d.Root());
  EXPECT_EQ(named.code, 0) << named.err;
  EXPECT_NE(named.err.find("No font of the family Quicksand Medium is installed (Debian's fonts-quicksand"),
            std::string::npos) << named.err;
  eng::testsupport::ExpectDrawnPicture(shot, 540, 960);

  const Outcome found = Exec(noDisplay, given, d.Root());
  EXPECT_EQ(found.code, 0) << found.err;
  EXPECT_EQ(found.err.find("No font of the family"), std::string::npos) << found.err;

  auto headless = Common(d, closed.BaseUrl());
  headless.insert(headless.end(), {"--frames", "5", "--screenshot", shot.string()});
  const Outcome withoutLookup = Exec(noFonts, headless, d.Root());
  EXPECT_EQ(withoutLookup.code, 0) << withoutLookup.err;
  EXPECT_EQ(withoutLookup.err.find("No font of the family"), std::string::npos) << withoutLookup.err;
  eng::testsupport::ExpectDrawnPicture(shot, 540, 960);
}
