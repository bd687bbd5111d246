// The address checks on arbitrary text: only http and https pass, never with a control byte, and
// an escaped text put after "?id=" never changes the address's host.
#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/net/Url.hpp"
#include "fuzz/FuzzCheck.hpp"

namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The host as curl reads it, or "" when it does not parse.
std::string HostOf(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return {};
  char* raw = nullptr;
  if (curl_url_get(u.get(), CURLUPART_HOST, &raw, 0) != CURLUE_OK || !raw) return {};
  std::string host(raw);
  curl_free(raw);
  return host;
}

bool Unreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (eng::IsHttpUrl(text)) {
    const auto colon = text.find(':');
    FUZZ_CHECK(colon != std::string_view::npos);
    const std::string scheme = Lower(text.substr(0, colon));
    FUZZ_CHECK(scheme == "http" || scheme == "https");
    for (const char c : text) {
      const auto b = static_cast<unsigned char>(c);
      FUZZ_CHECK(b >= 0x20 && b != 0x7F);
    }
    FUZZ_CHECK(!HostOf(std::string(text)).empty());
  }

  // Escaping leaves only unreserved bytes and upper-case %XX, and decodes back to the text.
  const std::string escaped = eng::UrlEscape(text);
  std::string decoded;
  for (std::size_t i = 0; i < escaped.size();) {
    if (escaped[i] != '%') {
      FUZZ_CHECK(Unreserved(escaped[i]));
      decoded.push_back(escaped[i++]);
      continue;
    }
    FUZZ_CHECK(i + 2 < escaped.size());
    auto hex = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1; };
    const int hi = hex(escaped[i + 1]), lo = hex(escaped[i + 2]);
    FUZZ_CHECK(hi >= 0 && lo >= 0);
    decoded.push_back(static_cast<char>(hi * 16 + lo));
    i += 3;
  }
  FUZZ_CHECK(decoded == text);
  // The store address the update notice opens, with a server-given identifier.
  const std::string store = "https://store.example/store/apps/details?id=" + escaped;
  FUZZ_CHECK(eng::IsHttpUrl(store));
  FUZZ_CHECK(HostOf(store) == "store.example");
  return 0;
}
