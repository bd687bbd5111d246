#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Log.hpp"

namespace eng {

class Settings;

struct ClockReading {
  int year, month, day, hour, minute, second;  // month 1-12, day 1-31
  bool operator==(const ClockReading&) const = default;
};

// Platform facts the game asks for, as a phone would answer them.
class Device {
 public:
  virtual ~Device() = default;
  virtual std::string PlatformKind() const = 0;
  virtual bool LanguageIsJapanese() const = 0;
  virtual std::string LanguageName() const = 0;  // "Japanese", "English"
  virtual std::string AppVersion() const = 0;
  virtual std::string PackageId() const = 0;
  virtual std::string DeviceModel() const = 0;
  virtual ClockReading LocalClock() const = 0;
  virtual ClockReading UtcClock() const = 0;
  virtual std::string DataFolder() const = 0;   // persistent; exists once the device is made
  virtual std::string CacheFolder() const = 0;  // exists once the device is made
  virtual char DecimalMark() const = 0;
  virtual std::string GroupSeparator() const = 0;
  // A file that is already gone counts as deleted.
  virtual bool DeleteFile(const std::string& path) const = 0;
  virtual void Quit() = 0;
  virtual bool QuitRequested() const = 0;
};

// A device whose facts the settings may name: lang (ja or en), platform.kind, app.package,
// device.model, clock.utc_offset_hours (the local clock pinned to UTC plus that many hours),
// data_dir and cache_dir (both made if missing). What they leave unset is each platform's own
// answer (`Unset`).
class SettingsDevice : public Device {
 public:
  struct Unset {
    std::string deviceModel;
    std::function<bool()> japanese;                 // the language where `lang` names none
    std::string languageSource;                     // how the log names that language
    std::function<std::string()> dataFolder;        // where `data_dir` names none
    std::function<std::string(const std::string& data)> cacheFolder;  // where `cache_dir` names none
    // The local clock's offset from UTC where clock.utc_offset_hours names none; none: the
    // system's time zone.
    std::optional<long> utcOffsetSeconds;
  };
  SettingsDevice(const Settings& settings, std::string appVersion, Log* log, const Unset& unset);

  std::string PlatformKind() const override { return platformKind_; }
  bool LanguageIsJapanese() const override { return japanese_; }
  std::string LanguageName() const override { return japanese_ ? "Japanese" : "English"; }
  std::string AppVersion() const override { return appVersion_; }
  std::string PackageId() const override { return packageId_; }
  std::string DeviceModel() const override { return deviceModel_; }
  ClockReading LocalClock() const override;
  ClockReading UtcClock() const override;
  std::string DataFolder() const override { return dataFolder_; }
  std::string CacheFolder() const override { return cacheFolder_; }
  // Japanese and English number formats agree.
  char DecimalMark() const override { return '.'; }
  std::string GroupSeparator() const override { return ","; }
  bool DeleteFile(const std::string& path) const override;
  void Quit() override { quitRequested_ = true; }
  bool QuitRequested() const override { return quitRequested_; }

 private:
  Log* log_;
  std::string appVersion_;
  std::string platformKind_;
  std::string packageId_;
  std::string deviceModel_;
  std::string dataFolder_;
  std::string cacheFolder_;
  bool japanese_ = false;
  std::optional<long> utcOffsetSeconds_;
  bool quitRequested_ = false;
};

// Scripted answers for tests; every field may be set. DeleteFile records the path and really
// deletes unless `deleteOutcome` dictates the answer.
class FakeDevice : public Device {
 public:
  std::string platformKind = "Android";
  std::string language = "Japanese";
  std::string appVersion = "1.0.0";
  std::string packageId = "jp.mojimekuri.app";
  std::string deviceModel = "TestPhone";
  ClockReading localClock{2024, 4, 1, 9, 0, 0};
  ClockReading utcClock{2024, 4, 1, 0, 0, 0};
  std::string dataFolder;
  std::string cacheFolder;
  char decimalMark = '.';
  std::string groupSeparator = ",";
  std::optional<bool> deleteOutcome;
  mutable std::vector<std::string> deletedFiles;
  bool quitRequested = false;

  std::string PlatformKind() const override { return platformKind; }
  bool LanguageIsJapanese() const override { return language == "Japanese"; }
  std::string LanguageName() const override { return language; }
  std::string AppVersion() const override { return appVersion; }
  std::string PackageId() const override { return packageId; }
  std::string DeviceModel() const override { return deviceModel; }
  ClockReading LocalClock() const override { return localClock; }
  ClockReading UtcClock() const override { return utcClock; }
  std::string DataFolder() const override { return dataFolder; }
  std::string CacheFolder() const override { return cacheFolder; }
  char DecimalMark() const override { return decimalMark; }
  std::string GroupSeparator() const override { return groupSeparator; }
  bool DeleteFile(const std::string& path) const override;
  void Quit() override { quitRequested = true; }
  bool QuitRequested() const override { return quitRequested; }
};

}  // namespace eng
