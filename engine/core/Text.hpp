#pragma once
#include <string_view>
#include <vector>

// The small text helpers the whole tree shares.
namespace eng {

inline constexpr std::string_view kWhitespace = " \t\r\n\f\v";

// `s` without the leading and trailing characters found in `chars`.
inline std::string_view Trim(std::string_view s, std::string_view chars = kWhitespace) {
  const auto first = s.find_first_not_of(chars);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(chars) - first + 1);
}

// The parts of `s` between the separators, empty ones included ("a,,b" is three parts; "" is one).
inline std::vector<std::string_view> Split(std::string_view s, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    const std::size_t at = s.find(separator);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) break;
    s.remove_prefix(at + 1);
  }
  return parts;
}

}  // namespace eng
