#include "game/common/Platform.hpp"

#include <array>
#include <string>

#include "engine/io/Device.hpp"
#include "game/common/Named.hpp"

namespace game {

namespace {
constexpr std::array<Named<Platform>, 2> kPlatformNames{{
    {"Android", Platform::Android},  // wire spelling
    {"iPhone", Platform::iPhone},    // wire spelling
}};
}  // namespace

std::string_view WireName(Platform platform) { return NameOf<Platform>(kPlatformNames, platform); }

std::optional<Platform> PlatformNamed(std::string_view kind) { return ValueNamed<Platform>(kPlatformNames, kind); }

std::optional<Platform> PlatformOf(const eng::Device& device) { return PlatformNamed(device.PlatformKind()); }

}  // namespace game
