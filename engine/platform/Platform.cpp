#include "engine/platform/Platform.hpp"

namespace eng {

bool Platform::ReadFile(const std::string& path, std::string& out) {
  SDL_RWops* f = OpenFile(path);
  if (!f) return false;
  out.clear();
  char buffer[64 * 1024];
  std::size_t n = 0;
  while ((n = SDL_RWread(f, buffer, 1, sizeof buffer)) > 0) out.append(buffer, n);
  SDL_RWclose(f);
  return true;
}

}  // namespace eng
