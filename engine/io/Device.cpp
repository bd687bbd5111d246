#include "engine/io/Device.hpp"

#include <SDL.h>
#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <limits>
#include <string_view>
#include <system_error>

#include "engine/io/Settings.hpp"

namespace eng {

namespace fs = std::filesystem;

namespace {

constexpr const char* kAppFolder = "mojimekuri";

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string HomeFolder() {
  std::string home = Env("HOME");
  if (!home.empty()) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return ".";
}

// The XDG base folder named by `variable` (only an absolute path counts), else ~/`fallback`.
std::string XdgFolder(const char* variable, const char* fallback) {
  const std::string base = Env(variable);
  if (!base.empty() && base.front() == '/') return (fs::path(base) / kAppFolder).string();
  return (fs::path(HomeFolder()) / fallback / kAppFolder).string();
}

// "ja", "ja_JP.UTF-8", "ja.UTF-8" and "ja@x" are Japanese; "jam_XX" is not.
bool IsJapanese(std::string_view locale) {
  if (locale.size() < 2 || locale.substr(0, 2) != "ja") return false;
  return locale.size() == 2 || locale[2] == '_' || locale[2] == '.' || locale[2] == '@';
}

// The user's first language as the platform states it: SDL asks the system setting on Windows,
// macOS, Android and iOS. On Unix, SDL 2 reads only LANG and then LANGUAGE, so the variables that
// rank above LANG there are taken first, in gettext's order: LANGUAGE (ignored under the C
// locale), LC_ALL, LC_MESSAGES.
bool SystemIsJapanese() {
#if defined(__unix__) && !defined(__ANDROID__)
  std::string locale = Env("LC_ALL");
  if (locale.empty()) locale = Env("LC_MESSAGES");
  if (locale.empty()) locale = Env("LANG");
  if (locale == "C" || locale == "POSIX" || locale.rfind("C.", 0) == 0) return false;
  const std::string languages = Env("LANGUAGE");
  if (const auto first = languages.find_first_not_of(':'); first != std::string::npos) {
    return IsJapanese(std::string_view(languages).substr(first, languages.find(':', first) - first));
  }
  if (!Env("LC_ALL").empty() || !Env("LC_MESSAGES").empty()) return IsJapanese(locale);
#endif
  SDL_Locale* locales = SDL_GetPreferredLocales();
  const bool japanese = locales && locales[0].language && IsJapanese(locales[0].language);
  SDL_free(locales);
  return japanese;
}

ClockReading Reading(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::time_t Now() { return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()); }

}  // namespace

DesktopDevice::DesktopDevice(const Settings& settings, std::string appVersion, Log* log)
    : log_(log),
      appVersion_(std::move(appVersion)),
      platformKind_(settings.Get("platform.kind", "Android")),
      packageId_(settings.Get("app.package", "jp.mojimekuri.app")),
      deviceModel_(settings.Get("device.model", "Desktop")) {
  const std::string lang = settings.Get("lang");
  if (lang == "ja" || lang == "en") {
    japanese_ = lang == "ja";
  } else {
    if (!lang.empty() && log_) log_->Error("Device: lang='" + lang + "' is not ja or en; using the system language");
    japanese_ = SystemIsJapanese();
  }

  if (!settings.Get("clock.utc_offset_hours").empty()) {
    const float hours = settings.GetFloat("clock.utc_offset_hours", std::numeric_limits<float>::quiet_NaN());
    if (std::isfinite(hours) && std::fabs(hours) <= 14.0f) {
      utcOffsetSeconds_ = std::lround(hours * 3600.0f);
    } else if (log_) {
      log_->Error("Device: clock.utc_offset_hours must be between -14 and 14; using the system time zone");
    }
  }

  dataFolder_ = settings.Get("data_dir");
  if (dataFolder_.empty()) dataFolder_ = XdgFolder("XDG_DATA_HOME", ".local/share");
  cacheFolder_ = settings.Get("cache_dir");
  if (cacheFolder_.empty()) cacheFolder_ = XdgFolder("XDG_CACHE_HOME", ".cache");
  for (const std::string* folder : {&dataFolder_, &cacheFolder_}) {
    std::error_code ec;
    fs::create_directories(*folder, ec);
    if (ec && log_) log_->Error("Device: cannot create " + *folder + ": " + ec.message());
  }
  if (log_) {
    log_->Info("Device: " + LanguageName() + ", data in " + dataFolder_ + ", cache in " + cacheFolder_);
  }
}

ClockReading DesktopDevice::LocalClock() const {
  const std::time_t now = Now();
  if (utcOffsetSeconds_) return Reading(now + *utcOffsetSeconds_);
  std::tm tm{};
  localtime_r(&now, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

ClockReading DesktopDevice::UtcClock() const { return Reading(Now()); }

bool DesktopDevice::DeleteFile(const std::string& path) const {
  std::error_code ec;
  fs::remove(path, ec);
  if (!ec) return true;
  if (log_) log_->Error("Device: cannot delete " + path + ": " + ec.message());
  return false;
}

bool FakeDevice::DeleteFile(const std::string& path) const {
  deletedFiles.push_back(path);
  if (deleteOutcome) return *deleteOutcome;
  std::error_code ec;
  fs::remove(path, ec);
  return !ec;
}

}  // namespace eng
