// Address helpers without curl: percent-encoding and the http/https check, read by hand.
#include <cctype>
#include <string>

#include "engine/net/Url.hpp"

namespace eng {

namespace {

// Takes unsigned char because isalnum is undefined for the negative values a plain char can hold
// for bytes above 0x7F.
bool Unreserved(unsigned char c) { return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

// Only scheme is lowered, so name must be given in lower case.
bool SchemeIs(std::string_view scheme, std::string_view name) {
  if (scheme.size() != name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(scheme[i])) != name[i]) return false;
  }
  return true;
}

// The authority's host (user information and port taken off) is there and well formed: a port
// is digits up to 65535, an IPv6 literal is bracketed, a name holds no space or delimiter.
bool GoodAuthority(std::string_view authority) {
  // The last '@' ends the user information: "a@b@host" leaves "host".
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority, port;
  if (!host.empty() && host.front() == '[') {
    const auto close = host.find(']');
    // A close of 1 means "[]", an empty literal.
    if (close == std::string_view::npos || close == 1) return false;
    port = host.substr(close + 1);
    host = host.substr(1, close - 1);
    if (!port.empty() && port.front() != ':') return false;
    for (const char c : host) {
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
    }
  } else {
    const auto colon = host.find(':');
    if (colon != std::string_view::npos) {
      // The colon stays on port, as in the bracketed branch, because the shared check below strips
      // one character. A lone ":" passes with n at 0.
      port = host.substr(colon);
      host = host.substr(0, colon);
    }
    if (host.empty()) return false;
    for (const char c : host) {
      if (c == '[' || c == ']' || c == '<' || c == '>' || c == '"' || c == '{' || c == '}' || c == '|' ||
          c == '^' || c == '`' || c == '\\' || c == '%') {
        return false;
      }
    }
  }
  if (!port.empty()) {
    port.remove_prefix(1);  // the ':'
    // Five digits keep n at 99999 or less, so it cannot overflow; "000080" is refused for its
    // length.
    if (port.size() > 5) return false;
    long n = 0;
    for (const char c : port) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
      n = n * 10 + (c - '0');
    }
    if (n > 65535) return false;
  }
  return true;
}

}  // namespace

std::string UrlEscape(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (Unreserved(c)) {
      out += ch;
    } else {
      out += '%';
      // High four bits first: byte 0xE3 becomes "%E3".
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

bool IsHttpUrl(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || url.substr(colon + 1, 2) != "//") return false;
  // The size test comes first because it guards both reads of url[colon + 3].
  if (url.size() <= colon + 3 || url[colon + 3] == '/' || url[colon + 3] == '\\') return false;
  for (const char c : url) {
    const auto u = static_cast<unsigned char>(c);
    // GoodAuthority does not look for spaces or control characters in a host name; it relies on
    // this pass.
    if (u < 0x20 || u == 0x7F || c == ' ') return false;
  }
  const std::string_view scheme = url.substr(0, colon);
  if (!SchemeIs(scheme, "http") && !SchemeIs(scheme, "https")) return false;
  std::string_view rest = url.substr(colon + 3);
  const auto end = rest.find_first_of("/?#");
  // With no delimiter, end is npos and substr keeps everything; "a.b?x" gives "a.b".
  return GoodAuthority(rest.substr(0, end));
}

}  // namespace eng
