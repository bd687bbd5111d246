// Percent-encoding and the http/https check through libcurl's URL functions (detail/CurlLibrary.hpp).
#include "engine/net/Url.hpp"

#include "engine/platform/desktop/detail/CurlLibrary.hpp"

#include <climits>
#include <memory>
#include <strings.h>

namespace eng {

namespace {

struct CurlFree {
  void operator()(char* p) const { curl::Get()->free(p); }
};
struct UrlCleanup {
  void operator()(CURLU* u) const { curl::Get()->url_cleanup(u); }
};

}  // namespace

std::string UrlEscape(std::string_view text) {
  // curl takes a length of 0 as "use strlen", so the empty case must not reach it.
  if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) return {};
  const curl::Api* c = curl::Get();
  if (!c) return {};
  std::unique_ptr<char, CurlFree> out(c->easy_escape(nullptr, text.data(), static_cast<int>(text.size())));
  return out ? std::string(out.get()) : std::string();
}

bool IsHttpUrl(std::string_view url) {
  // curl forgives "http:/host" and "https:///host"; an address handed to us must be well formed.
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || url.substr(colon + 1, 2) != "//") return false;
  if (url.size() <= colon + 3 || url[colon + 3] == '/' || url[colon + 3] == '\\') return false;
  // curl reads up to a NUL byte only, so the rest would pass unjudged; no address carries control bytes.
  for (const char c : url) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  }
  const curl::Api* c = curl::Get();
  if (!c) return false;
  std::unique_ptr<CURLU, UrlCleanup> u(c->url());
  if (!u) return false;
  // curl's parser wants a terminated string; it refuses spaces, control bytes and, without
  // CURLU_NON_SUPPORT_SCHEME, schemes it cannot fetch (javascript:, mailto:).
  const std::string text(url);
  if (c->url_set(u.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return false;
  char* raw = nullptr;
  if (c->url_get(u.get(), CURLUPART_SCHEME, &raw, 0) != CURLUE_OK) return false;
  std::unique_ptr<char, CurlFree> scheme(raw);
  if (strcasecmp(scheme.get(), "http") != 0 && strcasecmp(scheme.get(), "https") != 0) return false;
  raw = nullptr;
  if (c->url_get(u.get(), CURLUPART_HOST, &raw, 0) != CURLUE_OK) return false;
  std::unique_ptr<char, CurlFree> host(raw);
  return host && host.get()[0] != '\0';
}

}  // namespace eng
