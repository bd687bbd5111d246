#pragma once
#include <string>

#include "engine/core/Log.hpp"
#include "engine/io/Device.hpp"

namespace eng {

class Settings;

// The desktop's answers: the settings' (SettingsDevice), else the system's preferred language,
// the XDG data and cache folders, the system's time zone and the model "Desktop".
class DesktopDevice : public SettingsDevice {
 public:
  DesktopDevice(const Settings& settings, std::string appVersion, Log* log = nullptr);
};

}  // namespace eng
