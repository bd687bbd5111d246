#pragma once
#include <nlohmann/json.hpp>

#include "engine/net/BoolText.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Reading answers from the network: nothing here throws, and anything of an unexpected shape
// reads as "absent".
namespace eng {

// No answer of the house web service nests deeper than a few levels; anything deeper is refused
// before it is parsed, so a hostile answer costs one pass over its bytes, not a frame's worth of
// parsing and a deep recursion.
constexpr int kMaxJsonDepth = 64;

inline bool JsonNestsDeeperThan(std::string_view text, int limit) {
  int depth = 0;
  bool inString = false, escaped = false;
  for (const char c : text) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

inline std::optional<nlohmann::json> ParseJson(std::string_view text) {
  if (JsonNestsDeeperThan(text, kMaxJsonDepth)) return std::nullopt;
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
