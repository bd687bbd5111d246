/*
 * Parses a text table of address blocks into hash maps, one per prefix length, and finds the
 * country of an address by masking it to each length in turn. Loading and lookup use the same mask
 * functions, and this is what makes their keys meet. A table is filled completely by FromText
 * before it is returned, and Lookup does not change it.
 */
#include "server/Cidr.hpp"

#include <arpa/inet.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace house {

// The standard library has no hash for std::array, so the map needs this one. The product
// overflows by design: unsigned arithmetic wraps.
std::size_t CidrTable::V6Hash::operator()(const V6& a) const {
  std::size_t h = 1469598103934665603ull;
  for (const auto b : a) h = (h ^ b) * 1099511628211ull;
  return h;
}

namespace {

CidrTable::V6 MaskV6(CidrTable::V6 a, int bits) {
  for (int i = 0; i < 16; ++i) {
    // keep is how many of the prefix bits reach into this byte. For a /20, bytes 0 and 1 stay
    // whole, byte 2 has keep 4 and mask 0xf0, and the rest become zero.
    const int keep = bits - i * 8;
    if (keep >= 8) continue;
    a[static_cast<std::size_t>(i)] &= keep <= 0 ? 0 : static_cast<std::uint8_t>(0xff << (8 - keep));
  }
  return a;
}

// Zero bits need their own case because shifting a 32-bit value by 32 is undefined.
std::uint32_t MaskV4(std::uint32_t a, int bits) { return bits == 0 ? 0 : a & (0xffffffffu << (32 - bits)); }

}  // namespace

CidrTable CidrTable::FromFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read the country table " + path);
  std::stringstream ss;
  ss << in.rdbuf();
  return FromText(ss.str(), path);
}

CidrTable CidrTable::FromText(const std::string& text, const std::string& origin) {
  CidrTable t;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (const auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    for (char& c : line) {
      if (c == ',' || c == '\t' || c == ';') c = ' ';
    }
    std::istringstream fields(line);
    std::string block, code, extra;
    if (!(fields >> block)) continue;
    auto bad = [&](const std::string& why) {
      return std::runtime_error(origin + ":" + std::to_string(number) + ": " + why);
    };
    // Trying to read a third field catches surplus text. One bad line throws away the whole table,
    // so no partly filled one is returned.
    if (!(fields >> code) || (fields >> extra)) throw bad("expected an address block and a country code");
    if (code.size() != 2 || !std::isalpha(static_cast<unsigned char>(code[0])) ||
        !std::isalpha(static_cast<unsigned char>(code[1]))) {
      throw bad("the country code must be two letters");
    }
    for (char& c : code) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const auto slash = block.find('/');
    const std::string addr = block.substr(0, slash);
    int bits = -1;
    const bool v6 = addr.find(':') != std::string::npos;
    const int maxBits = v6 ? 128 : 32;
    if (slash == std::string::npos) {
      bits = maxBits;
    } else {
      try {
        std::size_t used = 0;
        bits = std::stoi(block.substr(slash + 1), &used);
        // stoi stops quietly at the first character it cannot use; comparing lengths refuses a
        // prefix such as "24x".
        if (used != block.size() - slash - 1) bits = -1;
      } catch (const std::exception&) {
        bits = -1;
      }
    }
    if (bits < 0 || bits > maxBits) throw bad("bad prefix length in " + block);
    if (v6) {
      V6 a{};
      if (inet_pton(AF_INET6, addr.c_str(), a.data()) != 1) throw bad("bad IPv6 address " + addr);
      t.v6_[bits][MaskV6(a, bits)] = code;
    } else {
      in_addr a{};
      if (inet_pton(AF_INET, addr.c_str(), &a) != 1) throw bad("bad IPv4 address " + addr);
      t.v4_[bits][MaskV4(ntohl(a.s_addr), bits)] = code;
    }
    ++t.size_;
  }
  return t;
}

std::string CidrTable::Lookup(const std::string& address) const {
  in_addr a4{};
  if (inet_pton(AF_INET, address.c_str(), &a4) == 1) {
    const std::uint32_t a = ntohl(a4.s_addr);
    for (const auto& [bits, blocks] : v4_) {
      if (const auto it = blocks.find(MaskV4(a, bits)); it != blocks.end()) return it->second;
    }
    return {};
  }
  V6 a6{};
  if (inet_pton(AF_INET6, address.c_str(), a6.data()) == 1) {
    for (const auto& [bits, blocks] : v6_) {
      if (const auto it = blocks.find(MaskV6(a6, bits)); it != blocks.end()) return it->second;
    }
  }
  return {};
}

}  // namespace house
