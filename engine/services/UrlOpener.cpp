/*
 * Checks an address with IsOpenableUrl before either opener acts on it, so the desktop and
 * scripted ones refuse alike. A refused address is logged and gives false; an accepted one goes to
 * SDL or into the opened list. On the desktop, false can also mean that SDL failed.
 */
#include "engine/services/UrlOpener.hpp"

#include <SDL.h>

#include <algorithm>
#include <cctype>

namespace eng {

namespace {
bool HasScheme(std::string_view url, std::string_view scheme) {
  // Guards the index and demands content: "mailto:" has 7 characters, not more than 6 + 1, so it
  // fails.
  if (url.size() <= scheme.size() + 1 || url[scheme.size()] != ':') return false;
  return std::equal(scheme.begin(), scheme.end(), url.begin(), [](char a, char b) {
    // The scheme's own letter is not lowered, so callers pass lower case.
    return a == std::tolower(static_cast<unsigned char>(b));
  });
}

bool HasControlChars(std::string_view url) {
  return std::any_of(url.begin(), url.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
  });
}

void LogRefused(Log& log, const std::string& url) {
  // Only the scheme part is safe to echo in full; the rest may carry anything.
  log.Error("Refused to open an address that is not http, https or mailto: " + url.substr(0, 200));
}
}  // namespace

bool IsOpenableUrl(std::string_view url) {
  if (HasControlChars(url)) return false;
  if (HasScheme(url, "http") || HasScheme(url, "https")) {
    const std::size_t colon = url.find(':');
    return url.substr(colon + 1).starts_with("//") && url.size() > colon + 3;
  }
  return HasScheme(url, "mailto");
}

bool DesktopUrlOpener::Open(const std::string& url) {
  // This also refuses an embedded NUL, which would cut the address short at c_str() below.
  if (!IsOpenableUrl(url)) {
    LogRefused(log_, url);
    return false;
  }
  if (SDL_OpenURL(url.c_str()) != 0) {
    log_.Error("Could not open " + url + ": " + SDL_GetError());
    return false;
  }
  log_.Info("Opened " + url);
  return true;
}

bool ScriptedUrlOpener::Open(const std::string& url) {
  if (!IsOpenableUrl(url)) {
    refused.push_back(url);
    LogRefused(log_, url);
    return false;
  }
  opened.push_back(url);
  return true;
}

}  // namespace eng
