#pragma once
#include <string>
#include <string_view>

namespace eng {

// Percent-encodes every byte except the unreserved ones (ALPHA DIGIT - . _ ~), upper-case hex.
std::string UrlEscape(std::string_view text);

// True for an absolute http or https address (scheme in any case) that names a host.
bool IsHttpUrl(std::string_view url);

}  // namespace eng
