/*
 * Splits dotted version texts and reads the parts as unsigned numbers, so that a comparison is
 * numeric rather than by letters. Parts are read one at a time during the comparison, so an
 * unreadable part matters only if the earlier ones were equal.
 */
#include "protocol/Version.hpp"

#include <charconv>

#include "protocol/Answers.hpp"

namespace protocol {

namespace {

std::vector<std::string_view> Parts(std::string_view s) {
  std::vector<std::string_view> parts;
  while (true) {
    const std::size_t at = s.find('.');
    // Empty parts are kept: "1..2" gives "1", "" and "2", and ReadDecimal then refuses the empty
    // one.
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

}  // namespace

std::optional<std::uint32_t> ReadDecimal(std::string_view s) {
  // Ten digits are enough for the largest 32-bit value, 4294967295; from_chars refuses a ten-digit
  // number above it.
  if (s.empty() || s.size() > 10) return std::nullopt;
  std::uint32_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<std::vector<std::uint32_t>> ReadVersion(std::string_view text) {
  std::vector<std::uint32_t> parts;
  for (std::string_view p : Parts(text)) {
    const auto v = ReadDecimal(p);
    if (!v) return std::nullopt;
    parts.push_back(*v);
  }
  return parts;
}

bool PublishedIsNewer(std::string_view own, std::string_view published, std::string* problem) {
  if (own == published) return false;
  const auto ownParts = Parts(own);
  const auto publishedParts = Parts(published);
  for (std::size_t i = 0; i < ownParts.size(); ++i) {
    const std::optional<std::uint32_t> mine = ReadDecimal(ownParts[i]);
    if (!mine) {
      if (problem) *problem = "Version check: the app's own version is not readable: " + Clip(own, 100);
      return false;
    }
    // A published version with fewer parts decides nothing more.
    if (i >= publishedParts.size()) return false;
    const std::optional<std::uint32_t> theirs = ReadDecimal(publishedParts[i]);
    if (!theirs) {
      if (problem) *problem = "Version check: the published version is not readable";
      return false;
    }
    // With own "1.9" and published "1.10", the second round compares 9 with 10 and answers true.
    if (*mine < *theirs) return true;
    if (*mine > *theirs) return false;
  }
  return false;
}

}  // namespace protocol
