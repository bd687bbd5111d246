#pragma once
// The country lookup: a table of address blocks, one "CIDR CC" per line ('#' starts a comment),
// IPv4 and IPv6, longest prefix wins. An address in no block has no country.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace house {

class CidrTable {
 public:
  CidrTable() = default;
  // Throws std::runtime_error naming the file and line of the first bad entry.
  static CidrTable FromFile(const std::string& path);
  static CidrTable FromText(const std::string& text, const std::string& origin = "table");

  // The two-letter code, or empty.
  std::string Lookup(const std::string& address) const;
  std::size_t Size() const { return size_; }

 private:
 public:
  using V6 = std::array<std::uint8_t, 16>;

 private:
  struct V6Hash {
    std::size_t operator()(const V6& a) const;
  };
  // By prefix length, longest first.
  std::map<int, std::unordered_map<std::uint32_t, std::string>, std::greater<int>> v4_;
  std::map<int, std::unordered_map<V6, std::string, V6Hash>, std::greater<int>> v6_;
  std::size_t size_ = 0;
};

}  // namespace house
