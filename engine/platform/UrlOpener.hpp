#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Log.hpp"

namespace eng {

// True for the addresses the system hands to the platform: http, https and mailto (scheme in any
// letter case) with something after the colon.
bool IsOpenableUrl(std::string_view url);
// The error line of a refused address, which shows no more of it than is safe.
void LogRefusedUrl(Log& log, const std::string& url);

// The operating system's opening of a web address or a mail link. Anything but http, https and
// mailto is refused with an error line. Returns whether the address was handed on.
class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  virtual bool Open(const std::string& url) = 0;
};

}  // namespace eng
