#pragma once
#include <string>
#include <string_view>

#include "engine/io/Settings.hpp"

namespace game {

// The settings the game reads, each with the value it runs with when the settings leave it out.
// This is the one place such a value is decided; assets/settings.ini ships the same values so
// that the file shows what can be set, and a test holds the two together.
struct TextSetting {
  std::string_view key;
  std::string_view fallback;
  std::string Read(const eng::Settings& s) const { return s.Get(key, fallback); }
};
struct IntSetting {
  std::string_view key;
  int fallback;
  int Read(const eng::Settings& s) const { return s.GetInt(key, fallback); }
};
struct BoolSetting {
  std::string_view key;
  bool fallback;
  bool Read(const eng::Settings& s) const { return s.GetBool(key, fallback); }
};

namespace setting {

// The support mail box of the loading screen's contact button.
inline constexpr TextSetting kSupportMail{"support.mail", "support@mitokaro.example"};
// The link that goes out with every shared result.
inline constexpr TextSetting kShareLink{"share.link", "https://mitokaro.example/mojimekuri"};
// The house web service and the maker's main web site (the privacy pages).
inline constexpr TextSetting kHouseBaseUrl{"house.base_url", "https://house.mitokaro.example"};
inline constexpr TextSetting kHouseSiteUrl{"house.site_url", "https://www.mitokaro.example"};
// Tesmir::Bundle and Tesmir::KidsFlag.
inline constexpr TextSetting kHouseBundle{"house.bundle", "mojimekuri"};
inline constexpr BoolSetting kHouseKids{"house.kids", true};
// Tesmir::timeOut, in seconds. The four start-up requests run one after another, so a network that
// swallows them holds the start button back by four times this: short, for a child waiting.
inline constexpr IntSetting kHouseTimeout{"house.timeout", 10};
// The store's web address (the app's page follows it) and the maker's official account page.
inline constexpr TextSetting kStoreUrl{"store.url", "https://play.google.com"};
inline constexpr TextSetting kSocialUrl{"social.url", "https://mitokaro.example/official-twitter"};

}  // namespace setting

}  // namespace game
