#pragma once
#include <string>

#include "engine/core/Log.hpp"
#include "engine/io/Device.hpp"

namespace eng {

class Settings;

// The headless platform's answers: the settings' (SettingsDevice), else fixed ones that no
// environment changes: English, UTC, the model "Headless", the data folder "mojimekuri-headless"
// in the system's temporary folder and the cache in the data folder's "cache".
class HeadlessDevice : public SettingsDevice {
 public:
  HeadlessDevice(const Settings& settings, std::string appVersion, Log* log = nullptr);
};

}  // namespace eng
