#include "game/common/Platform.hpp"

#include <array>
#include <string>

#include "engine/io/Device.hpp"
#include "game/common/Named.hpp"
#include "protocol/Wire.hpp"

namespace game {

namespace {
constexpr std::array<Named<Platform>, 2> kPlatformNames{{
    {protocol::wire::kAndroid, Platform::Android},
    {protocol::wire::kIPhone, Platform::iPhone},
}};
}  // namespace

std::string_view WireName(Platform platform) { return NameOf<Platform>(kPlatformNames, platform); }

std::optional<Platform> PlatformNamed(std::string_view kind) { return ValueNamed<Platform>(kPlatformNames, kind); }

std::optional<Platform> PlatformOf(const eng::Device& device) { return PlatformNamed(device.PlatformKind()); }

}  // namespace game
