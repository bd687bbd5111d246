// The web build has no fontconfig: its fonts are packed with the page and named by the settings
// font.path and font.latin_path, so a lookup by family finds nothing.
#include "engine/io/FontLookup.hpp"

namespace eng {

std::string FindFontFile(std::string_view) { return {}; }
std::vector<std::string> FindFontFiles(const std::vector<std::string>& families) {
  return std::vector<std::string>(families.size());
}

}  // namespace eng
