#pragma once
#include <optional>
#include <string_view>

namespace eng {
class Device;
}  // namespace eng

namespace game {

// The platforms the game tells apart. Their names are wire spellings: the house web service's
// "OS" field and its "<name>ID" / "<name>Ver" keys, the support mail's subject, and the device's
// platform kind.
enum class Platform { Android, iPhone };

std::string_view WireName(Platform platform);
// Exact and case-sensitive; any other kind (a desktop, "iOS") is none of them.
std::optional<Platform> PlatformNamed(std::string_view kind);
std::optional<Platform> PlatformOf(const eng::Device& device);

}  // namespace game
