/*
 * Checks how Settings loads an ini file, layers overrides on top and converts values to typed
 * reads. Each test writes its text to a temporary file or sets keys directly, reads them back
 * through the getters, and then inspects the log, since a rejected line or value shows up there as
 * an error entry. The fixture's log is shared by the loader and the getters, so tests that count
 * read errors clear it just before reading.
 */
#include "engine/io/Settings.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include "tests/support/TempDir.hpp"

using namespace eng;

namespace {

struct SettingsTest : ::testing::Test {
  TempDir dir;
  Log log;
  // Takes the address of log, so log has to stay declared above it: members are built in
  // declaration order and destroyed in reverse.
  Settings settings{&log};
  SettingsTest() { log.echo = false; }

  // Every call writes the same settings.ini, so a second call in one test replaces the first text.
  // Binary mode keeps "\r\n" and the byte order mark exactly as given, and the temporary stream is
  // closed before the path is returned.
  std::string File(const std::string& text) {
    const std::string path = dir.Path("settings.ini");
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::vector<std::string> Errors() const {
    std::vector<std::string> out;
    for (const auto& e : log.Entries()) {
      if (e.level == LogLevel::Error) out.push_back(e.text);
    }
    return out;
  }
};

}  // namespace

TEST_F(SettingsTest, ReadsKeyValueLinesSkippingCommentsBlanksAndMalformedLines) {
  const std::string path = File(
      "\xEF\xBB\xBF# house service\n"
      "house.base_url = https://example.com/api#v1\r\n"
      "\n"
      "   # indented comment\n"
      "  app.package=jp.example.kana  \n"
      "this line has no equals sign\n"
      "empty.value =\n"
      " = no key\n"
      "formula=a=b\n"
      "app.package=jp.example.later\n");
  ASSERT_TRUE(settings.Load(path, log));
  const std::map<std::string, std::string, std::less<>> expected = {
      {"house.base_url", "https://example.com/api#v1"},
      {"app.package", "jp.example.later"},
      {"empty.value", ""},
      {"formula", "a=b"},
  };
  EXPECT_EQ(settings.All(), expected);
  const auto errors = Errors();
  ASSERT_EQ(errors.size(), 2u);
  // Line numbers start at 1 and count blank and comment lines too, which puts the line without an
  // equals sign at 6 and the one without a key at 8.
  EXPECT_NE(errors[0].find("line 6"), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find(path), std::string::npos) << errors[0];
  EXPECT_NE(errors[1].find("line 8"), std::string::npos) << errors[1];
}

TEST_F(SettingsTest, AMissingFileIsAnInfoLineAndLeavesDefaults) {
  EXPECT_FALSE(settings.Load(dir.Path("absent.ini"), log));
  EXPECT_TRUE(Errors().empty());
  EXPECT_TRUE(log.Contains("absent.ini"));
  EXPECT_EQ(settings.Get("platform.kind", "Android"), "Android");
  // Get handed back the caller's default without storing it, so the key still counts as absent.
  EXPECT_FALSE(settings.Has("platform.kind"));
}

TEST_F(SettingsTest, OverridesGoOnTopOfTheFileAndTheLaterOneWins) {
  ASSERT_TRUE(settings.Load(File("lang=ja\nvolume=3\n"), log));
  settings.Apply({{"volume", "5"}, {"new.key", "x"}, {"volume", "7"}});
  EXPECT_EQ(settings.Get("lang"), "ja");
  EXPECT_EQ(settings.GetInt("volume", 0), 7);
  EXPECT_EQ(settings.Get("new.key"), "x");
  settings.Set("lang", "en");
  EXPECT_EQ(settings.Get("lang"), "en");
}

TEST_F(SettingsTest, TypedReadsParseOrFallBackWithAnErrorLine) {
  // One text read as three types. For "2.5" the int read fails, the float read gives 2.5 and the
  // bool read fails, hence two errors. An empty or unset value falls back silently, with no
  // errors.
  struct Case {
    const char* value;  // nullptr: the key is not set
    int asInt;
    float asFloat;
    bool asBool;
    int errors;  // among the three reads
  };
  // Defaults: -1, -1.5, and true.
  const Case cases[] = {
      {"42", 42, 42.0f, true, 1},
      {"-7", -7, -7.0f, true, 1},
      {"+3", 3, 3.0f, true, 1},
      {"2.5", -1, 2.5f, true, 2},
      {"1e3", -1, 1000.0f, true, 2},
      {"0", 0, 0.0f, false, 0},
      {"1", 1, 1.0f, true, 0},
      {"yes", -1, -1.5f, true, 2},
      {"No", -1, -1.5f, false, 2},
      {"TRUE", -1, -1.5f, true, 2},
      {"false", -1, -1.5f, false, 2},
      {"maybe", -1, -1.5f, true, 3},
      {"12abc", -1, -1.5f, true, 3},
      {"99999999999", -1, 99999999999.0f, true, 2},
      {"", -1, -1.5f, true, 0},
      {nullptr, -1, -1.5f, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(not set)");
    // A new object per case keeps the previous "k" from leaking into the unset case. With no file
    // loaded, a failed read can only end at the caller's default.
    Settings s(&log);
    if (c.value) s.Set("k", c.value);
    log.Clear();
    EXPECT_EQ(s.GetInt("k", -1), c.asInt);
    EXPECT_EQ(s.GetFloat("k", -1.5f), c.asFloat);
    EXPECT_EQ(s.GetBool("k", true), c.asBool);
    EXPECT_EQ(static_cast<int>(Errors().size()), c.errors);
    for (const auto& e : Errors()) EXPECT_NE(e.find("k="), std::string::npos) << e;
  }
}

TEST_F(SettingsTest, AValueTypedWrongFallsBackToTheShippedValueNamingTheKey) {
  ASSERT_TRUE(settings.Load(File("house.timeout=10\nads.init_frames=2\nhouse.kids=true\nbroken=x\n"), log));
  settings.Apply({{"house.timeout", "abc"}, {"ads.init_frames", "2.5"}, {"house.kids", "maybe"}, {"broken", "y"}});
  // Leaves only errors from the reads below, so their indexes follow read order: timeout, frames
  // as int, kids, broken. The float read of "2.5" succeeds and adds none, making four.
  log.Clear();
  EXPECT_EQ(settings.GetInt("house.timeout", 60), 10);
  EXPECT_EQ(settings.GetFloat("ads.init_frames", 7.0f), 2.5f);  // a number: taken as it is
  EXPECT_EQ(settings.GetInt("ads.init_frames", 7), 2);
  EXPECT_TRUE(settings.GetBool("house.kids", false));
  // Neither the override nor the shipped text parses: the caller's default.
  EXPECT_EQ(settings.GetInt("broken", 5), 5);
  const auto errors = Errors();
  ASSERT_EQ(errors.size(), 4u);
  EXPECT_NE(errors[0].find("house.timeout='abc'"), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find("using 10, the shipped value"), std::string::npos) << errors[0];
  EXPECT_NE(errors[3].find("broken='y'"), std::string::npos) << errors[3];
  EXPECT_NE(errors[3].find("using 5"), std::string::npos) << errors[3];
}
