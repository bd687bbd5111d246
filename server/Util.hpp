#pragma once
// Small pieces the web front needs: forms, cookies, HTML escaping, random tokens.
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace house {

struct FormLimits {
  std::size_t fields = 64;
  std::size_t nameBytes = 64;
  std::size_t valueBytes = 4096;
};

// application/x-www-form-urlencoded; the first value of a repeated name counts. Returns nothing
// for a malformed form (bad escapes, too many or too long fields, a name or value that is not
// CleanText), so that no store ever sees bytes it would refuse.
std::optional<std::map<std::string, std::string>> ParseForm(std::string_view body, const FormLimits& limits);
std::optional<std::string> UrlDecode(std::string_view s, bool plusIsSpace);
std::string UrlEncode(std::string_view s);

// Well-formed UTF-8 (no overlong forms, surrogates or code points past U+10FFFF).
bool ValidUtf8(std::string_view s);
// ValidUtf8 without control characters other than tab, line feed and carriage return.
bool CleanText(std::string_view s);
// `s` on one line, for the service's log: line breaks and other controls become spaces.
std::string OneLine(std::string_view s);

std::string CookieValue(const std::string* header, std::string_view name);
std::string HtmlEscape(std::string_view s);

// Random bytes as lower-case hex (libsodium's generator).
std::string RandomHex(std::size_t bytes);
// Hex of a keyless BLAKE2b hash: what is stored in place of a session token.
std::string TokenHash(std::string_view token);
bool SameSecret(std::string_view a, std::string_view b);

// libsodium's Argon2id string form.
std::string HashPassword(const std::string& password);
bool CheckPassword(const std::string& hash, const std::string& password);
// Returns false when libsodium cannot start.
bool CryptoInit();

}  // namespace house
