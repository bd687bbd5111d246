// The names the game shares with the outside: platform kinds.
#include <gtest/gtest.h>

#include <optional>

#include "game/common/Platform.hpp"

namespace {

using game::Platform;

TEST(Names, PlatformWireNamesReadBackExactly) {
  for (const Platform p : {Platform::Android, Platform::iPhone}) EXPECT_EQ(game::PlatformNamed(game::WireName(p)), p);
  EXPECT_EQ(game::WireName(Platform::Android), "Android");
  EXPECT_EQ(game::WireName(Platform::iPhone), "iPhone");
  // A desktop, another phone system or a near spelling is none of the two.
  for (const char* kind : {"Desktop", "iOS", "android", "IPhone", "Android ", ""}) {
    EXPECT_EQ(game::PlatformNamed(kind), std::nullopt) << kind;
  }
}

}  // namespace
