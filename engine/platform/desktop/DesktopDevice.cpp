#include "engine/platform/desktop/DesktopDevice.hpp"

#include <SDL.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>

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

SettingsDevice::Unset DesktopAnswers() {
  SettingsDevice::Unset u;
  u.deviceModel = "Desktop";
  u.japanese = SystemIsJapanese;
  u.languageSource = "the system language";
  u.dataFolder = [] { return XdgFolder("XDG_DATA_HOME", ".local/share"); };
  u.cacheFolder = [](const std::string&) { return XdgFolder("XDG_CACHE_HOME", ".cache"); };
  return u;
}

}  // namespace

DesktopDevice::DesktopDevice(const Settings& settings, std::string appVersion, Log* log)
    : SettingsDevice(settings, std::move(appVersion), log, DesktopAnswers()) {}

}  // namespace eng
