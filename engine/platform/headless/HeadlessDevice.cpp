#include "engine/platform/headless/HeadlessDevice.hpp"

#include <filesystem>
#include <system_error>

namespace eng {

namespace {

SettingsDevice::Unset HeadlessAnswers() {
  SettingsDevice::Unset u;
  u.deviceModel = "Headless";
  u.languageSource = "English";
  u.dataFolder = [] {
    std::error_code ec;
    std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
    if (ec) tmp = "/tmp";
    return (tmp / "mojimekuri-headless").string();
  };
  u.cacheFolder = [](const std::string& data) { return (std::filesystem::path(data) / "cache").string(); };
  u.utcOffsetSeconds = 0;
  return u;
}

}  // namespace

HeadlessDevice::HeadlessDevice(const Settings& settings, std::string appVersion, Log* log)
    : SettingsDevice(settings, std::move(appVersion), log, HeadlessAnswers()) {}

}  // namespace eng
