/*
 * Passes an address to the system through SDL only once IsOpenableUrl accepts it, and logs
 * refusal, failure and success alike.
 */
#include <SDL.h>

#include "engine/platform/desktop/DesktopFacilities.hpp"

namespace eng {

bool DesktopUrlOpener::Open(const std::string& url) {
  if (!IsOpenableUrl(url)) {
    LogRefusedUrl(log_, url);
    return false;
  }
  if (SDL_OpenURL(url.c_str()) != 0) {
    log_.Error("Could not open " + url + ": " + SDL_GetError());
    return false;
  }
  log_.Info("Opened " + url);
  return true;
}

}  // namespace eng
