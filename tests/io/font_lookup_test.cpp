#include "engine/platform/desktop/DesktopFontLookup.hpp"

#include <gtest/gtest.h>

#include <string>

using eng::FindFontFile;

namespace {

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

// The game's two faces come from Debian's font packages (scripts/install-deps installs both); a
// family that is not installed gives no file rather than fontconfig's nearest other face.
TEST(FontLookupTest, FindsTheInstalledFileOfAFamilyAndNothingForAnother) {
  struct Case {
    const char* family;
    const char* file;  // how the found path ends; "" for none
  };
  const Case cases[] = {
      {"MotoyaLMaru", "/MTLmr3m.ttf"},
      {"motoyalmaru", "/MTLmr3m.ttf"},
      {"Quicksand Medium", "/Quicksand-Medium.ttf"},
      {"No Such Family Kana", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.family);
    const std::string found = FindFontFile(c.family);
    if (*c.file) {
      EXPECT_TRUE(EndsWith(found, c.file)) << found;
    } else {
      EXPECT_EQ(found, "");
    }
  }
}
