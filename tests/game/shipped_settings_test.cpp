// The settings file shipped with the assets against the game's own defaults: a key left out of
// the file, or a file that is not there, must not change what the game runs with.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/Log.hpp"
#include "engine/io/Settings.hpp"
#include "game/common/GameSettings.hpp"

namespace {

using namespace game::setting;

TEST(ShippedSettings, AgreeWithTheGamesDefaults) {
  eng::Log log;
  log.echo = false;
  eng::Settings shipped(&log);
  ASSERT_TRUE(shipped.Load(std::string(MOJI_TEST_ASSETS) + "/settings.ini", log));
  for (const game::TextSetting& s :
       {kSupportMail, kShareLink, kHouseBaseUrl, kHouseSiteUrl, kHouseBundle, kStoreUrl, kSocialUrl}) {
    ASSERT_TRUE(shipped.Has(s.key)) << s.key;
    EXPECT_EQ(shipped.Get(s.key), s.fallback) << s.key;
  }
  ASSERT_TRUE(shipped.Has(kHouseTimeout.key));
  EXPECT_EQ(shipped.GetInt(kHouseTimeout.key, -1), kHouseTimeout.fallback);
  ASSERT_TRUE(shipped.Has(kHouseKids.key));
  EXPECT_EQ(shipped.GetBool(kHouseKids.key, !kHouseKids.fallback), kHouseKids.fallback);
}

}  // namespace
