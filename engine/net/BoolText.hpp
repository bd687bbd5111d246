#pragma once
#include <cstddef>
#include <optional>
#include <string_view>

namespace eng {

// "True" / "False" in any case, as the house service writes its flags and the stored
// preferences keep them.
inline std::optional<bool> ParseBoolText(std::string_view text) {
  auto equalsNoCase = [text](std::string_view word) {
    if (text.size() != word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
      char c = text[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != word[i]) return false;
    }
    return true;
  };
  if (equalsNoCase("true")) return true;
  if (equalsNoCase("false")) return false;
  return std::nullopt;
}

}  // namespace eng
