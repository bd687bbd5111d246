// The desktop's font lookup by family, through fontconfig.
#include "engine/platform/desktop/DesktopFontLookup.hpp"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <memory>
#include <strings.h>

namespace eng {

namespace {

struct PatternFree {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using Pattern = std::unique_ptr<FcPattern, PatternFree>;
struct ConfigFree {
  void operator()(FcConfig* c) const { FcConfigDestroy(c); }
};
using Config = std::unique_ptr<FcConfig, ConfigFree>;

// A font can list several family names, so each index is tried until fontconfig has no more;
// letter case is ignored.
bool HasFamily(FcPattern* font, const std::string& family) {
  FcChar8* name = nullptr;
  for (int i = 0; FcPatternGetString(font, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
    if (strcasecmp(reinterpret_cast<const char*>(name), family.c_str()) == 0) return true;
  }
  return false;
}

std::string Match(FcConfig* config, const std::string& wanted) {
  if (wanted.empty()) return {};
  Pattern pattern(FcPatternCreate());
  if (!pattern) return {};
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(wanted.c_str()));
  // Both substitutions must come before FcFontMatch, which expects a completed pattern. They may
  // add other families to it, so the result is checked against `wanted`, not against the pattern.
  FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  Pattern font(FcFontMatch(config, pattern.get(), &result));
  FcChar8* file = nullptr;
  if (!font || !HasFamily(font.get(), wanted) || FcPatternGetString(font.get(), FC_FILE, 0, &file) != FcResultMatch) {
    return {};
  }
  // The path belongs to `font`; the returned string copies it before the pattern is destroyed.
  return reinterpret_cast<const char*>(file);
}

}  // namespace

// front() always has an element: one family in gives one entry out, even when the lookup fails.
std::string FindFontFile(std::string_view family) { return FindFontFiles({std::string(family)}).front(); }

std::vector<std::string> FindFontFiles(const std::vector<std::string>& families) {
  // One entry per family, at the same index; those not found stay empty.
  std::vector<std::string> files(families.size());
  // With only empty names asked, the costly configuration load is skipped.
  const bool any = std::any_of(families.begin(), families.end(), [](const std::string& f) { return !f.empty(); });
  if (!any) return files;
  // A configuration of its own for the lookup, freed with it: fontconfig's shared one lives until
  // FcFini, which a library must not call for the whole process.
  Config config(FcInitLoadConfigAndFonts());
  if (!config) return files;
  for (std::size_t i = 0; i < families.size(); ++i) files[i] = Match(config.get(), families[i]);
  return files;
}

}  // namespace eng
