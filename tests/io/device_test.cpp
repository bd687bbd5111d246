#include "engine/io/Device.hpp"

#include "engine/platform/desktop/DesktopDevice.hpp"
#include "engine/platform/headless/HeadlessDevice.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>

#include "engine/io/Settings.hpp"
#include "tests/support/TempDir.hpp"

using namespace eng;
namespace fs = std::filesystem;

namespace {

// Sets or clears environment variables for one scope and puts the old values back.
class EnvScope {
 public:
  void Set(const char* name, std::optional<std::string> value) {
    if (!saved_.count(name)) {
      const char* old = std::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~EnvScope() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

struct DeviceTest : ::testing::Test {
  TempDir dir;
  Log log;
  Settings settings{&log};
  EnvScope env;
  DeviceTest() {
    log.echo = false;
    // Folders inside the test's own, unless a test asks for the defaults.
    settings.Set("data_dir", dir.Path("data"));
    settings.Set("cache_dir", dir.Path("cache"));
  }
  int ErrorCount() const {
    int n = 0;
    for (const auto& e : log.Entries()) n += e.level == LogLevel::Error;
    return n;
  }
};

std::time_t Seconds(const ClockReading& c) {
  std::tm tm{};
  tm.tm_year = c.year - 1900;
  tm.tm_mon = c.month - 1;
  tm.tm_mday = c.day;
  tm.tm_hour = c.hour;
  tm.tm_min = c.minute;
  tm.tm_sec = c.second;
  return timegm(&tm);
}

}  // namespace

TEST_F(DeviceTest, DefaultsActLikeTheAndroidApp) {
  env.Set("LC_ALL", std::nullopt);
  env.Set("LANG", "C.UTF-8");
  DesktopDevice d(settings, "1.0.0", &log);
  EXPECT_EQ(d.PlatformKind(), "Android");
  EXPECT_EQ(d.PackageId(), "jp.mojimekuri.app");
  EXPECT_EQ(d.DeviceModel(), "Desktop");
  EXPECT_EQ(d.AppVersion(), "1.0.0");
  EXPECT_FALSE(d.LanguageIsJapanese());
  EXPECT_EQ(d.LanguageName(), "English");
  EXPECT_EQ(d.DecimalMark(), '.');
  EXPECT_EQ(d.GroupSeparator(), ",");
  EXPECT_FALSE(d.QuitRequested());
  d.Quit();
  EXPECT_TRUE(d.QuitRequested());
  EXPECT_EQ(ErrorCount(), 0);
}

// The desktop's device and the headless platform's alike.
TEST_F(DeviceTest, SettingsNameThePlatformFacts) {
  settings.Set("platform.kind", "iOS");
  settings.Set("app.package", "com.example.kana");
  settings.Set("device.model", "Pixel 8");
  settings.Set("lang", "ja");
  settings.Set("clock.utc_offset_hours", "9");
  const DesktopDevice desktop(settings, "2.3.4", &log);
  const HeadlessDevice headless(settings, "2.3.4", &log);
  for (const Device* d : std::initializer_list<const Device*>{&desktop, &headless}) {
    SCOPED_TRACE(d == &desktop ? "desktop" : "headless");
    EXPECT_EQ(d->PlatformKind(), "iOS");
    EXPECT_EQ(d->PackageId(), "com.example.kana");
    EXPECT_EQ(d->DeviceModel(), "Pixel 8");
    EXPECT_EQ(d->AppVersion(), "2.3.4");
    EXPECT_TRUE(d->LanguageIsJapanese());
    EXPECT_EQ(d->LanguageName(), "Japanese");
    EXPECT_EQ(d->DecimalMark(), '.');
    EXPECT_EQ(d->GroupSeparator(), ",");
    EXPECT_EQ(d->DataFolder(), dir.Path("data"));
    EXPECT_EQ(d->CacheFolder(), dir.Path("cache"));
    const std::time_t utc = Seconds(d->UtcClock());
    EXPECT_NEAR(static_cast<double>(Seconds(d->LocalClock()) - utc), 9 * 3600.0, 2.0);
  }
}

// Where the settings name nothing, no environment changes the headless platform's answers: a
// test or a scripted run plays the same on every machine.
TEST_F(DeviceTest, TheHeadlessDevicesFactsAreFixedWhateverTheEnvironmentSays) {
  env.Set("LANG", "ja_JP.UTF-8");
  env.Set("LANGUAGE", "ja");
  env.Set("LC_ALL", "ja_JP.UTF-8");
  env.Set("TZ", "JST-9");  // nine hours east, with no time zone data needed
  env.Set("XDG_DATA_HOME", dir.Path("xdg-data"));
  env.Set("XDG_CACHE_HOME", dir.Path("xdg-cache"));
  env.Set("TMPDIR", dir.Path("tmp"));
  fs::create_directories(dir.Path("tmp"));
  tzset();
  Settings data;
  data.Set("data_dir", dir.Path("run"));
  Settings lang;
  lang.Set("lang", "fr");
  struct Case {
    const Settings* settings;
    std::string data;
    std::string cache;
    int errors;
  };
  const Case cases[] = {
      {&data, dir.Path("run"), dir.Path("run") + "/cache", 0},
      {&lang, dir.Path("tmp") + "/mojimekuri-headless", dir.Path("tmp") + "/mojimekuri-headless/cache", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    log.Clear();
    const HeadlessDevice d(*c.settings, "1.0.0", &log);
    EXPECT_EQ(d.LanguageName(), "English");
    EXPECT_EQ(d.DeviceModel(), "Headless");
    EXPECT_EQ(d.PlatformKind(), "Android");
    EXPECT_NEAR(static_cast<double>(Seconds(d.LocalClock()) - Seconds(d.UtcClock())), 0.0, 2.0);
    EXPECT_EQ(d.DataFolder(), c.data);
    EXPECT_EQ(d.CacheFolder(), c.cache);
    EXPECT_TRUE(fs::is_directory(d.CacheFolder()));
    EXPECT_EQ(ErrorCount(), c.errors);
  }
  env.Set("TZ", std::nullopt);
  tzset();
}

TEST_F(DeviceTest, LanguageComesFromTheSettingElseTheEnvironment) {
  struct Case {
    const char* setting;  // nullptr: not set
    const char* lcAll;
    const char* lang;
    bool japanese;
    bool error;
  };
  const Case cases[] = {
      {nullptr, nullptr, "ja_JP.UTF-8", true, false},
      {nullptr, nullptr, "ja", true, false},
      {nullptr, nullptr, "en_US.UTF-8", false, false},
      {nullptr, nullptr, "jam_XX", false, false},
      {nullptr, nullptr, nullptr, false, false},
      {nullptr, "ja_JP.UTF-8", "en_GB.UTF-8", true, false},
      {nullptr, "C", "ja_JP.UTF-8", false, false},
      {nullptr, "", "ja_JP.eucJP", true, false},
      {"en", nullptr, "ja_JP.UTF-8", false, false},
      {"ja", "en_US.UTF-8", "en_US.UTF-8", true, false},
      {"fr", nullptr, "ja_JP.UTF-8", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.setting ? c.setting : "-") + " " + (c.lcAll ? c.lcAll : "-") + " " +
                 (c.lang ? c.lang : "-"));
    env.Set("LANGUAGE", std::nullopt);
    env.Set("LC_MESSAGES", std::nullopt);
    env.Set("LC_ALL", c.lcAll ? std::optional<std::string>(c.lcAll) : std::nullopt);
    env.Set("LANG", c.lang ? std::optional<std::string>(c.lang) : std::nullopt);
    Settings s = settings;
    if (c.setting) s.Set("lang", c.setting);
    log.Clear();
    DesktopDevice d(s, "1.0.0", &log);
    EXPECT_EQ(d.LanguageIsJapanese(), c.japanese);
    EXPECT_EQ(d.LanguageName(), c.japanese ? "Japanese" : "English");
    EXPECT_EQ(ErrorCount(), c.error ? 1 : 0);
  }
}

// The preferred-language list in gettext's order (LANGUAGE, LC_ALL, LC_MESSAGES, LANG), where a C
// locale means English whatever LANGUAGE says, and the lang setting (--lang) above them all.
TEST_F(DeviceTest, LanguageFollowsThePreferredLocalesUnlessTheSettingSaysOtherwise) {
  struct Case {
    const char* setting;  // nullptr: not set
    const char* language;
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    bool japanese;
  };
  const Case cases[] = {
      {nullptr, "ja:en", nullptr, nullptr, "en_US.UTF-8", true},
      {nullptr, "en_GB:ja", nullptr, nullptr, "ja_JP.UTF-8", false},
      {nullptr, ":ja", nullptr, nullptr, "en_US.UTF-8", true},
      {nullptr, "ja", nullptr, nullptr, nullptr, true},
      {nullptr, "jam", nullptr, nullptr, "ja_JP.UTF-8", false},
      {nullptr, "ja", nullptr, nullptr, "C", false},
      {nullptr, "ja", "C.UTF-8", nullptr, "en_US.UTF-8", false},
      {nullptr, "ja", nullptr, "POSIX", "ja_JP.UTF-8", false},
      {nullptr, "", nullptr, "ja_JP.UTF-8", "en_US.UTF-8", true},
      {nullptr, nullptr, "en_US.UTF-8", "ja_JP.UTF-8", "ja_JP.UTF-8", false},
      {nullptr, nullptr, nullptr, "en_US.UTF-8", "ja_JP.UTF-8", false},
      {nullptr, nullptr, nullptr, nullptr, "ja_JP.UTF-8", true},
      {"en", "ja", "ja_JP.UTF-8", nullptr, "ja_JP.UTF-8", false},
      {"ja", "en", "en_US.UTF-8", "en_US.UTF-8", "en_US.UTF-8", true},
  };
  const auto value = [](const char* v) { return v ? std::optional<std::string>(v) : std::nullopt; };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.setting ? c.setting : "-") + " LANGUAGE=" + (c.language ? c.language : "-") +
                 " LC_ALL=" + (c.lcAll ? c.lcAll : "-") + " LC_MESSAGES=" + (c.lcMessages ? c.lcMessages : "-") +
                 " LANG=" + (c.lang ? c.lang : "-"));
    env.Set("LANGUAGE", value(c.language));
    env.Set("LC_ALL", value(c.lcAll));
    env.Set("LC_MESSAGES", value(c.lcMessages));
    env.Set("LANG", value(c.lang));
    Settings s = settings;
    if (c.setting) s.Set("lang", c.setting);
    log.Clear();
    DesktopDevice d(s, "1.0.0", &log);
    EXPECT_EQ(d.LanguageIsJapanese(), c.japanese);
    EXPECT_EQ(ErrorCount(), 0);
  }
}

TEST_F(DeviceTest, FoldersComeFromSettingsElseTheXdgFoldersAndAreCreated) {
  {
    DesktopDevice d(settings, "1.0.0", &log);
    EXPECT_EQ(d.DataFolder(), dir.Path("data"));
    EXPECT_EQ(d.CacheFolder(), dir.Path("cache"));
  }
  struct Case {
    const char* xdgData;
    const char* xdgCache;
    std::string data;
    std::string cache;
  };
  const Case cases[] = {
      {"XDG/share", "XDG/cache", "XDG/share/mojimekuri", "XDG/cache/mojimekuri"},
      {nullptr, nullptr, "home/.local/share/mojimekuri", "home/.cache/mojimekuri"},
      {"relative/ignored", "", "home/.local/share/mojimekuri", "home/.cache/mojimekuri"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    auto inTest = [&](const char* p) { return std::optional<std::string>(p[0] == 'r' || !p[0] ? p : dir.Path(p)); };
    env.Set("HOME", dir.Path("home"));
    env.Set("XDG_DATA_HOME", c.xdgData ? inTest(c.xdgData) : std::nullopt);
    env.Set("XDG_CACHE_HOME", c.xdgCache ? inTest(c.xdgCache) : std::nullopt);
    DesktopDevice d(Settings(), "1.0.0", &log);
    EXPECT_EQ(d.DataFolder(), dir.Path(c.data));
    EXPECT_EQ(d.CacheFolder(), dir.Path(c.cache));
    EXPECT_TRUE(fs::is_directory(d.DataFolder()));
    EXPECT_TRUE(fs::is_directory(d.CacheFolder()));
  }
  EXPECT_EQ(ErrorCount(), 0);
}

TEST_F(DeviceTest, AnOffsetSettingPinsTheLocalClockToUtcPlusHours) {
  for (const char* hours : {"9", "-5", "5.5", "0"}) {
    SCOPED_TRACE(hours);
    Settings s = settings;
    s.Set("clock.utc_offset_hours", hours);
    DesktopDevice d(s, "1.0.0", &log);
    const std::time_t before = Seconds(d.UtcClock());
    const std::time_t local = Seconds(d.LocalClock());
    const std::time_t after = Seconds(d.UtcClock());
    const auto offset = static_cast<std::time_t>(std::stof(hours) * 3600);
    EXPECT_GE(local - offset, before);
    EXPECT_LE(local - offset, after);
  }
  EXPECT_EQ(ErrorCount(), 0);
}

TEST_F(DeviceTest, ClockReadingsAreCalendarFields) {
  DesktopDevice d(settings, "1.0.0", &log);
  const ClockReading utc = d.UtcClock();
  const std::time_t now = std::time(nullptr);
  EXPECT_LE(std::llabs(static_cast<long long>(Seconds(utc) - now)), 2);
  EXPECT_GE(utc.month, 1);
  EXPECT_LE(utc.month, 12);
  EXPECT_GE(utc.day, 1);
  EXPECT_LE(utc.day, 31);
}

TEST_F(DeviceTest, AnOffsetOutOfRangeIsIgnoredWithAnErrorLine) {
  for (const char* hours : {"15", "nine"}) {
    Settings s = settings;
    s.Set("clock.utc_offset_hours", hours);
    log.Clear();
    DesktopDevice d(s, "1.0.0", &log);
    EXPECT_GE(ErrorCount(), 1) << hours;
  }
}

TEST_F(DeviceTest, DeletingAFileThatIsGoneIsNoError) {
  DesktopDevice d(settings, "1.0.0", &log);
  const std::string file = dir.Path("data/shot.png");
  std::ofstream(file) << "png";
  EXPECT_TRUE(d.DeleteFile(file));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(d.DeleteFile(file));
  EXPECT_EQ(ErrorCount(), 0);
  fs::create_directories(dir.Path("data/full/inside"));
  EXPECT_FALSE(d.DeleteFile(dir.Path("data/full")));
  EXPECT_EQ(ErrorCount(), 1);
}

TEST(FakeDeviceTest, AnswersWhatTheTestSetsAndRecordsCalls) {
  TempDir dir;
  FakeDevice d;
  d.platformKind = "iOS";
  d.language = "English";
  d.localClock = {2025, 12, 31, 23, 59, 59};
  d.dataFolder = dir.Path();
  EXPECT_EQ(d.PlatformKind(), "iOS");
  EXPECT_FALSE(d.LanguageIsJapanese());
  EXPECT_EQ(d.LanguageName(), "English");
  EXPECT_EQ(d.LocalClock(), (ClockReading{2025, 12, 31, 23, 59, 59}));
  EXPECT_EQ(d.DataFolder(), dir.Path());
  d.language = "Japanese";
  EXPECT_TRUE(d.LanguageIsJapanese());

  const std::string file = dir.Path("a.txt");
  std::ofstream(file) << "a";
  EXPECT_TRUE(d.DeleteFile(file));
  EXPECT_FALSE(fs::exists(file));
  d.deleteOutcome = false;
  EXPECT_FALSE(d.DeleteFile("/nowhere"));
  EXPECT_EQ(d.deletedFiles, (std::vector<std::string>{file, "/nowhere"}));

  d.Quit();
  EXPECT_TRUE(d.QuitRequested());
}
