#include <SDL.h>

#include "engine/platform/desktop/DesktopFacilities.hpp"

namespace eng {

void DesktopShareSheet::Share(const std::string& text, const std::string& link, const std::string& imagePath) {
  const std::string clip = link.empty() ? text : text + " " + link;
  // Without a video subsystem (headless runs) there is no clipboard: say so and go on.
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
    log_.Error("Share: no clipboard without a window");
  } else if (SDL_SetClipboardText(clip.c_str()) != 0) {
    log_.Error(std::string("Share: clipboard unavailable: ") + SDL_GetError());
  } else {
    log_.Info("Share: text and link copied to the clipboard");
  }
  log_.Info("Share: text: " + text);
  log_.Info("Share: link: " + link);
  log_.Info("Share: image: " + (imagePath.empty() ? std::string("(none)") : imagePath));
}

}  // namespace eng
