#pragma once
// The version law of the house protocol: versions are dot-separated decimal integers, and the
// app's own version is compared with the published one part by part.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace protocol {

// A decimal integer of digits only (no sign, no blanks) within 32 bits, or none: a part too long
// for 32 bits is unreadable, never wrapped or undefined.
std::optional<std::uint32_t> ReadDecimal(std::string_view s);

// Dot-separated decimal integers (each within 32 bits), or none.
std::optional<std::vector<std::uint32_t>> ReadVersion(std::string_view text);

// A newer version of the app is published. Equal texts are not compared. Otherwise the parts are
// compared as decimal integers over the app's own parts, the first that differs deciding; parts of
// `published` beyond them are not looked at. An unreadable part decides "not newer", and
// `problem` (when given) then says which side was unreadable.
bool PublishedIsNewer(std::string_view own, std::string_view published, std::string* problem = nullptr);

}  // namespace protocol
