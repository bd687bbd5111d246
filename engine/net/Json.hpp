#pragma once
#include <nlohmann/json.hpp>

#include "engine/net/BoolText.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Reading answers from the network: nothing here throws, and anything of an unexpected shape
// reads as "absent".
namespace eng {

// Answers are a few levels deep. Text nested deeper is no answer: building a value per level
// of a hostile body nested 100000 deep costs the frame loop seconds on a slow device.
constexpr int kMaxJsonDepth = 64;

// The deepest nesting of lists and maps in `text` (brackets inside strings do not count), or
// stops counting once it passes `limit`.
inline int JsonDepth(std::string_view text, int limit = kMaxJsonDepth) {
  int depth = 0, deepest = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
      if (deepest > limit) return deepest;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

inline std::optional<nlohmann::json> ParseJson(std::string_view text) {
  if (JsonDepth(text) > kMaxJsonDepth) return std::nullopt;
  nlohmann::json j = nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

// The member `key` of an object, or null when `j` is no object or lacks it.
inline const nlohmann::json* JsonMember(const nlohmann::json& j, std::string_view key) {
  if (!j.is_object()) return nullptr;
  auto it = j.find(key);
  return it == j.end() ? nullptr : &*it;
}

inline std::optional<std::string> JsonString(const nlohmann::json& j, std::string_view key) {
  const nlohmann::json* m = JsonMember(j, key);
  if (!m || !m->is_string()) return std::nullopt;
  return m->get<std::string>();
}

inline std::optional<std::int64_t> JsonInt(const nlohmann::json& j, std::string_view key) {
  const nlohmann::json* m = JsonMember(j, key);
  if (!m || !m->is_number_integer()) return std::nullopt;
  if (m->is_number_unsigned() && m->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  return m->get<std::int64_t>();
}

// A flag member written as text ("True"/"False", any case) or as a JSON boolean.
inline std::optional<bool> JsonBool(const nlohmann::json& j, std::string_view key) {
  const nlohmann::json* m = JsonMember(j, key);
  if (!m) return std::nullopt;
  if (m->is_boolean()) return m->get<bool>();
  if (m->is_string()) return ParseBoolText(m->get_ref<const std::string&>());
  return std::nullopt;
}

}  // namespace eng
