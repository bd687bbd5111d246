#include "engine/io/CommandLine.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/io/Settings.hpp"

using namespace eng;

namespace {

template <class T>
std::string Show(const std::optional<T>& v) {
  if (!v) return "-";
  std::ostringstream out;
  if constexpr (std::is_same_v<T, ScreenSize>) {
    out << v->width << "x" << v->height;
  } else {
    out << "'" << *v << "'";
  }
  return out.str();
}

// Every parsed field on one line, so a mismatch shows what differs.
std::string Describe(const CommandLine& c) {
  std::ostringstream out;
  out << "headless=" << c.headless << " realtime=" << c.realtime << " help=" << c.help << " version=" << c.version << " seed=" << Show(c.seed)
      << " data=" << Show(c.dataDir) << " cache=" << Show(c.cacheDir) << " lang=" << Show(c.lang)
      << " screen=" << Show(c.screen) << " frames=" << Show(c.frames) << " screenshot=" << Show(c.screenshot)
      << " screenshots=" << Show(c.screenshots) << " dump=" << Show(c.dumpScene) << " play=" << Show(c.play)
      << " autoplay=" << Show(c.autoplay) << " settings=[";
  for (const auto& [k, v] : c.settings) out << k << "=" << v << ";";
  out << "] error='" << c.error << "'";
  return out.str();
}

struct Case {
  std::vector<std::string> args;
  std::function<void(CommandLine&)> expect;  // applied to a default CommandLine
};

}  // namespace

TEST(CommandLineTest, ParsesEveryKnownOption) {
  const Case cases[] = {
      {{}, [](CommandLine&) {}},
      {{"--headless", "--realtime", "--help"},
       [](CommandLine& c) {
         c.headless = true;
         c.realtime = true;
         c.help = true;
       }},
      {{"-h", "--version"},
       [](CommandLine& c) {
         c.help = true;
         c.version = true;
       }},
      {{"--seed", "0"}, [](CommandLine& c) { c.seed = 0u; }},
      {{"--seed", "4294967295"}, [](CommandLine& c) { c.seed = 4294967295u; }},
      {{"--seed", "1", "--seed", "2"}, [](CommandLine& c) { c.seed = 2u; }},
      {{"--data-dir", "/tmp/d", "--cache-dir", "/tmp/c", "--lang", "en"},
       [](CommandLine& c) {
         c.dataDir = "/tmp/d";
         c.cacheDir = "/tmp/c";
         c.lang = "en";
         c.settings = {{"data_dir", "/tmp/d"}, {"cache_dir", "/tmp/c"}, {"lang", "en"}};
       }},
      {{"--screen", "540x960", "--frames", "120"},
       [](CommandLine& c) {
         c.screen = ScreenSize{540, 960};
         c.frames = 120;
       }},
      {{"--screen", "1080X1920"}, [](CommandLine& c) { c.screen = ScreenSize{1080, 1920}; }},
      {{"--set", "house.base_url=http://127.0.0.1:8080/x?a=b", "--set", " volume = 3 ", "--set", "empty="},
       [](CommandLine& c) {
         c.settings = {{"house.base_url", "http://127.0.0.1:8080/x?a=b"}, {"volume", "3"}, {"empty", ""}};
       }},
      {{"--screenshot", "out/a.png", "--screenshots", "shots", "--dump-scene", "scene.json", "--play", "1"},
       [](CommandLine& c) {
         c.screenshot = "out/a.png";
         c.screenshots = "shots";
         c.dumpScene = "scene.json";
         c.play = "1";
       }},
      {{"--autoplay"}, [](CommandLine& c) { c.autoplay = ""; }},
      {{"--autoplay", "2"}, [](CommandLine& c) { c.autoplay = "2"; }},
      {{"--autoplay", "all", "--headless"},
       [](CommandLine& c) {
         c.autoplay = "all";
         c.headless = true;
       }},
      {{"--autoplay", "--headless"},
       [](CommandLine& c) {
         c.autoplay = "";
         c.headless = true;
       }},
      {{"--autoplay", "--frames", "5"},
       [](CommandLine& c) {
         c.autoplay = "";
         c.frames = 5;
       }},
  };
  for (const Case& c : cases) {
    CommandLine expected;
    c.expect(expected);
    const CommandLine got = CommandLine::Parse(c.args);
    EXPECT_TRUE(got.Ok()) << got.error;
    EXPECT_EQ(Describe(got), Describe(expected));
  }
}

TEST(CommandLineTest, UnknownOptionsAndBadValuesGiveAnError) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--fullscreen"}, "unknown option '--fullscreen'"},
      {{"-x"}, "unexpected argument '-x'"},
      {{"stray"}, "unexpected argument 'stray'"},
      {{"--seed"}, "--seed needs"},
      {{"--seed", "-1"}, "--seed needs a whole number"},
      {{"--seed", "12x"}, "--seed needs a whole number"},
      {{"--seed", "4294967296"}, "--seed needs a whole number"},
      {{"--frames", "--headless"}, "--frames needs"},
      {{"--frames", "1.5"}, "--frames needs a whole number"},
      {{"--lang", "fr"}, "--lang needs ja or en"},
      {{"--lang"}, "--lang needs ja or en"},
      {{"--screen", "540"}, "--screen needs a size"},
      {{"--screen", "0x960"}, "--screen needs a size"},
      {{"--screen", "540x"}, "--screen needs a size"},
      {{"--screen", "-540x960"}, "--screen needs a size"},
      {{"--screen", "99999x960"}, "--screen needs a size"},
      {{"--set", "novalue"}, "--set needs key=value"},
      {{"--set", "=3"}, "--set needs key=value"},
      {{"--set"}, "--set needs key=value"},
      {{"--data-dir"}, "--data-dir needs a folder"},
      {{"--screenshot", "--headless"}, "--screenshot needs a file"},
      {{"--play"}, "--play needs a mode"},
      {{"--autoplay", "fast"}, "unexpected argument 'fast'"},
      {{"--headless", "--bogus", "--also-bogus"}, "unknown option '--bogus'"},
  };
  for (const auto& [args, fragment] : cases) {
    const CommandLine got = CommandLine::Parse(args);
    EXPECT_FALSE(got.Ok()) << Describe(got);
    EXPECT_NE(got.error.find(fragment), std::string::npos) << "got: " << got.error << ", wanted: " << fragment;
  }
}

TEST(CommandLineTest, ArgvSkipsTheProgramName) {
  const char* argv[] = {"mojimekuri", "--headless", "--frames", "3"};
  const CommandLine c = CommandLine::Parse(4, argv);
  EXPECT_TRUE(c.Ok()) << c.error;
  EXPECT_TRUE(c.headless);
  EXPECT_EQ(c.frames, 3);
}

TEST(CommandLineTest, SettingsFromTheCommandLineApplyInTheOrderGiven) {
  const CommandLine c = CommandLine::Parse(std::vector<std::string>{
      "--set", "lang=en", "--lang", "ja", "--data-dir", "/x", "--set", "data_dir=/y", "--cache-dir", "/c"});
  ASSERT_TRUE(c.Ok()) << c.error;
  Settings s;
  s.Set("lang", "en");
  s.Set("other", "kept");
  c.ApplyTo(s);
  EXPECT_EQ(s.Get("lang"), "ja");
  EXPECT_EQ(s.Get("data_dir"), "/y");
  EXPECT_EQ(s.Get("cache_dir"), "/c");
  EXPECT_EQ(s.Get("other"), "kept");
}

TEST(CommandLineTest, UsageNamesEveryOption) {
  const std::string usage = CommandLine::Usage("game");
  for (const char* option : {"--headless", "--realtime", "--seed", "--data-dir", "--cache-dir", "--lang", "--screen",
                             "--frames", "--set", "--screenshot ", "--screenshots", "--dump-scene", "--play",
                             "--autoplay", "--help", "-h,", "--version"}) {
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  }
}
