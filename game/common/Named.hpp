#pragma once
#include <optional>
#include <span>
#include <string_view>

namespace game {

// A value and the text that names it, for the design's controls and answers that name what they
// mean by text: a table of these is the only place a name is spelled.
template <class E>
struct Named {
  std::string_view name;
  E value;
};

// Exact, case-sensitive: a text that names nothing gives nothing.
template <class E>
constexpr std::optional<E> ValueNamed(std::span<const Named<E>> table, std::string_view name) {
  for (const Named<E>& n : table) {
    if (n.name == name) return n.value;
  }
  return std::nullopt;
}

template <class E>
constexpr std::string_view NameOf(std::span<const Named<E>> table, E value) {
  for (const Named<E>& n : table) {
    if (n.value == value) return n.name;
  }
  return {};
}

}  // namespace game
