/*
 * Builds the assets path from the executable's directory as SDL reports it, or from the working
 * directory when SDL reports none.
 */
#include "engine/platform/ProgramFolder.hpp"

#include <SDL.h>

#include <filesystem>
#include <system_error>

namespace eng {

std::string ProgramAssetsFolder(const std::string& installName) {
  char* base = SDL_GetBasePath();
  const std::filesystem::path exe = base ? std::filesystem::path(base) : std::filesystem::path(".");
  SDL_free(base);
  const std::filesystem::path beside = exe / "assets";
  if (installName.empty()) return beside.string();
  const std::filesystem::path installed = (exe / "../share" / installName).lexically_normal();
  std::error_code ec;
  // With neither folder present the path beside the binary is still returned, so a result need not
  // exist.
  if (!std::filesystem::is_directory(beside, ec) && std::filesystem::is_directory(installed, ec)) {
    return installed.string();
  }
  return beside.string();
}

}  // namespace eng
