#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Log.hpp"

namespace eng {

// True for the addresses the system hands to the platform: http, https and mailto (scheme in any
// letter case) with something after the colon.
bool IsOpenableUrl(std::string_view url);

// The operating system's opening of a web address or a mail link. Anything but http, https and
// mailto is refused with an error line. Returns whether the address was handed on.
class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  virtual bool Open(const std::string& url) = 0;
};

// Desktop: SDL's URL opener, which starts the desktop's handler without a shell.
class DesktopUrlOpener : public UrlOpener {
 public:
  explicit DesktopUrlOpener(Log& log) : log_(log) {}
  bool Open(const std::string& url) override;

 private:
  Log& log_;
};

// Records the addresses it would have opened, and refuses like the desktop one.
class ScriptedUrlOpener : public UrlOpener {
 public:
  explicit ScriptedUrlOpener(Log& log) : log_(log) {}
  std::vector<std::string> opened;
  std::vector<std::string> refused;
  bool Open(const std::string& url) override;

 private:
  Log& log_;
};

}  // namespace eng
