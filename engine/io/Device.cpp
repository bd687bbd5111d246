#include "engine/io/Device.hpp"

#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <limits>
#include <system_error>

#include "engine/io/Settings.hpp"

namespace eng {

namespace fs = std::filesystem;

namespace {

ClockReading Reading(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::time_t Now() { return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()); }

}  // namespace

SettingsDevice::SettingsDevice(const Settings& settings, std::string appVersion, Log* log, const Unset& unset)
    : log_(log),
      appVersion_(std::move(appVersion)),
      platformKind_(settings.Get("platform.kind", "Android")),
      packageId_(settings.Get("app.package", "jp.mojimekuri.app")),
      deviceModel_(settings.Get("device.model", unset.deviceModel)),
      utcOffsetSeconds_(unset.utcOffsetSeconds) {
  const std::string lang = settings.Get("lang");
  if (lang == "ja" || lang == "en") {
    japanese_ = lang == "ja";
  } else {
    if (!lang.empty() && log_) {
      log_->Error("Device: lang='" + lang + "' is not ja or en; using " + unset.languageSource);
    }
    japanese_ = unset.japanese && unset.japanese();
  }

  if (!settings.Get("clock.utc_offset_hours").empty()) {
    const float hours = settings.GetFloat("clock.utc_offset_hours", std::numeric_limits<float>::quiet_NaN());
    if (std::isfinite(hours) && std::fabs(hours) <= 14.0f) {
      utcOffsetSeconds_ = std::lround(hours * 3600.0f);
    } else if (log_) {
      log_->Error(std::string("Device: clock.utc_offset_hours must be between -14 and 14; using ") +
                  (unset.utcOffsetSeconds ? "UTC" : "the system time zone"));
    }
  }

  dataFolder_ = settings.Get("data_dir");
  if (dataFolder_.empty() && unset.dataFolder) dataFolder_ = unset.dataFolder();
  cacheFolder_ = settings.Get("cache_dir");
  if (cacheFolder_.empty() && unset.cacheFolder) cacheFolder_ = unset.cacheFolder(dataFolder_);
  for (const std::string* folder : {&dataFolder_, &cacheFolder_}) {
    std::error_code ec;
    fs::create_directories(*folder, ec);
    if (ec && log_) log_->Error("Device: cannot create " + *folder + ": " + ec.message());
  }
  if (log_) {
    log_->Info("Device: " + LanguageName() + ", data in " + dataFolder_ + ", cache in " + cacheFolder_);
  }
}

ClockReading SettingsDevice::LocalClock() const {
  const std::time_t now = Now();
  if (utcOffsetSeconds_) return Reading(now + *utcOffsetSeconds_);
  std::tm tm{};
  localtime_r(&now, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

ClockReading SettingsDevice::UtcClock() const { return Reading(Now()); }

bool SettingsDevice::DeleteFile(const std::string& path) const {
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
